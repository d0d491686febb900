find_package(GTest REQUIRED)
include(GoogleTest)

# Helpers the tests share: temporary folders, loopback servers, fixtures.
file(GLOB_RECURSE QEL_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(qel_test_support STATIC ${QEL_TEST_SUPPORT})
target_include_directories(qel_test_support PUBLIC tests src)
target_link_libraries(qel_test_support PUBLIC qel_core GTest::gtest GTest::gmock)
target_compile_definitions(qel_test_support PUBLIC
  QEL_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
  QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

file(GLOB QEL_UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*.cpp)
add_executable(qel_unit_tests ${QEL_UNIT_TESTS})
target_link_libraries(qel_unit_tests PRIVATE qel_test_support GTest::gtest_main)
gtest_discover_tests(qel_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

file(GLOB QEL_INTEGRATION_TESTS CONFIGURE_DEPENDS tests/integration/*.cpp)
if(QEL_INTEGRATION_TESTS AND NOT QEL_UNIT_ONLY)
  add_executable(qel_integration_tests ${QEL_INTEGRATION_TESTS})
  target_link_libraries(qel_integration_tests PRIVATE qel_test_support GTest::gtest_main)
  gtest_discover_tests(qel_integration_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS integration TIMEOUT 300)
endif()
