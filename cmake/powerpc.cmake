# Cross build for powerpc (32-bit, big-endian) with Debian's powerpc-linux-gnu cross
# compilers; tests run under qemu-user (qemu-ppc) with the target's library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(UNPACK_TARGET_ROOT /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${UNPACK_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${UNPACK_TARGET_ROOT})
