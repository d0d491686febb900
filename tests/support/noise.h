// Bytes that do not compress, for benchmarks and tests that need large files.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::test {

// Fills `buf` (a multiple of 8 bytes is filled) with the next values of a xorshift generator
// whose state is `state`.
inline void fill_noise(std::vector<char>& buf, std::uint64_t& state) {
  for (std::size_t j = 0; j + 8 <= buf.size(); j += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&buf[j], &state, 8);
  }
}

}  // namespace qel::test
