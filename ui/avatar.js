// The square tile of a repository: its initial, with the owner's profile image over it on
// GitHub, or the project image a GitLab server gave. An image that fails to load is removed
// (wire.js), so the initial shows.
import { esc } from './dom.js';
import { GITHUB_HOST, isGitHub } from './hosts.js';

const initial = (text) => (text ? String(text).charAt(0).toUpperCase() : '?');
const cls = (base, extra) => (extra ? `${base} ${extra}` : base);

function tile(classes, letter, src) {
  const img = src ? `<img src="${esc(src)}" alt="" draggable="false" loading="lazy">` : '';
  return `<span class="${classes}"><span class="avatar-letter">${esc(letter)}</span>${img}</span>`;
}

export function avatarUrl(owner) {
  return `https://${GITHUB_HOST}/${encodeURIComponent(String(owner ?? ''))}.png?size=96`;
}

export function avatarHtml(owner, extra = '') {
  return tile(cls('avatar', extra), initial(owner), avatarUrl(owner));
}

export function repoAvatar(r, extra = '') {
  if (isGitHub(r.host)) return avatarHtml(r.owner, extra);
  const src = r.meta && r.meta.avatarUrl;
  return tile(cls('avatar gl', extra), initial(r.name), src || '');
}
