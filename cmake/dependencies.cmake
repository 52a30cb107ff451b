# The third-party libraries, as imported targets: curl, doctest, jsoncpp, mbedtls, pugixml, sqlite
# and zlib. scripts/build-dependencies builds and caches those that Debian has no Windows build of.

file(GLOB recipes ${PROJECT_SOURCE_DIR}/scripts/dependencies/*.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/scripts/build-dependencies ${recipes})
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-dependencies
  OUTPUT_VARIABLE built_dependencies COMMAND_ERROR_IS_FATAL ANY)

function(kelozipto_import name archive)
  string(REGEX MATCH "${name}=([^\n]+)" line "${built_dependencies}")
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${CMAKE_MATCH_1}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_MATCH_1}/include)
endfunction()

kelozipto_import(curl libcurl.a)
kelozipto_import(jsoncpp libjsoncpp.a)
kelozipto_import(mbedtls libmbedcrypto.a)
kelozipto_import(pugixml libpugixml.a)
kelozipto_import(sqlite libsqlite3.a)

# By its full name, or the programs would need zlib1.dll.
find_library(ZLIB_ARCHIVE libz.a REQUIRED)
add_library(zlib STATIC IMPORTED)
set_target_properties(zlib PROPERTIES IMPORTED_LOCATION ${ZLIB_ARCHIVE})

target_compile_definitions(curl INTERFACE CURL_STATICLIB)
target_link_libraries(curl INTERFACE zlib)

# doctest's header lies among the build machine's own, which the cross compiler must not see.
find_file(DOCTEST_HEADER doctest/doctest.h PATHS /usr/include REQUIRED NO_CMAKE_FIND_ROOT_PATH)
configure_file(${DOCTEST_HEADER} doctest/doctest/doctest.h COPYONLY)
add_library(doctest INTERFACE IMPORTED)
target_include_directories(doctest INTERFACE ${PROJECT_BINARY_DIR}/doctest)
target_compile_definitions(doctest INTERFACE
  DOCTEST_CONFIG_NO_MULTITHREADING DOCTEST_CONFIG_SUPER_FAST_ASSERTS DOCTEST_CONFIG_USE_STD_HEADERS)
