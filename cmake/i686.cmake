# Cross build for i686 (32-bit, little-endian) with Debian's i686-linux-gnu cross
# compilers; tests run under qemu-user (qemu-i386) with the target's library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(UNPACK_TARGET_ROOT /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${UNPACK_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L ${UNPACK_TARGET_ROOT})
# qemu-i386 (7.2) hangs in the child of a dynamically linked glibc fork(),
# which every child-process test uses; statically linked programs fork
# cleanly, so this target links statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
