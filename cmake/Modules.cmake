# pethost_module(NAME DIR [PUBLIC deps...]): one static library from every .cpp below DIR.
# A folder with no sources yet becomes an interface library, so later work only adds files.
function(pethost_module name dir)
  cmake_parse_arguments(M "" "" "PUBLIC" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_PUBLIC})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_PUBLIC})
  endif()
endfunction()

# pethost_test(NAME DIR LIBS...): one GoogleTest program from every .cpp below tests/DIR.
function(pethost_test name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} test_support GTest::gmock_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PETHOST_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;PETHOST_SOURCE_DIR=${CMAKE_SOURCE_DIR};PETHOST_BINARY=$<TARGET_FILE:pethost>")
endfunction()
