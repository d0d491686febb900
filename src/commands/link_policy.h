// Which web links the page may have opened in the browser.
#pragma once

#include <string_view>

#include "core/hosts.h"

namespace qel {

// True for an https link under the GitHub site, GitHub's documentation, the GitLab service or
// the Claude console (each prefix "https://<host>/" compared byte for byte), and for an https
// link whose host part (up to the first "/") is a GitLab server: a host name, optionally with
// ":port", that is the GitLab service host or begins with "gitlab." (ASCII case ignored). A host
// part holding anything else ("@", "\", blanks, control characters ...) is refused, so no
// user-info or odd spelling can make another host look like a GitLab server.
bool link_allowed(const Hosts& hosts, std::string_view url);

}  // namespace qel
