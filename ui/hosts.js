// The hosts the page knows by name: the GitHub site, the GitLab service and the Claude console.
// They are the values the back end stores in a repository's `host`.
export const GITHUB_HOST = 'github.com';
export const GITLAB_HOST = 'gitlab.com';
export const CLAUDE_CONSOLE = 'console.anthropic.com';

const same = (a, b) => String(a ?? '').toLowerCase() === b;

export function isGitHub(host) {
  return !host || same(host, GITHUB_HOST);
}

// The service's name as the page shows it; a self-hosted GitLab server shows its host.
export function forgeName(host) {
  if (isGitHub(host)) return 'GitHub';
  if (same(host, GITLAB_HOST)) return 'GitLab';
  return String(host);
}

// The three pages where tokens and keys are made.
export const TOKEN_PAGES = Object.freeze({
  github: `https://${GITHUB_HOST}/settings/tokens/new?scopes=repo&description=Qel`,
  gitlab: `https://${GITLAB_HOST}/-/user_settings/personal_access_tokens?name=Qel&scopes=read_api,read_repository`,
  claude: `https://${CLAUDE_CONSOLE}/settings/keys`,
});
