// Connecting and disconnecting the GitHub and GitLab accounts, and the options of the automatic
// import of their repositories. A token is proven against the service's user endpoint before
// it is stored; it goes only into that one request's header and into the settings, never into
// a log line, an error text or an answer (the snapshot carries its mask).
#include "commands/account_commands.h"

#include <string>

#include "commands/arg_records.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/check_repos.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "engine/secret_mask.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"
#include "github/github_account.h"
#include "gitlab/gitlab_account.h"
#include "hosting/http_client.h"

namespace qel {

namespace {

enum class Service { GitHub, GitLab };

// The token to prove: the pasted text trimmed; the mask the page shows for a stored token
// means that stored token. None when nothing is left.
std::optional<std::string> token_to_prove(Engine& engine, Service service,
                                          const std::string& pasted) {
  const Settings s = current_settings(engine);
  return resolve_secret_input(trimmed_secret(pasted), service == Service::GitHub
                                                          ? stored_github_token(s)
                                                          : stored_gitlab_token(s));
}

std::string please_paste_text() { return tr("Bitte ein Token einfügen.", "Please paste a token."); }

// The account behind the token, from the service's user endpoint.
Expected<GhUser, HostError> account_of(Engine& engine, Service service, const std::string& token) {
  if (!engine.http_client) return unexpected(HostError::offline("no HTTP client"));
  const HttpClient& client = *engine.http_client;
  if (service == Service::GitHub) {
    auto user = github_account(client, engine.hosts, token);
    if (!user) return unexpected(std::move(user).error());
    return GhUser{user->login, user->name, user->avatar_url};
  }
  auto user = gitlab_account(client, engine.hosts.gitlab, token);
  if (!user) return unexpected(std::move(user).error());
  return GhUser{user->username, user->name, user->avatar_url};
}

CommandResult connect(CommandContext& ctx, Service service) {
  Engine& engine = *ctx.engine;
  const std::optional<std::string> token =
      token_to_prove(engine, service, ctx.args.at("token").get_ref<const std::string&>());
  if (!token) return unexpected(please_paste_text());

  const bool github = service == Service::GitHub;
  auto account = account_of(engine, service, *token);
  if (!account) return unexpected(host_error_text(account.error()));

  const std::string login = account->login;
  engine.stored.with([&](AppConfig& c) {
    if (github) {
      c.settings.githubToken = *token;
      c.settings.githubUser = std::move(account).value();
    } else {
      c.settings.gitlabToken = *token;
      c.settings.gitlabUser = std::move(account).value();
    }
    sanitize_settings(c.settings);
  });
  save_config(engine);
  append_log(engine, "success",
             (github ? "Mit GitHub verbunden als @" : "Mit GitLab verbunden als @") + login);
  retry_task(ctx.engine);
  return snapshot_to_json(build_snapshot(engine));
}

CommandResult disconnect(CommandContext& ctx, Service service) {
  Engine& engine = *ctx.engine;
  engine.stored.with([&](AppConfig& c) {
    if (service == Service::GitHub) {
      c.settings.githubToken.reset();
      c.settings.githubUser.reset();
      c.settings.githubAutoImport = false;
    } else {
      c.settings.gitlabToken.reset();
      c.settings.gitlabUser.reset();
    }
    sanitize_settings(c.settings);
  });
  save_config(engine);
  append_log(engine, "info",
             service == Service::GitHub ? "GitHub-Verbindung getrennt" : "GitLab-Verbindung getrennt");
  return snapshot_to_json(build_snapshot(engine));
}

}  // namespace

CommandResult github_connect_command(CommandContext& ctx) { return connect(ctx, Service::GitHub); }
CommandResult gitlab_connect_command(CommandContext& ctx) { return connect(ctx, Service::GitLab); }

CommandResult github_disconnect_command(CommandContext& ctx) {
  return disconnect(ctx, Service::GitHub);
}
CommandResult gitlab_disconnect_command(CommandContext& ctx) {
  return disconnect(ctx, Service::GitLab);
}

CommandResult set_import_options_command(CommandContext& ctx) {
  const ImportOptions options = import_options_from(ctx.args.at("options"));
  Engine& engine = *ctx.engine;
  engine.stored.with([&](AppConfig& c) {
    Settings& s = c.settings;
    if (options.autoImport && !s.githubAutoImport) s.githubImportIgnored.clear();
    s.githubAutoImport = options.autoImport;
    s.githubImportOrgs = options.orgs;
    s.githubImportForks = options.forks;
    sanitize_settings(s);
  });
  save_config(engine);
  return snapshot_to_json(build_snapshot(engine));
}

}  // namespace qel
