# Declares the library's layers and the files of the staged suite.

set(KELOZIPTO_SUITE ${PROJECT_BINARY_DIR}/suite)
add_custom_target(standins)
add_custom_target(suite)
add_dependencies(suite standins)

# Adds each folder that matches one of the patterns and has a CMakeLists.txt.
function(kelozipto_add_folders)
  list(TRANSFORM ARGN APPEND /CMakeLists.txt OUTPUT_VARIABLE patterns)
  file(GLOB lists CONFIGURE_DEPENDS ${patterns})
  foreach(list IN LISTS lists)
    cmake_path(GET list PARENT_PATH folder)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# kelozipto_add_layer(<folder> <library>...)
#
# Makes kelozipto_<folder> of all sources in the folder. Its include path holds one link, to that
# folder, so a layer can include nothing but itself and the libraries named.
function(kelozipto_add_layer layer)
  set(view ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${layer} ${view}/${layer} SYMBOLIC)

  file(GLOB sources CONFIGURE_DEPENDS ${layer}/*.cpp)
  add_library(kelozipto_${layer} STATIC ${sources} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(kelozipto_${layer} PUBLIC ${view})
  target_link_libraries(kelozipto_${layer} PUBLIC ${ARGN})
endfunction()

# Writes the version resource of the file called <name>, and puts its path into <result>.
function(kelozipto_write_version_resource result name version)
  cmake_path(GET name STEM LAST_ONLY stem)
  string(REPLACE . , numbers ${version})
  set(type VFT_DLL)
  if(name MATCHES "\\.exe$")
    set(type VFT_APP)
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}-${version}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${script} @ONLY)
  set(${result} ${script} PARENT_SCOPE)
endfunction()

# Has <target> built as <file>, with a version resource unless <version> is empty. A program starts
# at wmain or wWinMain. A library exports only what it declares, and without decoration.
function(kelozipto_place target file version)
  cmake_path(GET file PARENT_PATH folder)
  cmake_path(GET file FILENAME name)
  cmake_path(GET file STEM LAST_ONLY stem)
  cmake_path(GET file EXTENSION LAST_ONLY extension)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${extension} LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${folder} LIBRARY_OUTPUT_DIRECTORY ${folder})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL EXECUTABLE)
    target_link_options(${target} PRIVATE -municode)
  else()
    target_link_options(${target} PRIVATE
      LINKER:--kill-at,--enable-stdcall-fixup,--exclude-all-symbols,--disable-auto-image-base)
  endif()

  if(version)
    kelozipto_write_version_resource(script ${name} ${version})
    target_sources(${target} PRIVATE ${script})
  endif()
endfunction()

# kelozipto_add_standin(<target> AT <path under the suite root> [SOURCES <file>...] [DEF <file>]
#                       [VERSION <a.b.c.d>] [LIBRARIES <library>...])
#
# A path that ends in .exe gives a program, any other a library. Without sources the file holds
# just its version resource.
function(kelozipto_add_standin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "AT;DEF;VERSION" "SOURCES;LIBRARIES")
  if(arg_SOURCES AND arg_AT MATCHES "\\.exe$")
    add_executable(${target} ${arg_SOURCES})
  else()
    add_library(${target} MODULE ${arg_SOURCES} ${arg_DEF})
  endif()
  kelozipto_place(${target} ${KELOZIPTO_SUITE}/${arg_AT} "${arg_VERSION}")
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/standins)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  add_dependencies(standins ${target})
endfunction()
