// The page's parts that other parts reach by name, so that none has to import another that
// imports it back: the dialogs, the actions of the user and the views' entry points. It imports
// nothing; app.js, the page's one composition root, fills it in before anything runs.
//
//   dialogs: settings(tab), activity(), myRepos(), ownerImport(host, owner)
//   actions: everything actions.js exports (updateRepo, confirmRemove, addFromText, ...)
//   views:   openDrawer(id), closeDrawer(), rowMenuAtButton(id, button), renderSettings()
export const dialogs = {};
export const actions = {};
export const views = {};
