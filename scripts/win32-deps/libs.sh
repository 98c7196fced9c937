# shellcheck shell=bash
# One function per library of the Windows prefix. Each runs in a subshell of
# its own with its output in the library's log; PREFIX, WORK, JOBS and HOST
# come from build.sh. Sourced by build.sh.

CROSS_CC=$HOST-gcc-posix
CROSS_CXX=$HOST-g++-posix

# The environment of an autotools cross build. Only the prefix's pkg-config
# folder is searched, so nothing of the build machine's own libraries leaks in.
cross_env() {
  export CC=$CROSS_CC CXX=$CROSS_CXX AR=$HOST-ar RANLIB=$HOST-ranlib NM=$HOST-nm
  export STRIP=$HOST-strip WINDRES=$HOST-windres RC=$HOST-windres DLLTOOL=$HOST-dlltool
  export CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
  export CFLAGS="-O2" CXXFLAGS="-O2"
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  unset PKG_CONFIG_SYSROOT_DIR
}

# Configures, builds and installs a CMake project: cmake_project SRC NAME ARGS...
cmake_project() {
  local src=$1 name=$2
  shift 2
  local bdir="$WORK/build/$name/out"
  rm -rf "$bdir"
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  cmake -S "$src" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$HERE/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=ON \
    "$@"
  cmake --build "$bdir" -j "$JOBS"
  cmake --install "$bdir"
}

# A pkg-config file written by hand: write_pc NAME VERSION CFLAGS LIBS [REQUIRES].
write_pc() {
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Windows
Version: $2
Requires: ${5:-}
Cflags: $3
Libs: $4
EOF
}

# Boost (Asio, Beast) and nlohmann-json are header-only: a folder holding
# just those two trees from Debian's headers, so that adding it to the
# include path brings nothing else of the build machine's /usr/include.
build_headers() {
  mkdir -p "$PREFIX/headers"
  ln -sfn /usr/include/boost "$PREFIX/headers/boost"
  ln -sfn /usr/include/nlohmann "$PREFIX/headers/nlohmann"
  test -f "$PREFIX/headers/boost/beast.hpp"
  test -f "$PREFIX/headers/nlohmann/json.hpp"
}

# Debian builds zlib for mingw-w64 itself: its headers, import library and
# DLL are copied in, with a pkg-config file for this prefix.
build_zlib() {
  local sys=/usr/$HOST version
  cp "$sys/include/zlib.h" "$sys/include/zconf.h" "$PREFIX/include/"
  cp "$sys/lib/libz.dll.a" "$PREFIX/lib/"
  cp "$sys/lib/zlib1.dll" "$PREFIX/bin/"
  version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev | sed 's/[+-].*//')
  write_pc zlib "$version" "-I\${includedir}" "-L\${libdir} -lz"
}

