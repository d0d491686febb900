/*
 * Builds bare repositories by running git commands and serves them by starting `git http-backend`
 * for each request the guard leaves. GitRepo writes objects and references straight into the
 * repository, with no work tree; GitPeer owns the repositories, gives them a common environment
 * and translates between HTTP and CGI. Both sides work on the same folders, so a new commit or
 * reference is there for the next request without a further step.
 */
#include "support/git_peer.h"

#include <cctype>
#include <stdexcept>
#include <thread>

#include "core/text.h"

namespace qel::test {

namespace {

std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Decodes "%2F" to "/"; a "%" without two hex digits after it stays as it is, so "%4" comes out
// unchanged.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "Git-Protocol" -> "HTTP_GIT_PROTOCOL", as CGI hands request headers over.
std::string cgi_name(std::string_view header) {
  std::string out = "HTTP_";
  for (char c : header)
    out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ---- GitRepo ----------------------------------------------------------------------------------

GitRepo::GitRepo(std::filesystem::path bare, EnvVars env)
    : bare_(std::move(bare)), env_(std::move(env)) {}

std::string GitRepo::git(const std::vector<std::string>& args, std::string_view input) const {
  std::vector<std::string> all = {"git", "--git-dir=" + bare_.string()};
  all.insert(all.end(), args.begin(), args.end());
  return run_checked(all, bare_, env_, input);
}

// "^{commit}" follows an annotated tag to its commit and makes git fail on anything that does not
// lead to one, so the references set through this point at commits.
std::string GitRepo::rev(const std::string& rev) const {
  return trim_line(git({"rev-parse", "--verify", rev + "^{commit}"}));
}

// Loads the parent's tree into an index, puts the files over it, and writes the tree and the
// commit from that. Files not named in `files` therefore carry over from the parent.
std::string GitRepo::commit(const std::string& branch,
                            const std::map<std::string, std::string>& files,
                            const std::string& message) {
  EnvVars env = env_;
  // An index file of its own, given to each git command below through `env`. The read-tree step
  // replaces its content, so nothing left from a commit on another branch gets in.
  env["GIT_INDEX_FILE"] = (bare_ / "qel-test-index").string();
  // Each commit of this object is dated 60 s after the one before: 1700000060, then 1700000120.
  // Commits with the same tree, parent and message thus still get different ids.
  std::string stamp = std::to_string(1700000000 + 60 * ++commits_) + " +0000";
  env["GIT_AUTHOR_DATE"] = stamp;
  env["GIT_COMMITTER_DATE"] = stamp;
  auto run = [&](std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), {"git", "--git-dir=" + bare_.string()});
    return trim_line(run_checked(args, bare_, env, input));
  };

