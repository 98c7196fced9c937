#!/usr/bin/env bash
# Cross-compiles the Windows libraries of Pelbo PC from Debian's source
# packages with mingw-w64 (posix threads) into one prefix, cached outside the
# clone and keyed by the source versions and these scripts. Ends by pointing
# <repo>/build/win32-deps at the prefix and printing its path.
#
# Settings (environment):
#   PELBO_WIN32_DEPS_CACHE  where finished prefixes live (/var/cache/pelbo/win32-deps)
#   PELBO_WIN32_DEPS_WORK   sources, build trees and logs (/var/tmp/pelbo-win32-deps)
#   PELBO_JOBS              parallel jobs (all cores)
#   PELBO_WIN32_DEPS_RESUME=1  while working on these scripts: keep the
#                           unfinished prefix and skip the libraries it holds
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CACHE=${PELBO_WIN32_DEPS_CACHE:-/var/cache/pelbo/win32-deps}
WORK=${PELBO_WIN32_DEPS_WORK:-/var/tmp/pelbo-win32-deps}
JOBS=${PELBO_JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32

die() { echo "[-] $*" >&2; exit 1; }
say() { echo "[*] $*"; }

# shellcheck source=sources.sh
source "$HERE/sources.sh"
# shellcheck source=libs.sh
source "$HERE/libs.sh"

# The libraries in build order, each with its Debian source package ("-" for
# what comes from binary packages). The order puts what the program's own
# cross build needs first.
LIBRARIES=(
  headers:-          zlib:-             openssl:openssl    curl:curl
  pcre2:pcre2        icu:icu            tcl:tcl8.6         tk:tk8.6
  libpng:libpng1.6   libjpeg:libjpeg-turbo freetype:freetype pixman:pixman
  cairo:cairo        libzip:libzip      pugixml:pugixml    iconv:-
  poppler:poppler    portaudio:portaudio19 sdl2:libsdl2    sdl2_mixer:libsdl2-mixer
)

# DLLs the finished prefix must hold; the check before reuse and after a build.
EXPECTED_DLLS=(
  zlib1.dll libcrypto-3-x64.dll libssl-3-x64.dll libcurl-4.dll
  libpcre2-8.dll libpcre2-16.dll icuuc72.dll icuin72.dll icudt72.dll
  tcl86.dll tk86.dll libpng16.dll libjpeg-8.dll libturbojpeg.dll libfreetype.dll
  libpixman-1-0.dll libcairo-2.dll libzip.dll libpugixml.dll libpoppler-126.dll
  libpoppler-cpp-0.dll libportaudio-2.dll SDL2.dll SDL2_mixer.dll
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
)

source_packages() {
  local entry
  for entry in "${LIBRARIES[@]}"; do
    [[ "${entry#*:}" == "-" ]] || echo "${entry#*:}"
  done
}

# The cache key: every source package's version, the binary packages the
# prefix takes files from, the compilers, and the content of these scripts
# (the check program and the README change nothing built).
cache_key() {
  {
    local pkg
    for pkg in $(source_packages); do echo "$pkg $(newest_source_version "$pkg")"; done
    dpkg-query -W -f='${Package} ${Version}\n' libz-mingw-w64-dev libz-mingw-w64 \
      gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    find "$HERE" -type f ! -path "$HERE/check/*" ! -name README.md -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sed "s|$HERE/||"
  } | sha256sum | cut -c1-16
}

# Everything a finished prefix must hold; prints what is missing.
verify_prefix() {
  local p=$1 bad=0 dll pc
  for dll in "${EXPECTED_DLLS[@]}"; do
    [[ -f "$p/bin/$dll" ]] || { echo "missing bin/$dll" >&2; bad=1; }
  done
  for pc in zlib openssl libcurl libpcre2-8 icu-uc icu-i18n tcl tk libpng libjpeg freetype2 \
            pixman-1 cairo cairo-win32 libzip pugixml poppler-cpp portaudio-2.0 sdl2 SDL2_mixer; do
    [[ -f "$p/lib/pkgconfig/$pc.pc" ]] || { echo "missing lib/pkgconfig/$pc.pc" >&2; bad=1; }
  done
  for dir in lib/tcl8.6 lib/tk8.6 headers/boost headers/nlohmann; do
    [[ -e "$p/$dir/." ]] || { echo "missing $dir" >&2; bad=1; }
  done
  return $bad
}

# Points the repository's build/win32-deps (and the cache's "current") at p.
link_prefix() {
  local p=$1
  mkdir -p "$ROOT/build"
  ln -sfn "$p" "$ROOT/build/win32-deps"
  ln -sfn "$p" "$CACHE/current"
}

# pkg-config files name the prefix relative to their own folder, so they
# hold wherever the prefix is reached from (the folder it was built in, the
# final one, or a symlink to either).
relocatable_pc_files() {
  local pc
  for pc in "$PREFIX"/lib/pkgconfig/*.pc; do
    [[ -f "$pc" ]] && grep -qF "$PREFIX" "$pc" || continue
    sed -i -e "s|^prefix[[:space:]]*=[[:space:]]*$PREFIX\$|prefix=\${pcfiledir}/../..|" \
      -e "s|$PREFIX|\${prefix}|g" "$pc"
  done
}

# Runs one library's build function with its output in WORK/logs/<lib>.log;
# a failure stops the run with the log's tail.
run_library() {
  local lib=$1 log="$WORK/logs/$1.log" start=$SECONDS
  [[ "${PELBO_WIN32_DEPS_RESUME:-}" == 1 && -f "$PREFIX/.built/$lib" ]] && return 0
  say "Building $lib"
  # Started as a job of its own: in the condition of an "if", errexit would
  # be off inside the function and a failing step would go unnoticed.
  ( set -euo pipefail; "build_$lib" ) >"$log" 2>&1 &
  if ! wait $!; then
    echo "[-] $lib failed to build; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  # libtool archives carry absolute paths and nothing here needs them.
  find "$PREFIX/lib" -maxdepth 1 -name '*.la' -delete
  relocatable_pc_files
  mkdir -p "$PREFIX/.built"
  : >"$PREFIX/.built/$lib"
  echo "    $lib: $((SECONDS - start)) s"
}

main() {
  mkdir -p "$CACHE" "$WORK/logs" "$WORK/build"
  # One run at a time: a second one waits, then finds the prefix built.
  exec 9>"$CACHE/.lock"
  flock 9
  install_host_tools
  prepare_sources_list

  local key final
  key=$(cache_key)
  final="$CACHE/$key"
  if [[ -f "$final/.complete" ]] && verify_prefix "$final"; then
    link_prefix "$final"
    echo "$final"
    return 0
  fi

  local start=$SECONDS
  fetch_sources $(source_packages)

  # Built in a folder of its own and renamed into place only when every
  # library is in, so a broken run never leaves a prefix that looks done.
  PREFIX="$CACHE/.building"
  [[ "${PELBO_WIN32_DEPS_RESUME:-}" == 1 ]] || rm -rf "$PREFIX"
  mkdir -p "$PREFIX"/{bin,lib/pkgconfig,include}
  export PELBO_WIN32_PREFIX=$PREFIX
  # "current" follows the unfinished prefix (its .built/<library> markers say
  # what is in) unless it already names a finished one, which stays usable
  # until this one replaces it.
  [[ -f "$CACHE/current/.complete" ]] || ln -sfn "$PREFIX" "$CACHE/current"

  local entry
  for entry in "${LIBRARIES[@]}"; do
    run_library "${entry%%:*}"
  done
  copy_runtime_dlls
  verify_prefix "$PREFIX" || die "the built prefix is incomplete"

  # Text files (.pc, CMake packages, tclConfig.sh, icu-config...) name the
  # folder they were installed into: rewrite them to the final place.
  grep -rlI --null -F "$PREFIX" "$PREFIX" | xargs -0 -r sed -i "s|$PREFIX|$final|g"
  print_manifest >"$PREFIX/.complete"
  rm -rf "$final"
  mv "$PREFIX" "$final"
  link_prefix "$final"
  rm -rf "$WORK/build"
  say "Built the Windows prefix in $((SECONDS - start)) s (logs in $WORK/logs)."
  echo "$final"
}

main "$@"
exit
