/*
 * Tries byte-exact prefixes built from the configured hosts first, then asks whether the link's
 * host part is a GitLab server.
 */
#include "commands/link_policy.h"

#include <string>

#include "hosting/repo_refs.h"

namespace qel {

bool link_allowed(const Hosts& hosts, std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  for (const std::string* host :
       {&hosts.github_web, &hosts.github_docs, &hosts.gitlab, &hosts.anthropic_console}) {
    if (host->empty()) continue;
    const std::string prefix = std::string(scheme) + *host + "/";
    if (url.starts_with(prefix)) return true;
  }
  std::string_view host_part = url.substr(scheme.size());
  host_part = host_part.substr(0, host_part.find('/'));
  return is_valid_host(host_part) && is_gitlab_host(host_part, hosts);
}

}  // namespace qel
