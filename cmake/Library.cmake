# emissor_library(NAME [DEPS ...] [LIBS ...]): one static library per
# subsystem folder, built from every .cpp in it (subfolders included) except
# program entry files named main.cpp or *_main.cpp.
function(emissor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "(/|_)main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} ${scope} ${ARG_DEPS} ${ARG_LIBS})
endfunction()

# emissor_tests(NAME DEPS ...): one GoogleTest executable from every .cpp of a
# tests/<subsystem> folder, registered with CTest. The CTest limit only stops a
# hung test; instrumented code runs several times slower, so its limit is longer.
if(EMISSOR_SANITIZE)
  set(EMISSOR_TEST_TIMEOUT 1200)
else()
  set(EMISSOR_TEST_TIMEOUT 300)
endif()
function(emissor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    EMISSOR_SCHEMA_DIR="${EMISSOR_SCHEMA_DIR}"
    EMISSOR_SCHEMAS_ROOT="${EMISSOR_SCHEMAS_ROOT}"
    EMISSOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${EMISSOR_TEST_TIMEOUT})
endfunction()
