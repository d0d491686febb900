# Benchmarks against loopback peers. Built on request, never by default and never run by the
# tests:  cmake --build build --target archive_bench && build/archive_bench [MiB ...]
add_executable(archive_bench EXCLUDE_FROM_ALL bench/archive_bench.cpp)
target_link_libraries(archive_bench PRIVATE qel_test_support)

# Branch heads of many repositories from git's own server, beside `git ls-remote`:
#   cmake --build build --target heads_bench && build/heads_bench [repos [parallel [runs]]]
add_executable(heads_bench EXCLUDE_FROM_ALL bench/heads_bench.cpp)
target_link_libraries(heads_bench PRIVATE qel_test_support)

add_executable(check_run_bench EXCLUDE_FROM_ALL bench/check_run_bench.cpp)
target_link_libraries(check_run_bench PRIVATE qel_test_support)

# The snapshot, the state file's text, one save and the start-up load over many repositories:
#   cmake --build build --target snapshot_bench && build/snapshot_bench [repos [versions [rounds]]]
add_executable(snapshot_bench EXCLUDE_FROM_ALL bench/snapshot_bench.cpp)
target_link_libraries(snapshot_bench PRIVATE qel_test_support)

# Top-level names and README of stored backups: flat in the size of the stored files, growing
# with the number of entries:
#   cmake --build build --target readme_bench && build/readme_bench [MiB ...]
add_executable(readme_bench EXCLUDE_FROM_ALL bench/readme_bench.cpp)
target_link_libraries(readme_bench PRIVATE qel_test_support)

# The strict JSON reader on one object of many keys, and the reference scan on a long pasted
# list, each beside a reference measured in the same run:
#   cmake --build build --target json_refs_bench && build/json_refs_bench [keys [reference-MiB]]
add_executable(json_refs_bench EXCLUDE_FROM_ALL bench/json_refs_bench.cpp)
target_link_libraries(json_refs_bench PRIVATE qel_hosting)

# The page benchmark's WebKitGTK window (bench/page_bench.mjs --engine webkit runs it), in the
# builds with the desktop shell:
#   cmake --build build --target page_webkit_bench
if(TARGET PkgConfig::WEBKIT)
  add_executable(page_webkit_bench EXCLUDE_FROM_ALL bench/page_webkit.cpp)
  target_link_libraries(page_webkit_bench PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
endif()

# Immediate commands during a burst of task commands that wait on a silent server: answer
# times against the idle reference, threads and requests in flight:
#   cmake --build build --target task_burst_bench && build/task_burst_bench [tasks [repos [s]]]
add_executable(task_burst_bench EXCLUDE_FROM_ALL bench/task_burst_bench.cpp)
target_link_libraries(task_burst_bench PRIVATE qel_test_support)

# Memory during and after nothing-new check runs, with the allocator's own arenas and with the
# program's limit, each size in a process of its own:
#   cmake --build build --target run_memory_bench && build/run_memory_bench [repos ...]
add_executable(run_memory_bench EXCLUDE_FROM_ALL bench/run_memory_bench.cpp)
target_link_libraries(run_memory_bench PRIVATE qel_test_support)
