#include "shell/gtk/notifier.h"

#include <libnotify/notify.h>

#include <thread>

namespace qel {

DesktopNotifier::DesktopNotifier(std::string app_name, std::string icon) : icon_(std::move(icon)) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

void DesktopNotifier::show(const std::string& title, const std::string& body) {
  std::thread([title, body, icon = icon_] {
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.c_str(), icon.empty() ? nullptr : icon.c_str());
    notify_notification_show(n, nullptr);
    g_object_unref(n);
  }).detach();
}

}  // namespace qel
