# Building modules the way the host expects them.
#
# Module code gets everything from the host: no C++ runtime library, no
# exceptions, no RTTI, hidden symbols, each routine in a section of its own.

set(KOR_MODULE_FLAGS -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -fno-exceptions
    -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections)

# A static library of module code, linked into deliverables (and into tests).
function(kor_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${KOR_MODULE_FLAGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A deliverable (or fixture) module: <dir>/<name>.so exporting mcn_main and
# the names given with EXPORTS.
#   kor_module(name SOURCES ... [LIBS ...] [EXPORTS ...] [DIR dir] [DEFINES ...])
function(kor_module name)
  cmake_parse_arguments(M "" "DIR;OUTPUT_NAME" "SOURCES;LIBS;EXPORTS;DEFINES" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${KOR_MODULE_DIR})
  endif()
  if(NOT M_OUTPUT_NAME)
    set(M_OUTPUT_NAME ${name})
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.ver)
  set(globals "mcn_main;")
  foreach(e ${M_EXPORTS})
    string(APPEND globals " ${e};")
  endforeach()
  file(WRITE ${script} "{\n  global: ${globals}\n  local: *;\n};\n")
  add_library(${name} MODULE ${M_SOURCES})
  target_compile_options(${name} PRIVATE ${KOR_MODULE_FLAGS})
  target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  target_link_libraries(${name} PRIVATE ${M_LIBS} kor_frame m)
  target_link_options(${name} PRIVATE -Wl,--undefined=mcn_main -Wl,--version-script=${script} -Wl,-Bsymbolic
                      -Wl,--gc-sections -Wl,-z,defs)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${M_OUTPUT_NAME}
                        LIBRARY_OUTPUT_DIRECTORY ${M_DIR} LINKER_LANGUAGE C
                        LINK_DEPENDS ${script})
  set_property(GLOBAL APPEND PROPERTY KOR_ALL_MODULES ${name})
endfunction()

# A test executable of GoogleTest cases, run by ctest.
function(kor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} korsim_testmain korsim gtest dl pthread)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
                       "KOR_MODULE_DIR=${KOR_MODULE_DIR};KOR_FIXTURE_DIR=${KOR_FIXTURE_DIR}")
endfunction()
