// Reads the top-level names and the README of stored backup ZIPs: once with growing file
// content (the time should stay flat) and once with growing numbers of entries (the time grows
// with them). Reports the median of five reads of each archive.
//
//   readme_bench [MiB ...]      (default: 64 512; archives of 1,000, 10,000, 100,000 entries too)
//
// The content archives hold one stored (uncompressed) file of that many MiB beside a README and
// a few small files, in front of the README in the archive.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/readme_zip.h"
#include "support/noise.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;

void fail(const char* what) {
  std::fprintf(stderr, "readme_bench: %s\n", what);
  std::exit(1);
}

void write_noise(const fs::path& file, std::uint64_t mib) {
  std::vector<char> buf(1 << 20);
  std::uint64_t x = 88172645463325252ULL;
  std::ofstream out(file, std::ios::binary);
  for (std::uint64_t i = 0; i < mib; ++i) {
    test::fill_noise(buf, x);
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  }
}

class ZipWriter {
 public:
  explicit ZipWriter(const fs::path& path) {
    int err = 0;
    z_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (z_ == nullptr) fail("cannot create an archive");
  }
  void text(const std::string& name, const std::string& data) {
    keep_.push_back(data);
    add(name, zip_source_buffer(z_, keep_.back().data(), keep_.back().size(), 0), ZIP_CM_DEFLATE);
  }
  void file(const std::string& name, const fs::path& source) {
    add(name, zip_source_file(z_, source.c_str(), 0, -1), ZIP_CM_STORE);
  }
  void close() {
    if (zip_close(z_) != 0) fail("cannot write an archive");
  }

 private:
  void add(const std::string& name, zip_source_t* src, zip_int32_t method) {
    const zip_int64_t i = zip_file_add(z_, name.c_str(), src, 0);
    if (i < 0 || zip_set_file_compression(z_, i, method, 0) != 0) fail("cannot add an entry");
  }
  zip_t* z_;
  std::deque<std::string> keep_;  // the buffers are read at close(); a deque keeps them in place
};

double median_read_ms(const fs::path& zip) {
  std::vector<double> ms;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    auto summary = readme_from_zip(zip);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!summary || !summary->readme) fail("the archive gave no README");
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {64, 512};
  test::TempDir dir;
  const std::string readme(200 * 1024, 'r');

  for (std::uint64_t mib : sizes) {
    const fs::path noise = dir / "noise.bin";
    write_noise(noise, mib);
    const fs::path zip = dir / ("content-" + std::to_string(mib) + ".zip");
    ZipWriter w(zip);
    w.file("proj-1a2b/data.bin", noise);
    w.text("proj-1a2b/src/main.c", "int main;");
    w.text("proj-1a2b/README.md", readme);
    w.close();
    fs::remove(noise);
    std::printf("%6llu MiB stored beside a README: %8.2f ms\n",
                static_cast<unsigned long long>(mib), median_read_ms(zip));
    fs::remove(zip);
  }

  for (int entries : {1000, 10000, 100000}) {
    const fs::path zip = dir / ("entries-" + std::to_string(entries) + ".zip");
    ZipWriter w(zip);
    for (int i = 0; i < entries; ++i) {
      w.text("proj-1a2b/" + std::string(i % 2 ? "src/" : "") + "f" + std::to_string(i) + ".c",
             "x");
    }
    w.text("proj-1a2b/README.md", readme);
    w.close();
    std::printf("%6d entries:                 %8.2f ms\n", entries, median_read_ms(zip));
    fs::remove(zip);
  }
  return 0;
}
