# Cross build for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu); the tests run under qemu-i386.  The library asks for
# SSE2 arithmetic on this target (lib/CMakeLists.txt); so does everything
# else built here, so that the tests' own doubles (the model's normals and
# centroids) are IEEE doubles too and not the x87 unit's wider ones.
#   cmake -S . -B build-i686 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PELMAP_TARGET_TRIPLE i686-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
