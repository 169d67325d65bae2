# Cross build for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu); the tests run under qemu-i386.  The library asks for
# SSE2 arithmetic on this target (lib/CMakeLists.txt).
#   cmake -S . -B build-i686 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PELMAP_TARGET_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
