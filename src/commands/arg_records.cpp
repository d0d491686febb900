#include "commands/arg_records.h"

#include <stdexcept>

#include "engine/settings.h"

namespace qel {

namespace {

// The argument kind of a setting the page sends, from its value and how it is sent.
FieldKind sent_kind(FieldValue value, PageField how) {
  const bool optional = how == PageField::Optional;
  switch (value) {
    case FieldValue::Bool:
      if (how == PageField::FalseWhenLeftOut) return FieldKind::FlagOrFalse;
      return optional ? FieldKind::OptFlag : FieldKind::Flag;
    case FieldValue::U32:
      if (!optional) return FieldKind::U32;
      break;
    case FieldValue::Text:
    case FieldValue::OptText:
      return optional ? FieldKind::OptText : FieldKind::Text;
    default:
      break;
  }
  throw std::logic_error("a setting of this kind cannot come from the page");
}

}  // namespace

const RecordSpec& settings_input_spec() {
  static const RecordSpec shape = [] {
    RecordSpec s{"SettingsInput", {}};
    for (const auto& row : settings_fields().rows) {
      if (row.page != PageField::None) s.fields.push_back({row.key.data(), sent_kind(row.value, row.page)});
    }
    return s;
  }();
  return shape;
}

const RecordSpec& import_options_spec() {
  static const RecordSpec shape{"ImportOptions",
                               {
                                   {"autoImport", FieldKind::Flag},
                                   {"orgs", FieldKind::Flag},
                                   {"forks", FieldKind::Flag},
                               }};
  return shape;
}

ImportOptions import_options_from(const Json& r) {
  return {r.at("autoImport").get<bool>(), r.at("orgs").get<bool>(), r.at("forks").get<bool>()};
}

}  // namespace qel
