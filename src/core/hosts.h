// The hosts of the outside services, by role. Held by whoever needs them; never a global.
#pragma once

#include <string>

namespace qel {

struct Hosts {
  std::string github_web = "github.com";               // repository pages and web links
  std::string github_docs = "docs.github.com";         // GitHub's documentation
  std::string github_api = "api.github.com";           // REST API
  std::string github_archive = "codeload.github.com";  // archive downloads
  std::string github_raw = "raw.githubusercontent.com";  // raw files (README)
  std::string gitlab = "gitlab.com";                   // the GitLab service itself
  std::string anthropic_api = "api.anthropic.com";     // the Claude API
  std::string anthropic_console = "console.anthropic.com";  // where Claude API keys are managed
};

}  // namespace qel
