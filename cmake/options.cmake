# How everything in the project is compiled and linked.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# Windows records are started as `{sizeof(record)}` and table rows leave their last fields out,
# hence no warning of missing initialisers.
set(KELOZIPTO_WARNINGS
  -Wall -Wextra -Wshadow -Wcast-align -Wduplicated-cond -Wimplicit-fallthrough -Wlogical-op
  -Woverloaded-virtual -Wsuggest-override -Wvla -Wno-missing-field-initializers -Werror)

# GCC 12 raises these falsely, inside std::wstring and std::optional, once it has inlined them.
list(APPEND KELOZIPTO_WARNINGS
  -Wno-array-bounds -Wno-maybe-uninitialized -Wno-restrict -Wno-stringop-overread)

# The headers declare what Windows 10 has; tests/built_file sees to it that only what Windows XP
# has is imported. PSAPI_VERSION keeps the psapi.dll names, which later moved to kernel32.dll.
set(KELOZIPTO_DEFINITIONS
  -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 -DPSAPI_VERSION=1)

# Hosts and Windows itself call in with a stack that is only 4-byte aligned.
set(compile_options
  ${KELOZIPTO_WARNINGS} -finput-charset=UTF-8 -mincoming-stack-boundary=2 -ffunction-sections)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${compile_options}>")
add_definitions(${KELOZIPTO_DEFINITIONS})
include_directories(${PROJECT_SOURCE_DIR}/include)

# While developing, an index out of range or an empty optional stops the program on the spot.
add_compile_definitions($<$<CONFIG:Development>:_GLIBCXX_ASSERTIONS>)

add_link_options(-static LINKER:--gc-sections,--dynamicbase,--nxcompat,--no-insert-timestamp)

# Only what is called gets imported, so every target may see them all.
set(KELOZIPTO_SYSTEM_LIBRARIES
  advapi32 comctl32 crypt32 gdi32 gdiplus iphlpapi netapi32 ole32 oleaut32 pdh powrprof psapi
  rasapi32 rpcrt4 setupapi shell32 shlwapi user32 userenv uuid version wbemuuid wininet winmm
  wintrust ws2_32 wtsapi32 kernel32)
list(JOIN KELOZIPTO_SYSTEM_LIBRARIES " -l" system_libraries)
set(CMAKE_CXX_STANDARD_LIBRARIES "-l${system_libraries}")

# With relative paths, all checkouts on a machine share their results. A precompiled header would
# save a fifth of a compilation, but differs from build to build and so would spoil that.
find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_DEPEND=1 CCACHE_INODECACHE=1 ${CCACHE})
endif()
