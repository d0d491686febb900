// Whether the user's GitHub or GitLab account is connected: a token and the user it belongs to.
export const filled = (v) => v !== null && v !== undefined && v !== '';

export const githubConnected = (s) => !!s && filled(s.githubToken) && !!s.githubUser;
export const gitlabConnected = (s) => !!s && filled(s.gitlabToken) && !!s.gitlabUser;
