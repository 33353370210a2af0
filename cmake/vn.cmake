# vn_package(<name> [DEPS libs...] [TEST_DEPS libs...])
#
# One static library per package directory from every *.cpp that is not a test,
# and one GoogleTest executable from every *_test.cpp beside it, whose tests
# CTest runs one by one (and so in parallel) as <name>.<Suite>.<Test>.
find_package(PkgConfig REQUIRED)
include(GoogleTest)
find_package(Threads REQUIRED)

# Test executables that read the source tree or the build (through
# internal/testing/tree.h) know both from here, so that one runs by hand,
# from any directory, as it runs under CTest: they take vn_test_tree among
# their TEST_DEPS. Only its one file is compiled with the paths, so that the
# compiler cache serves the other test objects to every clone.
add_library(vn_test_tree STATIC ${PROJECT_SOURCE_DIR}/internal/testing/tree/tree.cpp)
target_include_directories(vn_test_tree PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vn_test_tree PRIVATE VN_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VN_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")

# Libraries that have a static archive are linked statically: every shared
# object costs start-up time. fmt has none: its compiled part is built once
# here. (Its header-only mode compiled that part into every file that
# formats, a quarter of a command file's compile time.)
add_library(vn_fmt STATIC ${PROJECT_SOURCE_DIR}/internal/platform/fmt/fmt.cpp)
add_library(vn::fmt ALIAS vn_fmt)
find_library(VN_UTF8PROC_LIB NAMES libutf8proc.a utf8proc REQUIRED)
add_library(vn::utf8proc UNKNOWN IMPORTED GLOBAL)
set_target_properties(vn::utf8proc PROPERTIES IMPORTED_LOCATION ${VN_UTF8PROC_LIB}
  INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC=1)

# The build's optimisation level, which the FAST files of a package built
# for size are given back.
if(VN_SANITIZE)
  set(vn_build_level -O1)
else()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" vn_build_type)
  string(REGEX MATCH "-O[^ ]*" vn_build_level "${CMAKE_CXX_FLAGS_${vn_build_type}} ${CMAKE_CXX_FLAGS}")
  if(NOT vn_build_level)
    set(vn_build_level -O0)
  endif()
endif()

# Precompiled headers: the standard library's and fmt's headers that nearly
# every file of the large packages includes (GoogleTest's too in their
# tests), parsed once per target instead of once per file. Off by default
# and in the sanitized build of CI, which so still compiles every file with
# only the headers it includes itself; scripts/setup turns it on. A file that
# keeps the build's level in a package built for size (FAST) is compiled
# without them: a precompiled header serves only the options it was made
# with. Our own headers are left out: each change of one would rebuild its
# whole target, and they spared little (0.2 to 1 s of a command file's 6 to
# 15 s). (The option is declared
# in CMakeLists.txt, where the compiler cache is set up for it.)
set(VN_PRECOMPILE_MIN_SOURCES 8 CACHE STRING "Sources a target needs for precompiled headers")
set(vn_precompiled <algorithm> <array> <atomic> <bit> <cctype> <cerrno> <charconv> <chrono> <climits> <clocale>
  <cmath> <compare> <concepts> <csignal> <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <ctime>
  <cwchar> <cwctype> <exception> <expected> <functional> <initializer_list> <ios> <iosfwd> <istream> <iterator>
  <limits> <locale> <map> <memory> <mutex> <new> <numbers> <optional> <ostream> <ratio> <set> <shared_mutex>
  <span> <sstream> <stdexcept> <streambuf> <string> <string_view> <system_error> <tuple> <type_traits>
  <typeinfo> <unordered_map> <utility> <variant> <vector> <fmt/format.h>)

# TARGET SOURCES [TEST]: precompiles the common headers for TARGET when it
# has enough SOURCES; TEST adds GoogleTest's.
function(vn_precompile_headers target sources)
  list(LENGTH sources n)
  if(NOT VN_PRECOMPILE_HEADERS OR n LESS VN_PRECOMPILE_MIN_SOURCES)
    return()
  endif()
  set(headers ${vn_precompiled})
  if(ARGN)
    list(APPEND headers <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

#
# RECURSE takes the *.cpp of subdirectories too (a folder per command group).
# WHOLE_ARCHIVE links every object of the library into its users, for files
# that only register themselves and that nothing else names.
# UNITY compiles the library and its tests in batches when VN_UNITY_BUILD is
# on; the files of such a package must not define the same file-local names
# (anonymous namespaces of one batch are one namespace).
# SIZE optimises the library for size: for code that waits on the network,
# a process or a person, and not for the code every start runs. A start
# that finds the executable out of the page cache reads all of it, so its
# size is start-up time. FAST names the folders of such a package (with
# WHOLE_ARCHIVE) that keep the build's level: the ones every start runs;
# without WHOLE_ARCHIVE it names files, the ones a long listing spends its
# time in.
function(vn_package name)
  cmake_parse_arguments(P "RECURSE;WHOLE_ARCHIVE;UNITY;SIZE" "" "DEPS;TEST_DEPS;FAST" ${ARGN})
  if(P_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  # At -Os gcc 12 warns that a std::expected's value may be read
  # uninitialised on paths where it is always set: a false alarm of that
  # check at this level.
  set(small_options -Os $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(VN_SANITIZE)
    # Instrumented, the code built for size takes more than half of the
    # sanitized build's compile time at -Os and 40% less without
    # optimisation; it runs no loop a test waits on.
    set(small_options -O0)
  endif()
  if(P_WHOLE_ARCHIVE)
    # Two object libraries at most: the files at the build's level, and the
    # ones built for size.
    set(objects ${srcs})
    set(small_objects)
    if(P_SIZE)
      set(small_objects ${srcs})
      foreach(dir ${P_FAST})
        list(FILTER small_objects EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
      endforeach()
      list(REMOVE_ITEM objects ${small_objects})
    endif()
    set(targets)
    add_library(${name} INTERFACE)
    # The objects go straight onto the link of every user: no archive to
    # rewrite after each change.
    foreach(part objects small_objects)
      if(NOT ${part})
        continue()
      endif()
      add_library(${name}_${part} OBJECT ${${part}})
      vn_precompile_headers(${name}_${part} "${${part}}")
      target_include_directories(${name}_${part} PUBLIC ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name}_${part} PUBLIC ${P_DEPS})
      # (CMake counts a precompiled header among the objects.)
      target_link_libraries(${name} INTERFACE ${name}_${part}
        $<FILTER:$<TARGET_OBJECTS:${name}_${part}>,EXCLUDE,\\.gch$>)
      list(APPEND targets ${name}_${part})
    endforeach()
    if(small_objects)
      target_compile_options(${name}_small_objects PRIVATE ${small_options})
    endif()
  else()
    set(targets ${name})
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${P_DEPS})
    vn_precompile_headers(${name} "${srcs}")
    if(P_SIZE)
      target_compile_options(${name} PRIVATE ${small_options})
      # A file's own options come after its target's on the command line.
      # (They also keep it out of the batches and the precompiled headers:
      # each is compiled alone.)
      foreach(file ${P_FAST})
        set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${vn_build_level}" SKIP_PRECOMPILE_HEADERS ON)
      endforeach()
    endif()
  endif()
  if(VN_BUILD_TESTS AND tests)
    add_executable(${name}_test ${tests})
    list(APPEND targets ${name}_test)
    target_link_libraries(${name}_test PRIVATE ${name} ${P_TEST_DEPS} GTest::gmock_main)
    # The test files are most of the tests' compile time and little of their
    # run time: they build without optimisation, the code they test is built
    # in its own library at the build's level.
    target_compile_options(${name}_test PRIVATE ${VN_TEST_OPTIMIZE})
    vn_precompile_headers(${name}_test "${tests}" TEST)
    # Listed when CTest starts rather than after every link.
    gtest_discover_tests(${name}_test TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      # One value each: a list would not survive the discovery script.
      PROPERTIES TIMEOUT 600)
  endif()
  if(VN_UNITY_BUILD AND P_UNITY)
    foreach(target ${targets})
      vn_batch_by_folder(${target})
    endforeach()
  endif()
  if(P_UNITY)
    vn_batch_check(${name}_batch_check "${srcs}" "${P_DEPS}" "")
    if(VN_BUILD_TESTS AND tests)
      vn_batch_check(${name}_test_batch_check "${tests}" "${name};${P_TEST_DEPS};GTest::gmock_main" "${VN_TEST_OPTIMIZE}")
    endif()
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/batches.cmake)

# RE2 from its static archive (it needs only the C++ runtime and threads).
find_library(VN_RE2_LIB NAMES libre2.a re2 REQUIRED)
add_library(vn::re2 UNKNOWN IMPORTED GLOBAL)
set_target_properties(vn::re2 PROPERTIES IMPORTED_LOCATION ${VN_RE2_LIB}
  INTERFACE_LINK_LIBRARIES Threads::Threads)

# The jq library of the 1.7 series and the regular-expression library it
# needs, both static: scripts/libjq builds them from Debian's source packages
# once, outside the build tree, and prints where they are. (glibc's maths
# library cannot be linked statically into a dynamic executable: the archive
# holds functions that load it when the engine first calls one.)
if(NOT TARGET vn::jq)
  # Asked at every configure (once built, the script only prints where), so
  # that a new recipe or patch reaches an existing build tree as well.
  # With the build's number of jobs (0: every core).
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VN_JQ_JOBS=${VN_COMPILE_JOBS} ${PROJECT_SOURCE_DIR}/scripts/libjq
    OUTPUT_VARIABLE vn_jq_dir
    RESULT_VARIABLE vn_jq_failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(vn_jq_failed)
    message(FATAL_ERROR "scripts/libjq could not build the jq library")
  endif()
  set(VN_JQ_DIR ${vn_jq_dir} CACHE PATH "Where scripts/libjq put the jq library" FORCE)
  # The Debian revisions built, which the archive decided.
  file(STRINGS ${VN_JQ_DIR}/VERSION vn_jq_versions)
  list(JOIN vn_jq_versions ", " vn_jq_versions)
  message(STATUS "jq library: ${vn_jq_versions} (${VN_JQ_DIR})")
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/libjq.sums vn_jq_patches REGEX "^patch ")
  list(TRANSFORM vn_jq_patches REPLACE "^patch ([^ ]+) .*" "${PROJECT_SOURCE_DIR}/scripts/\\1")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/libjq ${PROJECT_SOURCE_DIR}/scripts/libjq.sums ${vn_jq_patches}
    ${PROJECT_SOURCE_DIR}/scripts/libjq-math.c)
  add_library(vn::onig STATIC IMPORTED GLOBAL)
  set_target_properties(vn::onig PROPERTIES IMPORTED_LOCATION ${VN_JQ_DIR}/lib/libonig.a)
  add_library(vn::jq STATIC IMPORTED GLOBAL)
  # The engine's allocations pass through vn's wrappers, which count each
  # run's memory, and so do its calls of abort, with which it gives up on a
  # program whose evaluation stack outgrows 2 GiB
  # (internal/terminal/output/jq_memory.cpp).
  set(vn_jq_wrapped jv_mem_alloc jv_mem_alloc_unguarded jv_mem_calloc jv_mem_calloc_unguarded jv_mem_strdup
    jv_mem_strdup_unguarded jv_mem_free jv_mem_realloc abort)
  list(TRANSFORM vn_jq_wrapped PREPEND "LINKER:--wrap=")
  # The wrappers' object is linked first, wherever a wrapped call comes from.
  list(APPEND vn_jq_wrapped "LINKER:--undefined=__wrap_abort")
  set_target_properties(vn::jq PROPERTIES IMPORTED_LOCATION ${VN_JQ_DIR}/lib/libjq.a
    INTERFACE_INCLUDE_DIRECTORIES ${VN_JQ_DIR}/include INTERFACE_LINK_LIBRARIES vn::onig
    INTERFACE_LINK_OPTIONS "${vn_jq_wrapped}")
