// The square tiles of the page, all of one shape: a letter, with an image over it when there is
// one. A repository's is its initial, with the owner's profile image on GitHub or the project
// image a GitLab server gave. An image that fails to load is removed (wire.js), so the letter
// shows.
import { esc } from './dom.js';
import { GITHUB_HOST, isGitHub } from './hosts.js';

const initial = (text) => (text ? String(text).charAt(0).toUpperCase() : '?');
const cls = (base, extra) => (extra ? `${base} ${extra}` : base);

// classes: the tile's classes ("avatar" and its kind); lazy: the image loads once near the view.
export function avatarTile(classes, letter, src, { lazy = true } = {}) {
  const img = src ? `<img src="${esc(src)}" alt="" draggable="false"${lazy ? ' loading="lazy"' : ''}>` : '';
  return `<span class="${classes}"><span class="avatar-letter">${esc(letter)}</span>${img}</span>`;
}

export function avatarUrl(owner) {
  return `https://${GITHUB_HOST}/${encodeURIComponent(String(owner ?? ''))}.png?size=96`;
}

export function avatarHtml(owner, extra = '') {
  return avatarTile(cls('avatar', extra), initial(owner), avatarUrl(owner));
}

export function repoAvatar(r, extra = '') {
  if (isGitHub(r.host)) return avatarHtml(r.owner, extra);
  const src = r.meta && r.meta.avatarUrl;
  return avatarTile(cls('avatar gl', extra), initial(r.name), src || '');
}
