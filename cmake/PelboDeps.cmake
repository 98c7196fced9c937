# The libraries the agent links against, in one target `pelbo_deps`.
if(PELBO_CROSS_WIN32)
  include(PelboDepsWin32)
  return()
endif()

# The native build: Debian's packages (scripts/setup-deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(TCL REQUIRED)
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)

# Everything the agent links against, in one place.
add_library(pelbo_deps INTERFACE)
target_include_directories(pelbo_deps INTERFACE ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
target_compile_definitions(pelbo_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(pelbo_deps INTERFACE
  Boost::boost OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
  ICU::uc ICU::i18n ICU::data
  ${TK_LIBRARY} ${TCL_LIBRARY}
  X11::X11 X11::Xtst X11::Xext X11::Xrender PNG::PNG JPEG::JPEG
  PkgConfig::PCRE2 PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::LIBZIP PkgConfig::PUGIXML
  PkgConfig::POPPLER_CPP PkgConfig::PORTAUDIO PkgConfig::SDL2_MIXER
  Threads::Threads ${CMAKE_DL_LIBS})
