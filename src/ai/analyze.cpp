#include "ai/analyze.h"

namespace qel {

void analyze_repo(const std::shared_ptr<Engine>&, const std::string&) {}

}  // namespace qel
