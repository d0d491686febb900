// The repository lists of the page's account import: the connected account's own repositories
// and any owner's. Both only read the settings; the first failing page fails the whole list.
#include "commands/list_commands.h"

#include <string>

#include "core/lang.h"
#include "core/text.h"
#include "engine/engine.h"
#include "github/github_lists.h"
#include "gitlab/gitlab_lists.h"
#include "hosting/host_error.h"

namespace qel {

namespace {

using RepoList = Expected<std::vector<OwnerRepo>, HostError>;

// The host the page named, or the GitHub site host when it named none.
std::string host_arg(const CommandContext& ctx) {
  const Json& host = ctx.args.at("host");
  return host.is_null() ? ctx.engine->hosts.github_web : host.get<std::string>();
}

CommandResult answer(const RepoList& list) {
  if (!list) return unexpected(host_error_text(list.error()));
  Json out = Json::array();
  for (const OwnerRepo& r : *list) out.push_back(owner_repo_to_json(r));
  return out;
}

RepoList no_client() { return unexpected(HostError::offline("no HTTP client")); }

}  // namespace

CommandResult list_my_repos_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const std::string host = host_arg(ctx);
  const bool with_orgs = ctx.args.at("withOrgs").get<bool>();
  const Settings settings = current_settings(engine);

  if (iequals_ascii(host, engine.hosts.github_web)) {
    const std::optional<std::string> token = stored_github_token(settings);
    if (!token) {
      return unexpected(
          std::string(tr("Bitte zuerst mit GitHub verbinden.", "Please connect GitHub first.")));
    }
    if (!engine.http_client) return answer(no_client());
    return answer(github_user_repos(*engine.http_client, engine.hosts, *token, with_orgs));
  }
  // Only the GitLab service host has a token, so only its account can be listed.
  const std::optional<std::string> token = token_for_host(engine.hosts, settings, host);
  if (!token) {
    return unexpected(
        std::string(tr("Bitte zuerst mit GitLab verbinden.", "Please connect GitLab first.")));
  }
  if (!engine.http_client) return answer(no_client());
  return answer(gitlab_user_projects(*engine.http_client, engine.hosts.gitlab, token, with_orgs));
}

CommandResult list_owner_repos_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const std::string host = host_arg(ctx);
  const std::string& owner = ctx.args.at("owner").get_ref<const std::string&>();
  const Settings settings = current_settings(engine);
  const std::optional<std::string> token = token_for_host(engine.hosts, settings, host);

  RepoList list = no_client();
  if (engine.http_client) {
    if (iequals_ascii(host, engine.hosts.github_web)) {
      list = github_owner_repos(*engine.http_client, engine.hosts, owner, token);
    } else {
      // A token goes only to its own service host, spelled as the program knows it.
      const std::string& to = iequals_ascii(host, engine.hosts.gitlab) ? engine.hosts.gitlab : host;
      list = gitlab_owner_projects(*engine.http_client, to, owner, token);
    }
  }
  if (!list && list.error().kind == HostError::Kind::NotFound) {
    return unexpected(fill(tr("„{}“ wurde auf {} nicht gefunden.", "“{}” wasn’t found on {}."),
                           {owner, host}));
  }
  return answer(list);
}

}  // namespace qel
