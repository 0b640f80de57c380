# Helpers that give every deliverable the same shape: an object library with the
# code (so tests reach internals), the module built from it, one test program,
# one benchmark program and any number of fuzz targets.

# inkhost_library(NAME SOURCES ... [LINKS ...] [OUTPUT_NAME name])
# Builds NAME as a shared module with hidden visibility; NAME_objects holds the
# compiled sources for the tests.
function(inkhost_library name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LINKS" ${ARGN})
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  # Export tables name functions by their plain names: a using-directive of
  # another file in the same batch could make such a name ambiguous.
  set(export_tables ${ARG_SOURCES})
  list(FILTER export_tables INCLUDE REGEX "_exports\\.cpp$")
  if(export_tables)
    set_source_files_properties(${export_tables} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name}_objects PUBLIC platform ${ARG_LINKS})
  target_include_directories(${name}_objects PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PRIVATE platform ${ARG_LINKS})
  set(output ${name})
  if(ARG_OUTPUT_NAME)
    set(output ${ARG_OUTPUT_NAME})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${output}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${INKHOST_MODULE_DIR})
  if(INKHOST_NO_UNDEFINED)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# inkhost_program(NAME SOURCES ... [LINKS ...])
# A program of the system; it exports its own table to the modules it loads.
function(inkhost_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE platform ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES
    ENABLE_EXPORTS ON RUNTIME_OUTPUT_DIRECTORY ${INKHOST_MODULE_DIR})
endfunction()

