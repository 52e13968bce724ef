# Common compile settings: warnings on, exact IEEE arithmetic (no contraction into
# fused multiply-add, no fast-math), optional sanitizers.

# GCC leaves float-cast-overflow out of -fsanitize=undefined: without it an
# out-of-range floating-point to integer conversion goes unseen.
set(TARN_SANITIZERS "address,undefined,float-cast-overflow")
add_library(tarn_build_flags INTERFACE)
target_compile_options(tarn_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math
  $<$<BOOL:${TARN_WERROR}>:-Werror>
  # GCC 12 reports -Wrestrict falsely for "text" + std::string at -O2
  # (GCC bug 105329, fixed in GCC 13).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${TARN_SANITIZE}>:-fsanitize=${TARN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer>)
target_link_options(tarn_build_flags INTERFACE
  $<$<BOOL:${TARN_SANITIZE}>:-fsanitize=${TARN_SANITIZERS} -fno-sanitize-recover=all>)
target_include_directories(tarn_build_flags INTERFACE ${CMAKE_SOURCE_DIR})

# tarn_add_library(<name> SOURCES <files> [DEPS <targets>])
# One static library per library folder, so a folder builds with only what it uses.
function(tarn_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  # A folder being written may name a file that is not there yet: leave it out
  # (with a warning) rather than break the whole configuration.
  set(srcs "")
  foreach(s IN LISTS A_SOURCES)
    if(IS_ABSOLUTE ${s})
      set(abs ${s})
    else()
      set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endif()
    if(EXISTS ${abs})
      list(APPEND srcs ${abs})
    else()
      message(WARNING "${name}: source ${s} not found")
    endif()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC tarn_build_flags ${A_DEPS})
endfunction()

# tarn_add_test(<name> SOURCES <files> [DEPS <targets>])
# One GoogleTest executable per test folder; each test runs from the build tree's
# top folder so relative data paths ("data/...") resolve there.
function(tarn_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tarn_build_flags ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TARN_GEOID_DIR="${TARN_GEOID_DIR}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every immediate subfolder of the current folder that holds a CMakeLists.txt.
function(tarn_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Links the project's data files into the build tree's data/ folder, where the
# programs and tests look for them; the geoid files come from TARN_GEOID_DIR
# (the repository's data/ unless another folder is given).
function(tarn_stage_data)
  set(geoid_files egm96.dat corrcoef.dat)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/data)
  file(GLOB project_data ${CMAKE_SOURCE_DIR}/data/*)
  foreach(f IN LISTS project_data)
    get_filename_component(n ${f} NAME)
    if(NOT n IN_LIST geoid_files)
      file(CREATE_LINK ${f} ${CMAKE_BINARY_DIR}/data/${n} SYMBOLIC)
    endif()
  endforeach()
  foreach(n IN LISTS geoid_files)
    if(EXISTS ${TARN_GEOID_DIR}/${n})
      get_filename_component(abs ${TARN_GEOID_DIR}/${n} REALPATH)
      file(CREATE_LINK ${abs} ${CMAKE_BINARY_DIR}/data/${n} SYMBOLIC)
    else()
      file(REMOVE ${CMAKE_BINARY_DIR}/data/${n})
      message(WARNING "Geoid file ${TARN_GEOID_DIR}/${n} not found: runs will warn and report missing undulations")
    endif()
  endforeach()
endfunction()

# tarn_glob_library(<name> DEPS <targets> GLOBS <patterns>)
# A library from the files matching the patterns; nothing when none exists yet.
function(tarn_glob_library name)
  cmake_parse_arguments(A "" "" "DEPS;GLOBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_GLOBS})
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(srcs)
    tarn_add_library(${name} SOURCES ${srcs} DEPS ${A_DEPS})
  endif()
endfunction()

# Every *_test.cpp of the current folder becomes one test executable. A line
#   // test-deps: <target> <target> ...
# in the file names the libraries it links (only those that exist are used);
# without it the file links every library of the project.
function(tarn_add_test_files)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    file(STRINGS ${t} depline REGEX "^// test-deps:" LIMIT_COUNT 1)
    if(depline)
      string(REGEX REPLACE "^// test-deps:[ ]*" "" deps "${depline}")
      separate_arguments(deps)
    else()
      set(deps tarn_utils tarn_pp_all)
    endif()
    set(use "")
    foreach(d IN LISTS deps)
      if(TARGET ${d})
        list(APPEND use ${d})
      endif()
    endforeach()
    tarn_add_test(${prefix}_${stem} SOURCES ${t} DEPS ${use})
  endforeach()
endfunction()
