// Desktop notifications through libnotify (org.freedesktop.Notifications). Each one is sent
// as a task of the notifier's own runner, so a slow notification service never holds up the
// caller; failures are dropped. The notifier waits for the ones still being sent when it goes.
#pragma once

#include <string>

#include "core/task_runner.h"
#include "engine/ports.h"

namespace qel {

class DesktopNotifier : public Notifier {
 public:
  // `app_name` names the program to the service; `icon` is an icon name or a PNG path.
  DesktopNotifier(std::string app_name, std::string icon);
  void show(const std::string& title, const std::string& body) override;

 private:
  std::string icon_;
  TaskRunner tasks_{nullptr};
};

}  // namespace qel