  // Not done through `run`, because a missing branch is a normal case here: the exit code tells
  // whether there is a parent.
  ProcessResult parent = run_process({"git", "--git-dir=" + bare_.string(), "rev-parse", "-q",
                                      "--verify", "refs/heads/" + branch + "^{commit}"},
                                     bare_, env);
  std::string parent_id = parent.exit_code == 0 ? trim_line(parent.out) : "";
  if (parent_id.empty())
    run({"read-tree", "--empty"});
  else
    run({"read-tree", parent_id});
  for (const auto& [path, content] : files) {
    // Stores the content as a blob and then enters its id in the index, so the file never has to
    // exist on disk.
    std::string blob = run({"hash-object", "-w", "--stdin"}, content);
    run({"update-index", "--add", "--cacheinfo", "100644," + blob + "," + path});
  }
  std::string tree = run({"write-tree"});
  std::vector<std::string> args = {"commit-tree", tree, "-m", message};
  if (!parent_id.empty()) args.insert(args.end(), {"-p", parent_id});
  std::string id = run(args);
  // Comes last, so the branch moves only once the commit and all it refers to are stored.
  run({"update-ref", "refs/heads/" + branch, id});
  return id;
}

void GitRepo::branch(const std::string& name, const std::string& from) {
  git({"update-ref", "refs/heads/" + name, rev(from)});
}

void GitRepo::tag(const std::string& name, const std::string& from, bool annotated) {
  // The annotated form makes a tag object with an id of its own, and git refuses it when the tag
  // exists; the plain form points at the commit and moves an existing tag.
  if (annotated)
    git({"tag", "-a", "-m", "tag " + name, name, rev(from)});
  else
    git({"update-ref", "refs/tags/" + name, rev(from)});
}

void GitRepo::set_ref(const std::string& ref, const std::string& from) {
  git({"update-ref", ref, rev(from)});
}

void GitRepo::delete_ref(const std::string& ref) { git({"update-ref", "-d", ref}); }

void GitRepo::set_head(const std::string& branch) {
  git({"symbolic-ref", "HEAD", "refs/heads/" + branch});
}

// ---- GitPeer ----------------------------------------------------------------------------------

GitPeer::GitPeer() : root_(dir_.path() / "repos") {
  std::filesystem::create_directories(root_);
  std::filesystem::path home = dir_.path() / "home";
  std::filesystem::create_directories(home);
  // An empty home and no system configuration keep the machine's git settings out of the results.
  // The fixed dates hold for commands that set none, such as annotated tags; commit() replaces
  // them.
  env_ = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
      {"GIT_AUTHOR_NAME", "Qel Test"},
      {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
      {"GIT_COMMITTER_NAME", "Qel Test"},
      {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
      {"GIT_AUTHOR_DATE", "1700000000 +0000"},
      {"GIT_COMMITTER_DATE", "1700000000 +0000"},
      {"GIT_TERMINAL_PROMPT", "0"},
      {"LC_ALL", "C"},
  };
  // Made last, since its handler reads root_ and env_, which must be filled before a request can
  // come in.
  server_ = std::make_unique<HttpServer>(
      [this](const SeenRequest& req, Reply& reply) { answer(req, reply); });
}

// Stops the server while the members its handler uses still exist.
GitPeer::~GitPeer() { server_->stop(); }

GitRepo& GitPeer::repo(const std::string& owner, const std::string& name) {
  // Held through `git init`, so two threads asking for the same name cannot both create it.
  // Entries are never removed, so the returned reference lasts as long as the peer.
  std::lock_guard lock(mutex_);
  std::string key = owner + "/" + name;
  auto it = repos_.find(key);
  if (it != repos_.end()) return *it->second;
  std::filesystem::path bare = root_ / owner / (name + ".git");
  std::filesystem::create_directories(bare.parent_path());
  run_checked({"git", "init", "--bare", "-q", "-b", "main", bare.string()}, root_, env_);
  auto repo = std::make_unique<GitRepo>(bare, env_);
  GitRepo& ref = *repo;
  repos_.emplace(key, std::move(repo));
  return ref;
}

std::string GitPeer::backend_errors() const { return read_file(dir_.path() / "http-backend.log"); }

void GitPeer::set_guard(Guard guard) {
  std::lock_guard lock(mutex_);
  guard_ = std::move(guard);
}

void GitPeer::answer(const SeenRequest& req, Reply& reply) {
  Guard guard;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the guard runs without the lock and can call repo() or set_guard() itself.
    guard = guard_;
  }
  if (guard && guard(req, reply)) return;

  EnvVars env = env_;
  env["GIT_PROJECT_ROOT"] = root_.string();
  env["GIT_HTTP_EXPORT_ALL"] = "1";
  env["GATEWAY_INTERFACE"] = "CGI/1.1";
  env["SERVER_PROTOCOL"] = "HTTP/1.1";
  env["SERVER_SOFTWARE"] = "qel-test-server";
  env["REMOTE_ADDR"] = "127.0.0.1";
  env["REQUEST_METHOD"] = req.method;
  env["PATH_INFO"] = percent_decoded(req.path);
  env["QUERY_STRING"] = req.query;
  env["CONTENT_LENGTH"] = std::to_string(req.body.size());
  if (auto type = req.header("content-type")) env["CONTENT_TYPE"] = *type;
  for (const auto& [name, value] : req.headers) {
    // CGI hands these two over as CONTENT_TYPE and CONTENT_LENGTH, set above, and not under an
    // HTTP_ name.
    if (iequals_ascii(name, "content-type") || iequals_ascii(name, "content-length")) continue;
    env[cgi_name(name)] = value;
  }

  ChildProcess cgi({"git", "http-backend"}, root_, env, dir_.path() / "http-backend.log");
  std::thread feeder;
  if (req.body.empty()) {
    cgi.close_input();
  } else {
    // The body is written on a thread of its own while this one reads. On a single thread, git
    // could block on a full output pipe while the write blocks on a full input pipe.
    feeder = std::thread([&] {
      cgi.write_input(req.body);
      cgi.close_input();
    });
  }

  // The CGI head: "Status: 404 Not Found" and headers, a blank line, then the body.
  std::string out;
  std::size_t body_at = std::string::npos;
  for (std::string piece; (piece = cgi.read_output()).size();) {
    out += piece;
    // Searches all output so far, since a blank line may be split between two reads. The earlier
    // kind wins, so an empty line in the body is not taken for the end of the head: in "Status:
    // 200\r\n\r\nab\n\ncd" crlf is 11 and lf is 17, so the body starts at 15.
    std::size_t crlf = out.find("\r\n\r\n"), lf = out.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
      body_at = crlf + 4;
    else if (lf != std::string::npos)
      body_at = lf + 2;
    if (body_at != std::string::npos) break;
  }
  if (body_at == std::string::npos) {
    if (feeder.joinable()) feeder.join();
    reply.send(502, "git http-backend gave no answer");
    return;
  }
  std::string_view head(out.data(), body_at);
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    auto colon = line.find(':');
    // Also passes over the blank line that ends the head.
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::string value(line.substr(colon + 1));
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (iequals_ascii(name, "status"))
      reply.status(std::stoi(value));
    else
      reply.header(name, value);
  }
  // The last read may have brought the start of the body along with the head; it has to go out
  // before the rest.
  std::string rest = out.substr(body_at);
  bool sent = rest.empty() || reply.write(rest);
  for (std::string piece; sent && (piece = cgi.read_output()).size();) sent = reply.write(piece);
  // With an empty body no write has taken place, so the head is sent here.
  reply.flush_head();
  if (feeder.joinable()) feeder.join();
}

}  // namespace qel::test
