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
#include "gitlab/gitlab_records.h"
#include "hosting/api_call.h"
#include "hosting/http_client.h"
#include "hosting/requests.h"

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

// The account behind a GitHub token, from GET /user.
Expected<GhUser, HostError> github_account(Engine& engine, const std::string& token) {
  if (!engine.http_client) return unexpected(HostError::offline("no HTTP client"));
  auto answer =
      engine.http_client->send(github_request("https://" + engine.hosts.github_api + "/user", token));
  if (!answer) return unexpected(error_chain_text(std::move(answer).error()));
  if (answer->status == 401) {
    return unexpected(HostError::message(
        tr("Das Token ist ungültig oder abgelaufen.", "The token is invalid or has expired.")));
  }
  if (auto err = github_status(answer->status, answer->headers)) return unexpected(*err);
  return decode_body(answer->body, [](std::string_view body) {
    const Json v = parse_json_strict(body);
    if (!v.is_object()) throw JsonError("invalid type: expected struct GhUser");
    return *user_from_json(v);
  });
}

// The account behind a GitLab token, from GET /api/v4/user on the GitLab service host.
Expected<GhUser, HostError> gitlab_account(Engine& engine, const std::string& token) {
  if (!engine.http_client) return unexpected(HostError::offline("no HTTP client"));
  auto answer = gitlab_call(*engine.http_client,
                            gitlab_request("https://" + engine.hosts.gitlab + "/api/v4/user", token));
  if (!answer) return unexpected(std::move(answer).error());
  auto user = decode_body(answer->body, gitlab::user_from_body);
  if (!user) return unexpected(std::move(user).error());
  return GhUser{user->username, user->name, user->avatar_url};
}

CommandResult connect(CommandContext& ctx, Service service) {
  Engine& engine = *ctx.engine;
  const std::optional<std::string> token =
      token_to_prove(engine, service, ctx.args.at("token").get_ref<const std::string&>());
  if (!token) return unexpected(please_paste_text());

  const bool github = service == Service::GitHub;
  auto account = github ? github_account(engine, *token) : gitlab_account(engine, *token);
  if (!account) {
    if (!github && account.error().kind == HostError::Kind::NotFound) {
      return unexpected(
          std::string(tr("Das GitLab-Token ist ungültig.", "The GitLab token is invalid.")));
    }
    return unexpected(host_error_text(account.error()));
  }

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
