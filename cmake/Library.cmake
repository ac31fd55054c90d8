# emissor_library(NAME PUBLICOS h... [DEPS ...] [LIBS ...] [LIBS_INTERNAS ...]):
# one static library per subsystem folder, built from every .cpp in it
# (subfolders included) except program entry files named main.cpp or
# *_main.cpp.
#
# Each library has a public face: only the headers named in PUBLICOS can be
# included by other libraries and programs, as "<folder>/<header>". They are
# published as symbolic links in <build>/publico/<folder>/<folder>; the
# library's own sources (and its tests, see emissor_internos) see the whole
# folder through <build>/interno/<folder>. src/ itself is on no include path,
# so a header that is not published cannot be reached from outside. LIBS are
# the third-party libraries whose headers the public headers need; LIBS_INTERNAS
# are linked but their headers stay inside the library.
#
# Every published header is also compiled alone with nothing but what the
# library publishes (target <NAME>_publicos), so a public header that needs an
# internal one, or a dependency the library does not publish, breaks the build.
function(emissor_library name)
  cmake_parse_arguments(ARG "" "" "PUBLICOS;DEPS;LIBS;LIBS_INTERNAS" ${ARGN})
  get_filename_component(pasta "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "(/|_)main\\.cpp$")
  add_library(${name} STATIC ${srcs})

  set(publico "${CMAKE_BINARY_DIR}/publico/${pasta}")
  file(REMOVE_RECURSE "${publico}")
  file(MAKE_DIRECTORY "${publico}/${pasta}")
  set(verificacoes)
  foreach(h IN LISTS ARG_PUBLICOS)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${h}")
      message(FATAL_ERROR "${name}: cabeçalho público inexistente: ${pasta}/${h}")
    endif()
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${h}" "${publico}/${pasta}/${h}" SYMBOLIC)
    string(MAKE_C_IDENTIFIER "${h}" id)
    set(tu "${CMAKE_BINARY_DIR}/publico-verificacao/${pasta}/${id}.cpp")
    file(CONFIGURE OUTPUT "${tu}" CONTENT "#include \"${pasta}/${h}\"\n")
    list(APPEND verificacoes "${tu}")
  endforeach()

  set(interno "${CMAKE_BINARY_DIR}/interno/${pasta}")
  file(MAKE_DIRECTORY "${interno}")
  if(NOT EXISTS "${interno}/${pasta}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${interno}/${pasta}" SYMBOLIC)
  endif()

  target_include_directories(${name} PUBLIC "${publico}" PRIVATE "${interno}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS} PRIVATE ${ARG_LIBS_INTERNAS})

  if(verificacoes)
    add_library(${name}_publicos OBJECT ${verificacoes})
    target_link_libraries(${name}_publicos PRIVATE ${name})
  endif()
endfunction()

# emissor_internos(TARGET FOLDER...): lets a test or a test tool include every
# header of the named subsystem folders, not only the published ones.
function(emissor_internos alvo)
  foreach(pasta IN LISTS ARGN)
    target_include_directories(${alvo} PRIVATE "${CMAKE_BINARY_DIR}/interno/${pasta}")
  endforeach()
endfunction()

# emissor_tests(NAME DEPS ...): one GoogleTest executable from every .cpp of a
# tests/<subsystem> folder, registered with CTest; it sees the internals of the
# subsystem it tests. The CTest limit only stops a hung test; instrumented code
# runs several times slower, so its limit is longer.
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
  get_filename_component(pasta "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(EXISTS "${CMAKE_SOURCE_DIR}/src/${pasta}")
    emissor_internos(${name} ${pasta})
  endif()
  target_compile_definitions(${name} PRIVATE
    EMISSOR_SCHEMA_DIR="${EMISSOR_SCHEMA_DIR}"
    EMISSOR_SCHEMAS_ROOT="${EMISSOR_SCHEMAS_ROOT}"
    EMISSOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${EMISSOR_TEST_TIMEOUT})
endfunction()
