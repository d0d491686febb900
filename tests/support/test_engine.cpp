/*
 * Wires an Engine to the fakes and the temporary folder. The constructor goes through restart(),
 * which can use the fakes because member initializers run before the constructor body.
 */
#include "support/test_engine.h"

namespace qel::test {

TimePoint test_epoch() { return from_unix_seconds(1740830400); }

RepoEntry stored_repo(const std::string& id, const std::string& host, const std::string& owner,
                      const std::string& name) {
  RepoEntry r;
  r.id = id;
  r.host = host;
  r.owner = owner;
  r.name = name;
  return r;
}

TestEngine::TestEngine(AppConfig config) { restart(std::move(config)); }

void TestEngine::restart(AppConfig config) {
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir / "program", dir / "data", false);
  init.clock = clock;
  init.ports.events = sink;
  init.ports.credentials = secrets;
  init.ports.notifier = notifier;
  init.ports.autostart = autostart;
  init.ports.tray = tray;
  init.stored = std::move(config);
  // Lets go of the old engine first, so that this object doesn't keep two engines on the same data
  // folder.
  engine.reset();
  engine = Engine::create(std::move(init));
}

}  // namespace qel::test
