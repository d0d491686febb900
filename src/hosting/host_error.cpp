/*
 * Builds the error values of the hosting clients and turns them into text for the user. Each
 * factory goes through `make` and then fills at most one more field, the one its kind needs, so
 * the rest keep their defaults and two errors of the same kind and detail compare equal.
 * `host_error_text` later switches on the kind and reads that same field. `error_chain_text` is
 * the bridge from the HTTP client: it flattens a transport error into an `Offline` value.
 */
#include "hosting/host_error.h"

#include "core/lang.h"
#include "hosting/http_client.h"

namespace qel {

namespace {
HostError make(HostError::Kind kind) {
  HostError e;
  e.kind = kind;
  return e;
}
}  // namespace

HostError HostError::offline(std::string chain) {
  HostError e = make(Kind::Offline);
  e.text = std::move(chain);
  return e;
}
HostError HostError::not_found() { return make(Kind::NotFound); }
HostError HostError::branch_missing(std::string branch) {
  HostError e = make(Kind::BranchMissing);
  e.text = std::move(branch);
  return e;
}
HostError HostError::empty() { return make(Kind::Empty); }
HostError HostError::rate_limited(std::optional<TimePoint> reset_at) {
  HostError e = make(Kind::RateLimited);
  e.reset_at = reset_at;
  return e;
}
HostError HostError::status_code(std::uint16_t status) {
  HostError e = make(Kind::Status);
  e.status = status;
  return e;
}
HostError HostError::message(std::string text) {
  HostError e = make(Kind::Message);
  e.text = std::move(text);
  return e;
}
HostError HostError::file(std::string cause) {
  HostError e = make(Kind::File);
  e.text = std::move(cause);
  return e;
}
HostError HostError::cancelled() { return make(Kind::Cancelled); }

// `tr` is called here and not in the factories, so an error can be stored and still be shown in
// the language chosen later. `Status` with 502, for example, ends in "error 502.".
std::string host_error_text(const HostError& e) {
  switch (e.kind) {
    case HostError::Kind::Offline:
      return tr("Keine Verbindung zu GitHub – bitte Internetverbindung prüfen.",
                "Can’t reach GitHub – please check your internet connection.");
    case HostError::Kind::NotFound:
      return tr(
          "Repository nicht gefunden – es existiert nicht oder ist privat (dann unter "
          "Einstellungen → GitHub verbinden).",
          "Repository not found – it doesn’t exist or is private (then connect GitHub "
          "under Settings).");
    case HostError::Kind::BranchMissing:
      // The name goes between the opening and closing quotation marks, which differ by language,
      // so both halves are translated separately.
      return tr("Der Branch „", "The branch “") + e.text +
             tr("“ existiert nicht (mehr).", "” doesn’t exist (anymore).");
    case HostError::Kind::Empty:
      return tr("Das Repository ist leer – es gibt noch nichts zu sichern.",
                "The repository is empty – nothing to back up yet.");
    case HostError::Kind::RateLimited:
      return tr("GitHub-Limit erreicht – bitte später erneut versuchen oder ein Token hinterlegen.",
                "GitHub rate limit reached – please try again later or add a token.");
    case HostError::Kind::Status:
      return tr("GitHub antwortet mit Fehler", "GitHub responded with error") + " " +
             std::to_string(e.status) + ".";
    case HostError::Kind::Message:
      return e.text;
    case HostError::Kind::File:
      return tr("Dateifehler", "File error") + ": " + e.text;
    case HostError::Kind::Cancelled:
      return tr("Abgebrochen.", "Cancelled.");
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

HostError error_chain_text(HttpError&& error) { return HostError::offline(error.chain()); }

}  // namespace qel
