# Declares what runs under the rig: programs, tests, and the samples that they work on.

set(KELOZIPTO_SAMPLES ${PROJECT_BINARY_DIR}/samples)
file(MAKE_DIRECTORY ${KELOZIPTO_SAMPLES} ${KELOZIPTO_SUITE})
add_custom_target(samples)

# kelozipto_add_program(<name> SOURCES <file>... [LIBRARIES <library>...] [NEEDS_DLL]
#                       [CLOUD_SERVER] [TIMEOUT <seconds>] [RUNNER_OPTIONS <option>...])
#
# A program that starts at wmain, and the command `run/<name> [SYSTEM] [ARGUMENT...]` in the build
# folder, which runs it inside a copy of the suite (see scripts/run-in-suite).
function(kelozipto_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg
    "NEEDS_DLL;CLOUD_SERVER" "TIMEOUT" "SOURCES;LIBRARIES;RUNNER_OPTIONS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -municode)
  add_dependencies(${name} standins samples)

  set(options ${arg_RUNNER_OPTIONS})
  if(arg_NEEDS_DLL)
    add_dependencies(${name} suite)
    list(APPEND options --with-dll)
  endif()
  if(arg_CLOUD_SERVER)
    list(APPEND options --cloud-server)
  endif()
  if(arg_TIMEOUT)
    list(APPEND options --timeout ${arg_TIMEOUT})
  endif()
  list(JOIN options " " options)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/run/${name} CONTENT "#!/bin/sh
exec '${PROJECT_SOURCE_DIR}/scripts/run-in-suite' ${options} \\
  '${PROJECT_BINARY_DIR}' '$<TARGET_FILE:${name}>' \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endfunction()

# kelozipto_add_test(<name> SOURCES <file>... [LIBRARIES <library>...] [SYSTEMS <system>...]
#                    [CASES_APART] [NEEDS_DLL] [CLOUD_SERVER] [TIMEOUT <seconds>])
#
# A doctest program, known to CTest as <name>.<system> for each system (win10-64 unless named).
# CASES_APART gives each test case a Windows of its own. The time limit is for one Windows.
function(kelozipto_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg
    "CASES_APART;NEEDS_DLL;CLOUD_SERVER" "TIMEOUT" "SOURCES;LIBRARIES;SYSTEMS")
  set(processors 1)
  set(options RUNNER_OPTIONS --test)
  if(arg_CASES_APART)
    set(processors 3)
    list(APPEND options --cases-apart ${processors})
  endif()
  foreach(flag NEEDS_DLL CLOUD_SERVER)
    if(arg_${flag})
      list(APPEND options ${flag})
    endif()
  endforeach()
  if(arg_TIMEOUT)
    list(APPEND options TIMEOUT ${arg_TIMEOUT})
  endif()
  kelozipto_add_program(${name} ${options}
    SOURCES ${arg_SOURCES} LIBRARIES test_main test_support ${arg_LIBRARIES})
  kelozipto_compile_as_test(${name})

  if(NOT arg_SYSTEMS)
    set(arg_SYSTEMS win10-64)
  endif()
  foreach(system IN LISTS arg_SYSTEMS)
    add_test(NAME ${name}.${system} COMMAND ${PROJECT_BINARY_DIR}/run/${name} ${system})
    # The runner's own limit comes first, since it can clean up; this one is the last resort.
    set_tests_properties(${name}.${system} PROPERTIES PROCESSORS ${processors} TIMEOUT 3600)
  endforeach()
endfunction()

# Test code is not optimised, which would take several times as long as running it.
function(kelozipto_compile_as_test target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-O0;-include;support/printing.h>")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE doctest)
endfunction()

# kelozipto_add_sample(<target> SOURCES <file>... [DLL] [X64] [VERSION <a.b.c.d>]
#                      [LIBRARIES <library>...])
#
# A helper that every run finds as C:\Samples\<target>.exe, or .dll. A 64-bit one is made of
# nothing but its C++ sources, and links the system's libraries only.
function(kelozipto_add_sample target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DLL;X64" "VERSION" "SOURCES;LIBRARIES")
  set(file ${KELOZIPTO_SAMPLES}/${target}.exe)
  if(arg_DLL)
    set(file ${KELOZIPTO_SAMPLES}/${target}.dll)
  endif()

  if(arg_X64)
    kelozipto_add_64_bit_file(${target} ${file} "${arg_VERSION}" ${arg_SOURCES})
  else()
    if(arg_DLL)
      add_library(${target} MODULE ${arg_SOURCES})
    else()
      add_executable(${target} ${arg_SOURCES})
    endif()
    kelozipto_place(${target} ${file} "${arg_VERSION}")
    target_include_directories(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  endif()
  add_dependencies(samples ${target})
endfunction()

# CMake drives one compiler a build, so the 64-bit one is called by hand.
function(kelozipto_add_64_bit_file target file version)
  set(compiler x86_64-w64-mingw32-g++-win32)
  set(objects)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source)
    cmake_path(GET source STEM stem)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-${stem}.obj)
    add_custom_command(OUTPUT ${object} DEPENDS ${source} DEPFILE ${object}.d VERBATIM
      COMMAND ${compiler} -std=c++20 -O1 ${KELOZIPTO_WARNINGS} ${KELOZIPTO_DEFINITIONS}
        -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/tests
        -MMD -MF ${object}.d -c ${source} -o ${object})
    list(APPEND objects ${object})
  endforeach()

  if(version)
    cmake_path(GET file FILENAME name)
    kelozipto_write_version_resource(script ${name} ${version})
    add_custom_command(OUTPUT ${script}.obj DEPENDS ${script} VERBATIM
      COMMAND x86_64-w64-mingw32-windres ${script} -O coff -o ${script}.obj)
    list(APPEND objects ${script}.obj)
  endif()

  set(kind -municode)
  if(file MATCHES "\\.dll$")
    set(kind -shared)
  endif()
  list(TRANSFORM KELOZIPTO_SYSTEM_LIBRARIES PREPEND -l OUTPUT_VARIABLE libraries)
  add_custom_command(OUTPUT ${file} DEPENDS ${objects} VERBATIM
    COMMAND ${compiler} ${kind} -static -Wl,--no-insert-timestamp ${objects} ${libraries} -o ${file})
  add_custom_target(${target} ALL DEPENDS ${file})
endfunction()
