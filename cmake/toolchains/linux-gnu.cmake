# What the Debian cross toolchains share; the including file sets
# CMAKE_SYSTEM_PROCESSOR and PELMAP_TARGET_TRIPLE.  The compilers are
# <triple>-gcc and <triple>-g++, the target's libraries live in
# /usr/<triple>, and programs built for the target run under qemu-user, so
# that ctest and gtest_discover_tests work as in a native build.
set(CMAKE_C_COMPILER ${PELMAP_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELMAP_TARGET_TRIPLE}-g++)
set(_pelmap_sysroot /usr/${PELMAP_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${_pelmap_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(_pelmap_qemu qemu-i386)
else()
  set(_pelmap_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(PELMAP_QEMU ${_pelmap_qemu})
if(PELMAP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMAP_QEMU} -L ${_pelmap_sysroot})
endif()

# GoogleTest for the target is built from its source (libgtest-dev ships it);
# the host's libgtest cannot be linked.
set(PELMAP_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "Build GoogleTest from this source instead of finding an installed one")
