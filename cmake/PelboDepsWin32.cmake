# The Windows build: the libraries cross-built into one prefix by
# `scripts/setup-deps --win32` (headers, import libraries, DLLs and
# pkg-config files), found through pkg-config restricted to that prefix.
set(PELBO_WIN32_PREFIX "" CACHE PATH "The prefix of the cross-built Windows libraries")
if(NOT PELBO_WIN32_PREFIX OR NOT EXISTS "${PELBO_WIN32_PREFIX}/include")
  message(FATAL_ERROR "PELBO_WIN32_PREFIX must name the prefix of the Windows libraries "
    "(scripts/setup-deps --win32 builds it); got '${PELBO_WIN32_PREFIX}'.")
endif()
get_filename_component(prefix_real "${PELBO_WIN32_PREFIX}" REALPATH)
list(APPEND CMAKE_FIND_ROOT_PATH "${PELBO_WIN32_PREFIX}" "${prefix_real}")
list(APPEND CMAKE_PREFIX_PATH "${PELBO_WIN32_PREFIX}")

find_package(Threads REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} "${PELBO_WIN32_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
find_package(PkgConfig REQUIRED)

# Header-only libraries (Boost, nlohmann-json) from the prefix's folder that
# holds only them.
foreach(header boost/version.hpp nlohmann/json.hpp)
  if(NOT EXISTS "${PELBO_WIN32_PREFIX}/headers/${header}")
    message(FATAL_ERROR "${header} is missing from ${PELBO_WIN32_PREFIX}/headers.")
  endif()
endforeach()
add_library(pelbo_win32_headers INTERFACE)
target_include_directories(pelbo_win32_headers SYSTEM INTERFACE
  "${PELBO_WIN32_PREFIX}/headers" "${PELBO_WIN32_PREFIX}/include")
add_library(nlohmann_json::nlohmann_json ALIAS pelbo_win32_headers)
add_library(Boost::boost ALIAS pelbo_win32_headers)

pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libssl libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)

# SDL2's pkg-config file turns `main` into `SDL_main` and makes a windowed
# program; the agent keeps its own entry point, so only the libraries count.
find_path(PELBO_SDL2_INCLUDE SDL.h PATHS "${PELBO_WIN32_PREFIX}/include/SDL2" NO_DEFAULT_PATH REQUIRED)
find_library(PELBO_SDL2_LIBRARY SDL2 PATHS "${PELBO_WIN32_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(PELBO_SDL2_MIXER_LIBRARY SDL2_mixer PATHS "${PELBO_WIN32_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(pelbo_sdl2_mixer INTERFACE)
target_include_directories(pelbo_sdl2_mixer SYSTEM INTERFACE "${PELBO_SDL2_INCLUDE}")
target_compile_definitions(pelbo_sdl2_mixer INTERFACE SDL_MAIN_HANDLED)
target_link_libraries(pelbo_sdl2_mixer INTERFACE "${PELBO_SDL2_MIXER_LIBRARY}" "${PELBO_SDL2_LIBRARY}")

# Tcl/Tk's Windows port installs tcl86/tk86 with their headers in include/.
find_library(TCL_LIBRARY NAMES tcl86t tcl86 PATHS "${PELBO_WIN32_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(TK_LIBRARY NAMES tk86t tk86 PATHS "${PELBO_WIN32_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
find_path(TCL_INCLUDE_PATH tcl.h PATHS "${PELBO_WIN32_PREFIX}/include" NO_DEFAULT_PATH REQUIRED)
find_path(TK_INCLUDE_PATH tk.h PATHS "${PELBO_WIN32_PREFIX}/include" NO_DEFAULT_PATH REQUIRED)

add_library(pelbo_deps INTERFACE)
target_include_directories(pelbo_deps SYSTEM INTERFACE ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
target_compile_definitions(pelbo_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(pelbo_deps INTERFACE
  pelbo_win32_headers PkgConfig::OPENSSL PkgConfig::CURL PkgConfig::ICU
  ${TK_LIBRARY} ${TCL_LIBRARY}
  PkgConfig::PNG PkgConfig::JPEG PkgConfig::PCRE2 PkgConfig::CAIRO PkgConfig::FREETYPE
  PkgConfig::LIBZIP PkgConfig::PUGIXML PkgConfig::POPPLER_CPP PkgConfig::PORTAUDIO pelbo_sdl2_mixer
  Threads::Threads ws2_32 mswsock crypt32 bcrypt)

# The DLLs the Windows programs load: the prefix's and the GCC runtime's.
# They are copied beside the programs so that Wine (and Windows) finds them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE PELBO_LIBSTDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(PELBO_GCC_RUNTIME_DIR "${PELBO_LIBSTDCXX_DLL}" DIRECTORY)
set(PELBO_WIN32_DLL_DIRS "${PELBO_WIN32_PREFIX}/bin" "${PELBO_GCC_RUNTIME_DIR}" /usr/x86_64-w64-mingw32/lib)
