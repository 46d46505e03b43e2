# Cross build for Linux on 64-bit Arm with Debian's aarch64 cross compiler
# (g++-aarch64-linux-gnu). Its programs run on this machine under qemu-user,
# which the linux-arm64 preset names as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)

find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc REQUIRED)
# The packages strip the program with the cross binutils: the host's strip
# may not know the target's object format.
find_program(CMAKE_STRIP NAMES ${triple}-strip REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
