find_package(GTest REQUIRED)
include(GoogleTest)

# A unit test that hangs fails after this long instead of holding the run; the slowest takes a
# few seconds under the sanitizers on a busy machine.
set(QEL_UNIT_TIMEOUT 120)

# Helpers the tests share: temporary folders, loopback servers, fixtures.
file(GLOB_RECURSE QEL_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(qel_test_support STATIC ${QEL_TEST_SUPPORT})
target_include_directories(qel_test_support PUBLIC tests src)
target_link_libraries(qel_test_support PUBLIC qel_commands GTest::gtest GTest::gmock)
target_compile_definitions(qel_test_support PUBLIC
  QEL_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
  QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

file(GLOB QEL_UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*.cpp)
add_executable(qel_unit_tests ${QEL_UNIT_TESTS})
target_link_libraries(qel_unit_tests PRIVATE qel_test_support GTest::gtest_main)
gtest_discover_tests(qel_unit_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS unit TIMEOUT ${QEL_UNIT_TIMEOUT})

file(GLOB QEL_INTEGRATION_TESTS CONFIGURE_DEPENDS tests/integration/*.cpp)
if(QEL_INTEGRATION_TESTS AND NOT QEL_UNIT_ONLY)
  add_executable(qel_integration_tests ${QEL_INTEGRATION_TESTS})
  target_link_libraries(qel_integration_tests PRIVATE qel_test_support GTest::gtest_main)
  gtest_discover_tests(qel_integration_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS integration TIMEOUT 300)
endif()

# The test host: the real engine and dispatcher behind loopback HTTP, serving the page from the
# same asset table as the program, and the page tests that drive it in Chromium (label page).
# Test builds only; nothing of it is installed.
# qel_shell_base is the shell without GTK: the asset table, the page's script interface, the
# configuration and its policy.
# The shell's own unit tests, and its page script interface in Node's script sandbox.
file(GLOB QEL_SHELL_TEST_SOURCES CONFIGURE_DEPENDS tests/shell/*.cpp)
add_executable(qel_shell_tests ${QEL_SHELL_TEST_SOURCES})
target_link_libraries(qel_shell_tests PRIVATE qel_shell_base qel_test_support GTest::gtest_main)
gtest_discover_tests(qel_shell_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS unit TIMEOUT ${QEL_UNIT_TIMEOUT})
find_program(QEL_NODE node)
if(QEL_NODE)
  add_test(NAME page_bridge COMMAND ${QEL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/page_bridge.test.mjs)
  set_tests_properties(page_bridge PROPERTIES LABELS unit TIMEOUT ${QEL_UNIT_TIMEOUT})
  # The page's import check (scripts/check-imports) on folders with and without a circle.
  add_test(NAME check_imports COMMAND ${QEL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/scripts/check_imports.test.mjs)
  set_tests_properties(check_imports PROPERTIES LABELS unit TIMEOUT ${QEL_UNIT_TIMEOUT})
endif()

# scripts/check-includes on small trees of its own, one for each of its verdicts.
add_test(NAME include_check COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/check_includes_test.sh)
set_tests_properties(include_check PROPERTIES LABELS unit TIMEOUT ${QEL_UNIT_TIMEOUT})

if(NOT QEL_UNIT_ONLY)
  file(GLOB QEL_TEST_HOST_SOURCES CONFIGURE_DEPENDS tests/host/*.cpp)
  add_executable(qel_test_host ${QEL_TEST_HOST_SOURCES})
  target_link_libraries(qel_test_host PRIVATE qel_test_support qel_shell_base)
  target_compile_definitions(qel_test_host PRIVATE
    QEL_HOST_TRANSPORT_JS="${CMAKE_SOURCE_DIR}/tests/host/host_transport.js")

  file(GLOB QEL_PAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/page/*.test.mjs)
  if(QEL_NODE AND QEL_PAGE_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/package-lock.json)
    # The packages come from `npm ci` (scripts/install-deps).
    add_test(NAME page_tests COMMAND ${QEL_NODE} --test --test-concurrency=4 ${QEL_PAGE_TESTS}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(page_tests PROPERTIES LABELS page TIMEOUT 300
      ENVIRONMENT "QEL_TEST_HOST=$<TARGET_FILE:qel_test_host>")
  endif()
endif()

# The credential store against a real Secret Service: the keyring tests of the integration
# tests, inside a private D-Bus session with a throwaway, unlocked GNOME keyring.
find_program(QEL_DBUS_RUN_SESSION dbus-run-session)
find_program(QEL_GNOME_KEYRING gnome-keyring-daemon)
if(TARGET qel_integration_tests AND QEL_DBUS_RUN_SESSION AND QEL_GNOME_KEYRING)
  add_test(NAME keyring_tests
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-keyring
      $<TARGET_FILE:qel_integration_tests> --gtest_filter=Keyring*.*)
  set_tests_properties(keyring_tests PROPERTIES LABELS integration TIMEOUT 120
    ENVIRONMENT "QEL_KEYRING_TEST=1")
endif()
