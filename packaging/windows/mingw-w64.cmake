# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (the
# posix thread model, for std::thread). Everything is linked statically, so
# the executables need nothing beyond what Windows has; they are stripped.
#
# VELQUIST_WINDOWS_PREFIXES: where the libraries built for Windows are
# (wxMSW, libpng, GoogleTest, the header-only libraries), searched besides
# the compiler's own tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELQUIST_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELQUIST_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELQUIST_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELQUIST_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELQUIST_MINGW} ${VELQUIST_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELQUIST_WINDOWS_PREFIXES)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s")
# Debian's zlib for MinGW also has an import library, which would make
# wsq2pgm.exe need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# GCC cannot keep Windows' stack aligned to 32 bytes, yet spills AVX
# registers with aligned moves; the assembler turns every aligned vector move
# into an unaligned one, which costs nothing on the processors that have AVX.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
