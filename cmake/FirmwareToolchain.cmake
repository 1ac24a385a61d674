# Freestanding x86-64 UEFI images: clang++ emits COFF objects for the
# Microsoft x64 ABI, and lld-link turns them into PE32+ images. CMake only
# compiles here; the images are linked by an explicit lld-link step
# (cmake/DriverImage.cmake), so no Windows SDK or C runtime is involved.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(TOLVEX_FIRMWARE_BUILD ON)
# CMake has no platform file for Generic + Clang, so it would never turn
# CMAKE_<LANG>_COMPILER_TARGET into a flag and the objects would be ELF.
set(CMAKE_CXX_COMPILE_OPTIONS_TARGET "--target=")
set(CMAKE_C_COMPILE_OPTIONS_TARGET "--target=")
