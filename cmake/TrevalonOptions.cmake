# Build options shared by every target of the project.

option(TREVALON_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(TREVALON_GUI "Build the wxWidgets application and its tests" ON)
option(TREVALON_BENCH "Build the benchmarks" ON)
set(TREVALON_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build, e.g. address,undefined or thread")

# Installation settings: the defaults an installation starts from. The
# machine-wide configuration file can override each of them in its
# [installation] group, environment variables override both (README).
set(TREVALON_MACHINE_CONFIG "/etc/trevalon.conf" CACHE STRING
    "Machine-wide configuration file (read fallback of the store, installation settings)")
set(TREVALON_SERVICE_URL "https://community.trevalon.com" CACHE STRING
    "Base address of the community web service")
set(TREVALON_DEV_USER "" CACHE STRING "Development-server user name (empty: none)")
set(TREVALON_DEV_PASSWORD "" CACHE STRING
    "Development-server password (empty: none); better set at run time than built in")
mark_as_advanced(TREVALON_DEV_USER TREVALON_DEV_PASSWORD)
set(TREVALON_SUPPORT_ADDRESS "support@trevalon.com" CACHE STRING
    "Support contact address shown to users")
set(TREVALON_FIRMWARE_URL "https://www.trevalon.com/vx-cam/firmware" CACHE STRING
    "The maker's firmware page for the VX-CAM")
set(TREVALON_PACKAGE_FOLDER "/var/cache/apt/archives" CACHE STRING
    "Where the package the studio was installed from is kept (offered to the camera's card)")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Our programs record only the shared libraries they use: the libraries'
# link lines name more (pkg-config and wxWidgets list their own
# dependencies), and each one the loader maps costs start-up time.
add_link_options(LINKER:--as-needed)

if(TREVALON_SANITIZE)
    add_compile_options(-fsanitize=${TREVALON_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${TREVALON_SANITIZE})
    if(TREVALON_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(TREVALON_FUZZ)
    # Coverage instrumentation for everything the fuzzers link.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -g)
    # Undefined behaviour stops the fuzzer like a crash instead of scrolling by.
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warnings are errors for our own code only; system headers are included as
# SYSTEM so their warnings never break the build.
function(trevalon_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # GCC 12 at -O2 and above reports impossible overlaps inside std::string's
    # own copying when strings are joined with + (GCC bug 105329); the warning
    # says nothing about our code there, so it may not fail the build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
