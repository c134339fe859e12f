# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix thread model (for
# std::thread). Used for Qt itself (scripts/build-qt-mingw) and for bindery (make windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# bindery's own build finds Qt, gumbo and libdeflate in the cache that
# scripts/build-qt-mingw fills; zlib is Debian's (libz-mingw-w64-dev).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BINDERY_MINGW_CACHE)
if(BINDERY_MINGW_CACHE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BINDERY_MINGW_CACHE}/qt ${BINDERY_MINGW_CACHE}/deps)
  list(APPEND CMAKE_PREFIX_PATH ${BINDERY_MINGW_CACHE}/qt)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  set(ENV{PKG_CONFIG_LIBDIR} "${BINDERY_MINGW_CACHE}/deps/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
