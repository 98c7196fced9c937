# The Windows build's program folder in the build tree: the DLLs of the
# prefix and the GCC runtime, and Tcl's and Tk's script libraries in lib/,
# copied beside the programs in bin/ so that they run under Wine as they do
# from the release zip.
set(PELBO_WIN32_RUNTIME_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
add_custom_target(pelbo_win32_runtime ALL
  COMMAND ${CMAKE_COMMAND}
    -DPREFIX=${PELBO_WIN32_PREFIX}
    "-DRUNTIME_DIRS=${PELBO_GCC_RUNTIME_DIR};/usr/x86_64-w64-mingw32/lib"
    "-DRUNTIME_DLLS=${PELBO_WIN32_RUNTIME_DLLS}"
    -DDEST=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    -P ${PROJECT_SOURCE_DIR}/cmake/copy_win32_runtime.cmake
  COMMENT "Copying the Windows DLLs and the Tcl/Tk script libraries into bin/"
  VERBATIM)
file(WRITE ${CMAKE_BINARY_DIR}/dist-version.txt "${PROJECT_VERSION}\n")
