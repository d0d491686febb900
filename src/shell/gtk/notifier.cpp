#include "shell/gtk/notifier.h"

#include <libnotify/notify.h>

#include <system_error>

namespace qel {

DesktopNotifier::DesktopNotifier(std::string app_name, std::string icon) : icon_(std::move(icon)) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

void DesktopNotifier::show(const std::string& title, const std::string& body) {
  try {
    tasks_.spawn([title, body, icon = icon_] {
      NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(),
                                                      icon.empty() ? nullptr : icon.c_str());
      notify_notification_show(n, nullptr);
      g_object_unref(n);
    });
  } catch (const std::system_error&) {
    // No thread for it: the notification is dropped like any other failure of the service.
  }
}

}  // namespace qel
