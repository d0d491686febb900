// Exporting the repository list to a file the user names, and importing one: the list form
// with its flags, or any text, whose repository references are added.
#include "commands/list_file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "commands/dialog_wait.h"
#include "commands/list_file.h"
#include "core/file_write.h"
#include "core/lang.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "engine/activity_log.h"
#include "engine/add_repos.h"
#include "engine/check_repos.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"
#include "engine/wire_json.h"

namespace qel {

namespace {

FileFilter list_file_filter(std::vector<std::string> extensions) {
  return FileFilter{"Qel", std::move(extensions)};
}

std::string read_error_text(std::string_view cause) {
  return fill(tr("Die Datei konnte nicht gelesen werden: {}", "Couldn’t read the file: {}"),
              {cause});
}

// The file at `path`, at most 5 MiB. It is opened without waiting (a FIFO or a device never
// blocks the command) and must be a regular file on the open handle; at most one byte more
// than the limit is read, so a growing file cannot exhaust memory.
std::string too_large_text() {
  return tr("Die Datei ist zu groß für eine Liste.", "The file is too large to be a list.");
}

struct ReadFailure {
  std::string text;  // the command's rejection
};

ReadFailure failure(std::string text) { return ReadFailure{std::move(text)}; }

Expected<std::string, ReadFailure> read_list_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unexpected(failure(std::strerror(errno)));
  // Closes the descriptor on every return below, the early failures included.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unexpected(failure(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return unexpected(failure(read_error_text("not a regular file")));
  // Refuses by the reported size before any content is read. The loop below counts again, because
  // the file can grow after fstat.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxListFileBytes) {
    return unexpected(failure(too_large_text()));
  }
  std::string bytes;
  char buf[65536];
  while (bytes.size() <= kMaxListFileBytes) {
    // Leaves room for one byte past the limit. With exactly 5242880 bytes read, want is 1: end of
    // file then accepts the content, while one more byte ends the loop and the size test below
    // refuses it. The loop condition keeps the subtraction from going below 1.
    const std::size_t want = std::min(sizeof buf, kMaxListFileBytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      // A signal interrupted the call before it delivered data, so the same read is tried again.
      if (errno == EINTR) continue;
      return unexpected(failure(read_error_text(std::strerror(errno))));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  if (bytes.size() > kMaxListFileBytes) {
    return unexpected(failure(too_large_text()));
  }
  // Tested on the complete content, since a multi-byte character can be split between two reads.
  if (!valid_utf8(bytes)) return unexpected(failure(read_error_text("stream did not contain valid UTF-8")));
  return bytes;
}

std::set<std::string> stored_ids(Engine& engine) {
  return engine.stored.with([](const AppConfig& c) {
    std::set<std::string> ids;
    for (const RepoEntry& r : c.repos) ids.insert(r.id);
    return ids;
  });
}

}  // namespace

CommandResult export_list_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  DialogOptions options;
  options.title = tr("Liste exportieren", "Export list");
  options.filters = {list_file_filter({"json"})};
  options.default_file_name = list_file_default_name(engine.now());
  DialogAnswer picked = wait_for_dialog(*ctx.app, DialogKind::Save, std::move(options));
  // The answer has two layers: an error rejects the call, while an answer without a path means the
  // user cancelled and gives null.
  if (!picked) return unexpected(std::move(picked).error());
  if (!picked->has_value()) return Json(nullptr);
  const std::filesystem::path path = **picked;

  // Copied after the dialog has closed, so changes made while it was open are exported. Building
  // the text and writing the file then work on the copy, outside the `with` call.
  const std::vector<RepoEntry> repos =
      engine.stored.with([](const AppConfig& c) { return c.repos; });
  const std::string text = list_file_text(engine.hosts, repos, engine.now());
  if (auto written = replace_file(path, text); !written) {
    return unexpected(fill(tr("Die Datei konnte nicht geschrieben werden: {}",
                              "Couldn’t write the file: {}"),
                           {written.error()}));
  }
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry. The log and the answer
  // get a converted copy; the file was written under the original path.
  const std::string shown = utf8_lossy(path.string());
  append_log(engine, "info", "Liste exportiert: " + shown);
  return Json(shown);
}

CommandResult import_list_command(CommandContext& ctx) {
  const std::shared_ptr<Engine>& engine = ctx.engine;
  DialogOptions options;
  options.title = tr("Liste importieren", "Import list");
  options.filters = {list_file_filter({"json", "txt"})};
  DialogAnswer picked = wait_for_dialog(*ctx.app, DialogKind::Open, std::move(options));
  if (!picked) return unexpected(std::move(picked).error());
  if (!picked->has_value()) return Json(nullptr);

  auto bytes = read_list_bytes(**picked);
  if (!bytes) return unexpected(std::move(bytes).error().text);

  const std::optional<std::vector<ListItem>> items = read_list_file(*bytes);
  std::string input;
  // Both forms end as one text for add_from_text. A list gives its URLs, one to a line, and its
  // flags are applied after the adding.
  if (items) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i) input += '\n';
      input += (*items)[i].url;
    }
  } else {
    input = std::move(bytes).value();
  }

  // Has to be taken before the adding: an entry whose id is not in this set afterwards is treated
  // as new.
  const std::set<std::string> before = stored_ids(*engine);
  AddOutcome outcome = add_from_text(engine, input, /*start=*/false);

  std::vector<std::string> new_ids;
  engine->stored.with([&](AppConfig& c) {
    for (RepoEntry& r : c.repos) {
      // Entries that were stored before keep their flags, even when the file lists them with
      // others.
      if (before.count(r.id)) continue;
      new_ids.push_back(r.id);
      if (!items) continue;
      const std::string link = unicode_lower(repo_web_url(engine->hosts, r));
      for (const ListItem& item : *items) {
        // Letter case is ignored. The first matching item decides, so a later repeat of the same
        // URL with other flags has no effect.
        if (unicode_lower(item.url) != link) continue;
        r.watchOnly = item.watchOnly;
        r.paused = item.paused;
        break;
      }
    }
  });

  // When nothing was added, there is no save, log entry or event, but the page still gets the
  // result of the adding.
  if (!new_ids.empty()) {
    save_config(*engine);
    append_log(*engine, "info", repo_count_text(new_ids.size()) + " aus einer Liste importiert");
    for (const std::string& id : new_ids) emit_repo_updated(*engine, id);
    // The check is requested last, when the imported flags are set and save_config has been
    // called. Without a backup folder none is requested.
    if (current_settings(*engine).backupDir) import_check_task(engine, new_ids);
  }
  return add_result_to_json(outcome.result);
}

}  // namespace qel
