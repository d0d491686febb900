// What adding, importing and adopting repositories report to the page.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct ImportFailure {
  std::string input;
  std::string message;
};

// An owner reference found in the text (a user or group, not one repository).
struct OwnerRef {
  std::string host;
  std::string owner;
};

struct AddResult {
  std::vector<std::string> added;
  std::vector<std::string> duplicates;
  std::vector<ImportFailure> failed;
  std::vector<OwnerRef> owners;
};

}  // namespace qel
