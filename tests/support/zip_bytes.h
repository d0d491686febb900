// Where an entry sits in a ZIP file's bytes, and a copy that declares another size for it: for
// tests that damage archives on purpose. Entries are found by the end of their name, so a root
// folder in front ("tool-<commit>/") does not matter. Archives without data descriptors only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::test {

struct ZipEntryAt {
  std::size_t local = 0;    // its local header
  std::size_t data = 0;     // the first byte of its data
  std::size_t central = 0;  // its central directory record
};

inline std::uint32_t zip_le(const std::string& z, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(z.at(at + i));
  return v;
}

inline std::optional<ZipEntryAt> find_zip_entry(const std::string& z, std::string_view suffix) {
  auto named = [&](std::size_t name_at, std::size_t length) {
    return length >= suffix.size() &&
           std::string_view(z).substr(name_at + length - suffix.size(), suffix.size()) == suffix;
  };
  ZipEntryAt e;
  bool local_found = false;
  for (std::size_t at = 0; z.compare(at, 4, "PK\x03\x04") == 0;) {
    const std::size_t name = zip_le(z, at + 26, 2), extra = zip_le(z, at + 28, 2);
    const std::size_t data = at + 30 + name + extra;
    if (named(at + 30, name)) {
      e.local = at;
      e.data = data;
      local_found = true;
      break;
    }
    at = data + zip_le(z, at + 18, 4);
  }
  const std::size_t end = z.rfind("PK\x05\x06");
  if (!local_found || end == std::string::npos) return std::nullopt;
  for (std::size_t at = zip_le(z, end + 16, 4); z.compare(at, 4, "PK\x01\x02") == 0;) {
    const std::size_t name = zip_le(z, at + 28, 2);
    if (named(at + 46, name)) {
      e.central = at;
      return e;
    }
    at += 46 + name + zip_le(z, at + 30, 2) + zip_le(z, at + 32, 2);
  }
  return std::nullopt;
}

// The archive with the uncompressed size of the entry set to `size` in its local header and in
// the central directory alike, so the two still agree with each other. Unchanged when the entry
// is not found.
inline std::string with_declared_size(std::string z, std::string_view suffix, std::uint32_t size) {
  const auto e = find_zip_entry(z, suffix);
  if (!e) return z;
  for (const std::size_t at : {e->local + 22, e->central + 24})
    for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>(size >> (8 * i));
  return z;
}

}  // namespace qel::test