# inkhost_tests(LABEL SOURCES ... [LINKS ...] [DEPENDS targets...])
# One GoogleTest program LABEL_test; every case carries the CTest label LABEL.
function(inkhost_tests label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;DEPENDS" ${ARGN})
  if(INKHOST_FUZZ)
    return()
  endif()
  add_executable(${label}_test ${ARG_SOURCES})
  target_compile_options(${label}_test PRIVATE ${INKHOST_TEST_CODE_OPTIONS})
  target_link_libraries(${label}_test PRIVATE platform platform_testing ${ARG_LINKS}
    GTest::gtest GTest::gmock Threads::Threads)
  # Test sources share the test framework's heavy headers: batches of 16 took
  # a quarter less compile time than batches of 8.
  set_target_properties(${label}_test PROPERTIES ENABLE_EXPORTS ON UNITY_BUILD_BATCH_SIZE 16)
  if(ARG_DEPENDS)
    add_dependencies(${label}_test ${ARG_DEPENDS})
  endif()
  # One ctest test per suite (cmake/gtest_suites.cmake), listed when ctest
  # runs. Programs are found beside the modules folder (build/<preset>/bin).
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${label}_test_suites.cmake)
  file(GENERATE OUTPUT ${suites_file} CONTENT
    "include(\"${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake\")\ninkhost_add_test_suites(\"$<TARGET_FILE:${label}_test>\" ${label} \"${INKHOST_MODULE_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()

# inkhost_bench(NAME SOURCES ... [ALONE ...] [LINKS ...] [DEPENDS targets...]):
# a Google Benchmark program, run by hand; DEPENDS names the modules and
# programs it loads or starts at run time, so that building the program alone
# builds them. Its sources are compiled in batches but for those also named
# ALONE, which build their pictures under file-local names another source uses.
# The benchmarks are built by the target inkhost_benchmarks, not by the default
# target: scripts/test builds them while the tests run.
function(inkhost_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE;LINKS;DEPENDS" ${ARGN})
  if(NOT INKHOST_BENCH)
    return()
  endif()
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  add_executable(${name}_bench EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(inkhost_benchmarks ${name}_bench)
  target_compile_options(${name}_bench PRIVATE -g1)
  target_link_libraries(${name}_bench PRIVATE platform ${ARG_LINKS} benchmark_run benchmark::benchmark Threads::Threads)
  set_target_properties(${name}_bench PROPERTIES ENABLE_EXPORTS ON)
  if(ARG_DEPENDS)
    add_dependencies(${name}_bench ${ARG_DEPENDS})
  endif()
endfunction()

# inkhost_fuzz(NAME LABEL SOURCES ... [LINKS ...] [LOADS modules...]): a
# libFuzzer target that ctest runs for INKHOST_FUZZ_SECONDS, labelled LABEL and
# fuzz. LOADS names the modules it loads at run time, so that building the
# fuzz targets alone (target inkhost_fuzz_targets) builds them too.
function(inkhost_fuzz name label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LOADS" ${ARGN})
  if(NOT INKHOST_FUZZ AND NOT INKHOST_FUZZ_TARGETS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE platform ${ARG_LINKS})
  if(ARG_LOADS)
    add_dependencies(${name} ${ARG_LOADS})
  endif()
  add_dependencies(inkhost_fuzz_targets ${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_seeds)
  # Each run gets a temporary machine root and HOME, as the tests do.
  set(runner ${CMAKE_SOURCE_DIR}/cmake/run_in_temporary_root.sh)
  if(EXISTS ${seeds})
    add_test(NAME ${name} COMMAND ${runner} $<TARGET_FILE:${name}> -max_total_time=${INKHOST_FUZZ_SECONDS} -rss_limit_mb=2048 ${corpus} ${seeds})
  else()
    add_test(NAME ${name} COMMAND ${runner} $<TARGET_FILE:${name}> -max_total_time=${INKHOST_FUZZ_SECONDS} -rss_limit_mb=2048 ${corpus})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${label};fuzz")
endfunction()

# inkhost_resources(TARGET SCRIPT): compiles the resource script SCRIPT
# (tools/rescomp/resource_script.h) into TARGET's resource table; one script
# per target. Files the script names are dependencies of the build.
function(inkhost_resources target script)
  get_filename_component(script_path ${script} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND rescomp ${script_path} ${output} --depfile ${output}.d
    DEPENDS rescomp ${script_path}
    DEPFILE ${output}.d
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# inkhost_resource_library(NAME SCRIPT [OUTPUT_NAME name]): a module that
# holds resources only, built as "<name>.so" beside the other modules.
function(inkhost_resource_library name script)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "" ${ARGN})
  add_library(${name} SHARED)
  inkhost_resources(${name} ${script})
  set(output ${name})
  if(ARG_OUTPUT_NAME)
    set(output ${ARG_OUTPUT_NAME})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${output} LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY ${INKHOST_MODULE_DIR})
endfunction()

# inkhost_checks(NAME LINKS libs... [DEPENDS targets...] [BENCH_LINKS libs...]
#                [BENCH_ALONE sources...])
# The usual companions of a deliverable folder: tests/*.cpp as NAME_test,
# bench/*.cpp as NAME_bench and each fuzz/*_fuzz.cpp as NAME_<file>, all
# linked with LINKS (typically NAME_objects). DEPENDS names what the tests and
# the benchmarks load or start at run time; BENCH_ALONE, the benchmark sources
# compiled on their own (inkhost_bench's ALONE).
function(inkhost_checks name)
  cmake_parse_arguments(ARG "" "" "LINKS;DEPENDS;BENCH_LINKS;BENCH_ALONE" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    inkhost_tests(${name} SOURCES ${test_sources} LINKS ${ARG_LINKS} DEPENDS ${ARG_DEPENDS})
  endif()
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources)
    inkhost_bench(${name} SOURCES ${bench_sources} ALONE ${ARG_BENCH_ALONE} LINKS ${ARG_LINKS} ${ARG_BENCH_LINKS}
                  DEPENDS ${ARG_DEPENDS})
  endif()
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(source ${fuzz_sources})
    get_filename_component(fuzz_name ${source} NAME_WE)
    inkhost_fuzz(${name}_${fuzz_name} ${name} SOURCES ${source} LINKS ${ARG_LINKS})
  endforeach()
endfunction()
