# Cross toolchain: Debian's clang for wasm32-wasi, with Debian's wasi-libc and wasm32 libc++
# (wasi-libc, libc++-16-dev-wasm32, libc++abi-16-dev-wasm32, libclang-rt-16-dev-wasm32).
# CMake 3.25 has no WASI platform of its own; a generic system with these settings is enough.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Nothing can run here: checks build a library, never a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The driver's default search ends in the machine's own /usr/include, where the host's headers
# would answer for any the target lacks: only the wasm32 ones are searched.
set(_wasi_include "-nostdlibinc -isystem /usr/include/wasm32-wasi")
set(CMAKE_C_FLAGS_INIT "${_wasi_include}")
# The module cannot throw to anyone: no exceptions, no run-time type information.
set(CMAKE_CXX_FLAGS_INIT
    "-isystem /usr/include/wasm32-wasi/c++/v1 ${_wasi_include} -fno-exceptions -fno-rtti")
# The link gets the compile flags too; the driver's note that it does not use the first is noise.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
