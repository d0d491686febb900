// The two readers of outside text whose work grows with what they find in it:
// - the strict JSON reader on one object of many keys (an AI or service answer at its 16 MiB
//   cap), once well-formed and once with its last key repeating its first, beside the JSON
//   library's own parse of the same text into its sorted map (which allows repeats);
// - the reference scan on a text of many short references (a pasted list or an imported list
//   file at its 5 MiB cap), every eighth one a repeat, beside the scan's own tokenizer alone.
// Reports the median of three rounds of each, the ratio to its reference, and the load.
//
//   json_refs_bench [keys [reference-MiB]]      (default: 1048576 5)
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "hosting/repo_refs.h"

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

void fail(const std::string& what) {
  std::fprintf(stderr, "json_refs_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The median wall time of three rounds, in seconds.
double median_of_three(const std::function<void()>& round) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    round();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// {"k00000":10000,"k00001":100001,...}: 16 bytes a member, so 2^20 keys make 16 MiB.
std::string object_text(std::size_t keys) {
  std::string text = "{\"k00000\":10000";
  text.reserve(keys * 16 + 2);
  char member[48];
  for (std::size_t i = 1; i < keys; ++i) {
    std::snprintf(member, sizeof member, ",\"k%05zx\":%zu", i, 100000 + i % 900000);
    text += member;
  }
  text += "}";
  return text;
}

// "o/r000000 o/r000001 ..." with every eighth reference a repeat of one further back, cut at
// `bytes`; the references it holds, in order of first appearance.
std::string refs_text(std::size_t bytes, std::size_t& distinct) {
  std::string text;
  text.reserve(bytes + 16);
  char token[32];
  distinct = 0;
  for (std::size_t i = 0;; ++i) {
    const std::size_t n = i % 8 == 7 ? distinct / 2 : distinct;
    std::snprintf(token, sizeof token, "o/r%06zu\n", n);
    if (text.size() + std::char_traits<char>::length(token) > bytes) break;
    text += token;
    if (n == distinct) ++distinct;
  }
  return text;
}

void report(const char* what, double seconds, double reference, const char* ref_name) {
  std::printf("  %-40s %8.3f s   %-26s %8.3f s   ratio %6.1f\n", what, seconds, ref_name,
              reference, seconds / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t keys = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (1u << 20);
  const double ref_mib = argc > 2 ? std::strtod(argv[2], nullptr) : 5.0;
  if (keys < 2 || ref_mib <= 0) fail("usage: json_refs_bench [keys [reference-MiB]]");
  std::printf("load before: %s\n", load().c_str());

  // JSON.
  const std::string text = object_text(keys);
  std::string repeated = text;
  const std::size_t last = repeated.rfind("\"k");
  repeated.replace(last, repeated.find('"', last + 1) + 1 - last, "\"k00000\"");
  std::printf("one object of %zu keys, %.2f MiB\n", keys, text.size() / 1048576.0);
  const double plain = median_of_three([&] {
    if (nlohmann::json::parse(text).size() != keys) fail("the library's parse lost keys");
  });
  const double strict = median_of_three([&] {
    if (parse_json_strict(text).size() != keys) fail("the strict reader lost keys");
  });
  const double refused = median_of_three([&] {
    try {
      parse_json_strict(repeated);
      fail("the repeated key went through");
    } catch (const JsonError&) {
    }
  });
  report("strict reader", strict, plain, "library parse (map)");
  report("strict reader, last key repeats first", refused, plain, "library parse (map)");

  // References.
  std::size_t distinct = 0;
  const std::string refs = refs_text(static_cast<std::size_t>(ref_mib * 1048576), distinct);
  std::printf("references: %.2f MiB, %zu distinct\n", refs.size() / 1048576.0, distinct);
  const double tokens = median_of_three([&] {
    std::size_t pos = 0, count = 0;
    while (next_ref_token(refs, pos)) ++count;
    if (count == 0) fail("no tokens");
  });
  const double scan = median_of_three([&] {
    const RefScan s = parse_repo_refs(refs, Hosts{});
    if (s.refs.size() != distinct || !s.rejected.empty()) fail("the scan lost references");
    if (s.refs.back().name != "r" + std::string(6 - std::to_string(distinct - 1).size(), '0') +
                                  std::to_string(distinct - 1))
      fail("the scan's order is wrong");
  });
  report("reference scan", scan, tokens, "tokenizer alone");
  std::printf("load after: %s\n", load().c_str());
  return 0;
}
