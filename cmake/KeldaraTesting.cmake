# keldara_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable beside the code it tests; each TEST becomes its own CTest case.
if(KELDARA_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(keldara_add_test name)
  if(NOT KELDARA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} keldara_testing GTest::gtest GTest::gtest_main GTest::gmock)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # The tests name things "k" + std::to_string(i); GCC 12 takes the string that operator+
    # inserts into for overlapping itself at -O2 and above (its bug 105651) and warns.
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  # One value per property: this CMake hands the properties on as a flat list, so a list value
  # (two variables in ENVIRONMENT) would lose all but its first element. The window's tests
  # run on the offscreen platform; the sanitizers' leak check passes over what the libraries
  # under Qt keep to the end on purpose (tests/lsan.supp).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen" TIMEOUT 300)
endfunction()
