// The theme: the setting, else the launcher's theme, else the system's preference (which the
// style sheet follows by itself while the root element has no data-theme).

let launcherTheme = null;

export function setLauncherTheme(value) {
  launcherTheme = value === 'dark' || value === 'light' ? value : null;
}

export function effectiveTheme(settings) {
  let theme = (settings && settings.theme) || 'system';
  if (theme === 'system' && launcherTheme) theme = launcherTheme;
  return theme === 'light' || theme === 'dark' ? theme : 'system';
}

export function applyTheme(settings) {
  const theme = effectiveTheme(settings);
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}
