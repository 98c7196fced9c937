# The project's mingw-w64 toolchain, with the dependency prefix searched first
# (the prefix comes from PELBO_WIN32_PREFIX, set by build.sh for each library).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64.cmake)
list(PREPEND CMAKE_FIND_ROOT_PATH "$ENV{PELBO_WIN32_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PELBO_WIN32_PREFIX}/lib/pkgconfig")
