/*
 * Derives the record shapes that arguments are checked against from field tables, and turns a
 * checked import record into its struct. A shape takes the rows the page sends, in row order; it
 * is built on the first call and then kept, so references to it stay valid.
 */
#include "commands/arg_records.h"

#include <stdexcept>

#include "core/record_table.h"
#include "engine/settings.h"

namespace qel {

namespace {

// The argument kind of a field the page sends, from its value and how it is sent.
FieldKind sent_kind(FieldValue value, PageField how) {
  const bool optional = how == PageField::Optional;
  switch (value) {
    case FieldValue::Bool:
      if (how == PageField::FalseWhenLeftOut) return FieldKind::FlagOrFalse;
      return optional ? FieldKind::OptFlag : FieldKind::Flag;
    // An optional number has no FieldKind, so it leaves the switch and reaches the throw, as does
    // a value type not listed here.
    case FieldValue::U32:
      if (!optional) return FieldKind::U32;
      break;
    case FieldValue::Text:
    case FieldValue::OptText:
      return optional ? FieldKind::OptText : FieldKind::Text;
    default:
      break;
  }
  throw std::logic_error("a field of this kind cannot come from the page");
}

// The page's form of a record: the rows it sends, in row order.
template <class R>
RecordSpec sent_spec(const char* name, const RecordTable<R>& table) {
  RecordSpec s{name, {}};
  for (const auto& row : table.rows) {
    // The spec keeps the bare pointer, so the key's characters must outlive it and end in a NUL.
    if (row.page != PageField::None) s.fields.push_back({row.key.data(), sent_kind(row.value, row.page)});
  }
  return s;
}

const RecordTable<ImportOptions> kImportOptions{
    "ImportOptions",
    {field<&ImportOptions::autoImport>("autoImport").sent(PageField::Required),
     field<&ImportOptions::orgs>("orgs").sent(PageField::Required),
     field<&ImportOptions::forks>("forks").sent(PageField::Required)}};

}  // namespace

const RecordSpec& settings_input_spec() {
  static const RecordSpec shape = sent_spec("SettingsInput", settings_fields());
  return shape;
}

const RecordSpec& import_options_spec() {
  static const RecordSpec shape = sent_spec("ImportOptions", kImportOptions);
  return shape;
}

ImportOptions import_options_from(const Json& r) {
  ImportOptions options;
  apply_sent_fields(kImportOptions, r, options);
  return options;
}

}  // namespace qel