build_openssl() {
  local src
  src=$(fresh_source openssl openssl)
  cd "$src"
  # Configure adds the cross prefix to AR, RC and the rest itself: with those
  # in the environment it would add it twice, so it runs in a clean one.
  # The folders built into the DLLs, where OpenSSL reads openssl.cnf and
  # loads engines and providers from, are Windows ones that only an
  # administrator can write: a folder any user may create (C:\var\..., from
  # this prefix's path) would let one plant a configuration that loads code
  # into the program. The files themselves still install into the prefix.
  local win_dirs=(OPENSSLDIR="C:/Program Files/Common Files/SSL"
                  ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3"
                  MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules")
  env -i PATH="$PATH" HOME="$HOME" \
    ./Configure mingw64 --cross-compile-prefix=$HOST- CC=gcc-posix CXX=g++-posix \
      shared no-tests --prefix="$PREFIX" --libdir=lib --openssldir="$PREFIX/ssl"
  env -i PATH="$PATH" HOME="$HOME" make -j "$JOBS" "${win_dirs[@]}" build_sw
  env -i PATH="$PATH" HOME="$HOME" make install_sw
  strings libcrypto-3-x64.dll | grep -F 'OPENSSLDIR: "C:/Program Files/Common Files/SSL"' >/dev/null
}

build_curl() {
  local src
  src=$(fresh_source curl curl)
  cd "$src"
  # Debian's last two patches rename the library for its GnuTLS and NSS
  # flavours; taken back, the tree is plain curl with the OpenSSL backend.
  patch -R -p1 <debian/patches/99_nss.patch
  patch -R -p1 <debian/patches/90_gnutls.patch
  autoreconf -fi
  cross_env
  # No CA bundle is built in: the program brings the Windows trust store.
  ./configure --host=$HOST --prefix="$PREFIX" --enable-shared --disable-static \
    --with-openssl="$PREFIX" --without-ca-bundle --without-ca-path --without-ca-fallback \
    --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
    --without-nghttp2 --without-libssh2 --without-librtmp --without-libgsasl \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
    --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-ftp --disable-file --disable-manual
  make -j "$JOBS" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA install-binSCRIPTS
  grep -q 'HTTPS' <(sed -n '/^supported_protocols/p' "$PREFIX/lib/pkgconfig/libcurl.pc")
}

build_pcre2() {
  local src
  src=$(fresh_source pcre2 pcre2)
  cmake_project "$src" pcre2 \
    -DBUILD_STATIC_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=ON \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF
}

# Debian's ICU source carries ICU's data as one prebuilt archive (the data
# build tool's filters need the data's sources, which it lacks). ICU's own
# package tool takes out of that archive every item that icu-data.txt does
# not name, so the data DLL that the cross build packs from it holds only
# those; it fails when one of them is not in the archive.
subset_icu_data() {
  local archive=$1 native=$2 dir="$WORK/build/icu"
  local icupkg=(env LD_LIBRARY_PATH="$native/lib" "$native/bin/icupkg")
  sed -e 's/#.*//' "$HERE/icu-data.txt" | awk 'NF { print $1 }' | LC_ALL=C sort >"$dir/keep.txt"
  "${icupkg[@]}" -l "$archive" -o "$dir/items.txt"
  grep -vxF -f "$dir/keep.txt" "$dir/items.txt" >"$dir/remove.txt"
  # The same file name: the archive's table names each item after it.
  mkdir -p "$dir/subset"
  "${icupkg[@]}" -r "$dir/remove.txt" "$archive" "$dir/subset/${archive##*/}"
  "${icupkg[@]}" -l "$dir/subset/${archive##*/}" | LC_ALL=C sort | diff - "$dir/keep.txt" >&2
  mv "$dir/subset/${archive##*/}" "$archive"
  echo "    ICU data: $(wc -l <"$dir/keep.txt") of $(wc -l <"$dir/items.txt") items, $(stat -c %s "$archive") bytes"
}

# ICU's cross build runs tools (the data packager among them) that must be
# built for this machine first, from the same source, in a clean environment.
build_icu() {
  local src native
  src=$(fresh_source icu icu)
  native="$WORK/build/icu/native"
  mkdir -p "$native"
  (cd "$native" && env -i PATH="$PATH" HOME="$HOME" "$src/source/configure" \
     --disable-tests --disable-samples --disable-extras &&
   env -i PATH="$PATH" HOME="$HOME" make -j "$JOBS")
  subset_icu_data "$src/source/data/in/icudt72l.dat" "$native"
  mkdir -p "$WORK/build/icu/cross"
  cd "$WORK/build/icu/cross"
  cross_env
  "$src/source/configure" --host=$HOST --with-cross-build="$native" --prefix="$PREFIX" \
    --enable-shared --disable-static --disable-tests --disable-samples --disable-extras
  make -j "$JOBS"
  make install
  # ICU puts its DLLs beside the import libraries: the prefix keeps them in bin.
  local dll
  for dll in "$PREFIX"/lib/icu*.dll; do
    [[ -e "$dll" ]] && mv "$dll" "$PREFIX/bin/"
  done
  test -f "$PREFIX/bin/icudt72.dll"
}

build_tcl() {
  local src
  src=$(fresh_source tcl8.6 tcl)
  cd "$src/win"
  cross_env
  ./configure --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads --enable-shared
  make -j "$JOBS"
  make install
  # The Windows port installs no pkg-config file. A mingw build names the
  # library tcl86 (the "t" of threads is only in MSVC builds' names).
  write_pc tcl 8.6.13 "-I\${includedir}" "-L\${libdir} -ltcl86"
  test -f "$PREFIX/lib/tcl8.6/init.tcl"
}

build_tk() {
  local src
  src=$(fresh_source tk8.6 tk)
  cd "$src/win"
  cross_env
  ./configure --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads --enable-shared \
    --with-tcl="$WORK/build/tcl/src/win"
  make -j "$JOBS"
  make install
  write_pc tk 8.6.13 "-I\${includedir}" "-L\${libdir} -ltk86" tcl
  test -f "$PREFIX/lib/tk8.6/tk.tcl"
}

build_libpng() {
  local src
  src=$(fresh_source libpng1.6 libpng)
  cmake_project "$src" libpng -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_libjpeg() {
  local src
  src=$(fresh_source libjpeg-turbo libjpeg)
  cmake_project "$src" libjpeg -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_JPEG8=ON \
    -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=ON
}

build_freetype() {
  local src
  src=$(fresh_source freetype freetype)
  cmake_project "$src" freetype -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

# Meson takes the cross compilers from a cross file.
build_pixman() {
  local src cross
  src=$(fresh_source pixman pixman)
  cross="$WORK/build/pixman/cross.ini"
  cat >"$cross" <<EOF
[binaries]
c = '$CROSS_CC'
cpp = '$CROSS_CXX'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkg-config = 'pkg-config'

[properties]
pkg_config_libdir = '$PREFIX/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  meson setup "$WORK/build/pixman/out" "$src" --cross-file "$cross" --prefix="$PREFIX" \
    --libdir=lib --buildtype=release --default-library=shared \
    -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled
  meson compile -C "$WORK/build/pixman/out" -j "$JOBS"
  meson install -C "$WORK/build/pixman/out"
}

build_cairo() {
  local src
  src=$(fresh_source cairo cairo)
  cd "$src"
  # Debian's symbol-export patch clashes with the cairo.def of the Windows
  # build: taken back.
  patch -R -p1 <debian/patches/03_export-symbols.patch
  GTKDOCIZE=true autoreconf -fi
  # configure adds _FORTIFY_SOURCE, whose checked string functions mingw-w64
  # only has in libssp: the link would fail on __strcat_chk.
  sed -i 's/-Wp,-D_FORTIFY_SOURCE=2//g' configure
  cross_env
  ./configure --host=$HOST --prefix="$PREFIX" --enable-shared --disable-static \
    --enable-win32 --enable-win32-font --enable-png --enable-ft --disable-fc \
    --disable-xlib --disable-xcb --disable-gobject --enable-pdf --enable-ps --enable-svg \
    --without-x --disable-gtk-doc
  make -j "$JOBS" -C src
  make -C src install
}

build_libzip() {
  local src
  src=$(fresh_source libzip libzip)
  cmake_project "$src" libzip -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_pugixml() {
  local src
  src=$(fresh_source pugixml pugixml)
  cmake_project "$src" pugixml -DPUGIXML_BUILD_TESTS=OFF
}

# poppler-cpp converts text with iconv, which mingw-w64 lacks: our own small
# one (UTF-8/16/32 and Latin-1), as a static library in the prefix.
build_iconv() {
  local out="$WORK/build/iconv"
  rm -rf "$out"
  mkdir -p "$out"
  $CROSS_CC -O2 -Wall -Wextra -Werror -c "$HERE/iconv/iconv.c" -o "$out/iconv.o"
  $HOST-ar rcs "$PREFIX/lib/libiconv.a" "$out/iconv.o"
  cp "$HERE/iconv/iconv.h" "$PREFIX/include/iconv.h"
}

build_poppler() {
  local src
  src=$(fresh_source poppler poppler)
  cmake_project "$src" poppler \
    -DENABLE_CPP=ON -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF \
    -DENABLE_QT6=OFF -DENABLE_UTILS=OFF -DENABLE_BOOST=OFF -DENABLE_CMS=none \
    -DENABLE_LIBOPENJPEG=none -DENABLE_LIBCURL=OFF -DWITH_NSS3=OFF -DENABLE_NSS3=OFF \
    -DENABLE_GPGME=OFF -DWITH_TIFF=OFF -DENABLE_LIBTIFF=OFF -DWITH_Cairo=OFF \
    -DFONT_CONFIGURATION=win32 -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF \
    -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF \
    -DENABLE_UNSTABLE_API_ABI_HEADERS=OFF -DWITH_GLIB=OFF \
    -DICONV_INCLUDE_DIR="$PREFIX/include" -DICONV_LIBRARIES="$PREFIX/lib/libiconv.a"
}

build_portaudio() {
  local src
  src=$(fresh_source portaudio19 portaudio)
  cd "$src"
  patch -p1 <"$HERE/patches/portaudio-mingw-wasapi.patch"
  # The bundled copies of old mingw headers clash with mingw-w64's own.
  rm -rf src/hostapi/wasapi/mingw-include
  autoreconf -fi
  cross_env
  # With CXX set, libtool takes MSVC-style library names and the import
  # library overwrites the DLL.
  unset CXX
  ./configure --host=$HOST --prefix="$PREFIX" --enable-shared --disable-static \
    --with-winapi=wmme,wasapi --without-jack --without-alsa --without-oss
  make -j "$JOBS"
  make install
}

build_sdl2() {
  local src
  src=$(fresh_source libsdl2 sdl2)
  cmake_project "$src" sdl2 -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_TESTS=OFF
}

build_sdl2_mixer() {
  local src
  src=$(fresh_source libsdl2-mixer sdl2_mixer)
  # Debian's source keeps the single-file MP3, FLAC and Vorbis decoders.
  cmake_project "$src" sdl2_mixer -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
    -DSDL2MIXER_FLAC=ON -DSDL2MIXER_FLAC_DRFLAC=ON -DSDL2MIXER_FLAC_LIBFLAC=OFF \
    -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_MOD=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_WAVPACK=OFF
}

# The posix-thread GCC runtime every C++ DLL above imports.
copy_runtime_dlls() {
  local gcc_dir
  gcc_dir=$(dirname "$($CROSS_CC -print-libgcc-file-name)")
  cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "$PREFIX/bin/"
  cp "/usr/$HOST/lib/libwinpthread-1.dll" "$PREFIX/bin/"
}
