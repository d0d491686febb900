// The web link of a repository on GitHub or a GitLab host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/hosts.h"

namespace qel {

// "https://host/owner/name", with "/tree/<branch>" on the GitHub web host or "/-/tree/<branch>"
// on any other host when a branch is given. Host, owner and name go in as they are; the branch
// has "%", "#", "?", white space and control characters percent-encoded, which the reference
// parser decodes again.
std::string web_url(const Hosts& hosts, std::string_view host, std::string_view owner,
                    std::string_view name, const std::optional<std::string>& branch);

}  // namespace qel
