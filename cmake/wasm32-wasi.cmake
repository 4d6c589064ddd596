# Compiles the conversion rule to WebAssembly for the web page, with Debian's
# clang, lld, wasi-libc and libc++ for wasm32. The module has no entry of its
# own: the page calls the functions it exports.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The rule throws nothing, and a module without exception support is smaller.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles -Wl,--no-entry -Wl,--strip-all")
# A program cannot be linked before the page's own flags say there is no entry.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
