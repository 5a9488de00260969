# pethost_module(NAME DIR [PUBLIC deps...]): one static library from every .cpp below DIR.
# A folder with no sources yet becomes an interface library, so later work only adds files.
# The headers nearly every file parses (JSON for the component registry, the standard containers),
# precompiled once per target: on a 2-core CI machine parsing them was a large share of the build.
set(PETHOST_PCH_HEADERS <nlohmann/json.hpp> <functional> <map> <memory> <optional> <string> <string_view>
    <unordered_map> <vector>)

# Files kept out of unity batches: their file-local names clash with a neighbour's in one batch.
set(PETHOST_NO_UNITY
  src/engine/core/input.cpp src/engine/ui/layout.cpp src/engine/lua/bind/platform.cpp
  src/update/UpdateManagerTransfer.cpp src/update/MyFileSystem.cpp
  src/resource/bundle/SceneLoader.cpp src/resource/bundle/ObjectBundleData.cpp
  src/resource/bundle/BundleResourceLoader.cpp src/resource/bundle/BundleLoadingQueue.cpp
  src/services/TapAdSdk.cpp src/services/LocalTime.cpp src/ui/localize/LocalizeComponents.cpp
  tests/update/file_system_test.cpp tests/update/update_info_test.cpp tests/update/update_disk_full_test.cpp
  tests/update/update_unzip_test.cpp tests/update/content_inspect_test.cpp tests/update/update_flow_test.cpp
  tests/visuals/gif_playback_test.cpp tests/visuals/gif_decoder_test.cpp tests/visuals/lines_test.cpp
  tests/update/update_flow_crash_slow_test.cpp)
# Source properties belong to the folder that adds the target, so each target's folder sets them.
function(pethost_keep_out_of_unity)
  foreach(f ${PETHOST_NO_UNITY})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

function(pethost_module name dir)
  cmake_parse_arguments(M "" "" "PUBLIC" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  pethost_keep_out_of_unity()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_PUBLIC})
    target_precompile_headers(${name} PRIVATE ${PETHOST_PCH_HEADERS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_PUBLIC})
  endif()
endfunction()

# pethost_test(NAME DIR LIBS...): one GoogleTest program from the .cpp files below tests/DIR.
# Files named *_slow_test.cpp go into NAME_slow, labelled "slow" (run by `make test`, after the rest).
function(pethost_test name dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  pethost_keep_out_of_unity()
  set(fast "")
  set(slow "")
  foreach(f ${all})
    if(f MATCHES "_slow_test\\.cpp$")
      list(APPEND slow ${f})
    else()
      list(APPEND fast ${f})
    endif()
  endforeach()
  foreach(kind fast slow)
    if(NOT ${kind})
      continue()
    endif()
    # The sanitizer runs leave the slow programs out (their test preset excludes them), so the
    # sanitizer build does not compile them.
    if(kind STREQUAL "slow" AND PETHOST_SANITIZE)
      continue()
    endif()
    set(exe ${name})
    set(labels "")
    if(kind STREQUAL "slow")
      set(exe ${name}_slow)
      set(labels slow)
    endif()
    add_executable(${exe} ${${kind}})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${ARGN} test_support GTest::gmock_main)
    target_precompile_headers(${exe} PRIVATE ${PETHOST_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
    target_compile_definitions(${exe} PRIVATE
      PETHOST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PETHOST_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
      PETHOST_BINARY="${CMAKE_BINARY_DIR}/pethost")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
  endforeach()
endfunction()
