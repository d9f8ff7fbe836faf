# Debian's clang 19 for WebAssembly, with wasi-libc and libc++ for wasm32 (the packages
# wasi-libc, libc++-19-dev-wasm32, libc++abi-19-dev-wasm32, libclang-rt-19-dev-wasm32 and
# lld-19). The engine preset builds the browser's engine with it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# When an optimisation option is on the link command, clang's driver runs wasm-opt after
# the link if it finds one on PATH, and the module's bytes then depend on whether binaryen
# happens to be installed. The compile flags, which carry -O, are therefore kept off the
# link; the objects are already optimised, and the link only joins them.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
