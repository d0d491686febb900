/*
 * Indexes an array of packed entries by key and decompresses a file anew on each read. The table
 * copies neither entries nor key texts, so the array and its strings must outlive it.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <cstdint>

namespace qel {

AssetTable::AssetTable(const AssetEntry* entries, std::size_t count) {
  list_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    list_.push_back(&entries[i]);
    // With duplicate keys emplace keeps the first entry, while list_ holds both.
    by_key_.emplace(entries[i].key, &entries[i]);
  }
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decode(e->data, e->size, e->decoded_size);
}

std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size,
                                         std::size_t decoded_size) {
  // One byte more than expected, so that a stream longer than recorded shows as a failure.
  std::string out(decoded_size + 1, '\0');
  // In: the room in `out`; afterwards: the bytes written. With 100 recorded bytes the room is 101,
  // so a 101-byte stream decodes but fails the size comparison below.
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(size, reinterpret_cast<const std::uint8_t*>(data), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  if (out_size != decoded_size) return std::nullopt;
  out.resize(out_size);
  return out;
}

}  // namespace qel
