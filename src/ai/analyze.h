// The automatic AI classification that the check of a repository starts after a new backup.
#pragma once

#include <memory>
#include <string>

namespace qel {

class Engine;

// Runs the classification of one repository once and ignores its result; the program hands it
// to the engine as its classification port. Until the classification exists it does nothing.
void analyze_repo(const std::shared_ptr<Engine>& engine, const std::string& id);

}  // namespace qel
