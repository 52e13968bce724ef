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
# One static library per library folder, so a folder builds with only what it
# uses. The sources are listed explicitly; a missing one fails the configure step.
function(tarn_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC tarn_build_flags ${A_DEPS})
endfunction()

# tarn_add_test(<name> SOURCES <files> [DEPS <targets>] [PROGRAMS <targets>])
# One GoogleTest executable; each test runs from the build tree's top folder so
# relative data paths ("data/...") resolve there. PROGRAMS names the programs
# the tests start, built before them.
function(tarn_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_PROGRAMS)
    add_dependencies(${name} ${A_PROGRAMS})
  endif()
  target_link_libraries(${name} PRIVATE tarn_build_flags ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TARN_GEOID_DIR="${TARN_GEOID_DIR}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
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
