// Which model a classification asks for, with which effort and whether for a structured answer.
#pragma once

#include <optional>
#include <string>

#include "engine/settings.h"

namespace qel {

struct ModelChoice {
  std::string model;
  std::optional<std::string> effort;  // none: the request names no effort
  bool structured = true;

  bool operator==(const ModelChoice&) const = default;
};

// `aiModel`, looked up in `aiModels` by exact id: a listed model gets the stored effort only
// when it supports it, and a structured answer when it offers one; a model that is not listed
// gets the stored effort and a structured answer.
ModelChoice choose_model(const Settings& settings);

}  // namespace qel
