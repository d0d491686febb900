// Files compiled into the program, each stored as one Brotli stream, looked up by key.
//
// The build packs the page folder (ui/) into `page_assets()` and the program icons (icons/)
// into `program_icons()`. Nothing here depends on GTK, so a test host serves the same table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

struct AssetEntry {
  const char* key;            // path below the packed folder with a leading "/", e.g. "/app.js"
  const unsigned char* data;  // one complete Brotli stream
  std::size_t size;           // stored bytes
  std::size_t decoded_size;   // bytes of the original file
};

class AssetTable {
 public:
  AssetTable(const AssetEntry* entries, std::size_t count);

  // The entry under exactly this key (with case), or nullptr.
  const AssetEntry* find(std::string_view key) const;
  // The decoded bytes of the file under `key`; none when there is no such key or the stored
  // stream does not decode to the recorded size.
  std::optional<std::string> read(std::string_view key) const;

  const std::vector<const AssetEntry*>& entries() const { return list_; }

 private:
  std::vector<const AssetEntry*> list_;
  std::unordered_map<std::string_view, const AssetEntry*> by_key_;
};

// Decodes one whole Brotli stream that must give exactly `decoded_size` bytes.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size,
                                         std::size_t decoded_size);

// Generated at build time (library qel_assets).
const AssetTable& page_assets();    // the page: index.html and the files it loads
const AssetTable& program_icons();  // "/qel-<N>.png" for every icon size
// The script that the shell injects into the page before any of its own scripts.
std::string_view page_bridge_script();

}  // namespace qel