endif()

# yaml-cpp from its static archive.
find_library(VN_YAMLCPP_LIB NAMES libyaml-cpp.a yaml-cpp REQUIRED)
add_library(vn::yamlcpp UNKNOWN IMPORTED GLOBAL)
set_target_properties(vn::yamlcpp PROPERTIES IMPORTED_LOCATION ${VN_YAMLCPP_LIB})

# cmark-gfm and its extensions (tables, strikethrough, task lists, autolinks),
# both static.
if(NOT TARGET vn::cmark_gfm)
  find_library(VN_CMARK_GFM_EXT_LIB NAMES libcmark-gfm-extensions.a cmark-gfm-extensions REQUIRED)
  find_library(VN_CMARK_GFM_LIB NAMES libcmark-gfm.a cmark-gfm REQUIRED)
  add_library(vn::cmark_gfm_core UNKNOWN IMPORTED GLOBAL)
  set_target_properties(vn::cmark_gfm_core PROPERTIES IMPORTED_LOCATION ${VN_CMARK_GFM_LIB}
    INTERFACE_COMPILE_DEFINITIONS "CMARK_GFM_STATIC_DEFINE;CMARK_GFM_EXTENSIONS_STATIC_DEFINE")
  add_library(vn::cmark_gfm UNKNOWN IMPORTED GLOBAL)
  set_target_properties(vn::cmark_gfm PROPERTIES IMPORTED_LOCATION ${VN_CMARK_GFM_EXT_LIB}
    INTERFACE_LINK_LIBRARIES vn::cmark_gfm_core)
endif()

# cpp-httplib as Debian ships it: a compiled library whose header must see the
# same feature macros it was built with (they change the records' layout).
if(NOT TARGET vn::httplib)
  pkg_check_modules(VN_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(vn::httplib ALIAS PkgConfig::VN_HTTPLIB)
endif()

# libsecret is opened at run time with dlopen, so the build uses only its
# headers (for the types) and the dynamic loader.
if(NOT TARGET vn::libsecret_headers)
  pkg_check_modules(VN_LIBSECRET REQUIRED libsecret-1)
  add_library(vn::libsecret_headers INTERFACE IMPORTED GLOBAL)
  set_target_properties(vn::libsecret_headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VN_LIBSECRET_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
endif()
