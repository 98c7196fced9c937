#!/usr/bin/env bash
# Builds check_prefix.exe against a Windows prefix, checks that every DLL it
# and the prefix load is a system DLL or one of the prefix's own, and runs it
# under Wine. Needs DISPLAY (the Tk window).
#   check.sh [prefix] [work folder]
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
P=$(readlink -f "${1:-$ROOT/build/win32-deps}")
OUT=${2:-$ROOT/build/win32-deps-check}
HOST=x86_64-w64-mingw32
mkdir -p "$OUT/scratch"

export PKG_CONFIG_LIBDIR="$P/lib/pkgconfig" PKG_CONFIG_PATH=""
mods=(libcurl openssl libpcre2-8 icu-uc icu-i18n cairo cairo-win32 cairo-pdf poppler-cpp
      libzip pugixml portaudio-2.0 SDL2_mixer tk tcl freetype2 libpng)
# SDL2's flags make main() SDL's and the program a GUI one; this console
# program defines SDL_MAIN_HANDLED and links SDL2 alone.
read -r -a flags <<<"$(pkg-config --cflags --libs "${mods[@]}" |
  sed -e 's/-Dmain=SDL_main//g' -e 's/-lSDL2main//g' -e 's/-mwindows//g')"
$HOST-g++-posix -std=c++20 -O1 -Wall -Wextra -o "$OUT/check_prefix.exe" \
  "$HERE/check_prefix.cpp" -I"$P/headers" "${flags[@]}"

# Every imported DLL, of the program and of each DLL in the prefix's bin,
# must be a Windows one (mingw-w64 ships an import library for each of those)
# or sit in bin.
is_system_dll() {
  local name=${1,,}
  name=${name%.dll}
  [[ $name == api-ms-win-* || -f /usr/$HOST/lib/lib$name.a ]]
}
bad=0
for f in "$OUT/check_prefix.exe" "$P"/bin/*.dll; do
  while read -r dll; do
    [[ -f "$P/bin/$dll" ]] && continue
    is_system_dll "$dll" && continue
    echo "[-] $(basename "$f") needs $dll, neither a system DLL nor in $P/bin" >&2
    bad=1
  done < <($HOST-objdump -p "$f" | awk '/DLL Name:/ {print $3}')
done
[[ $bad -eq 0 ]] || exit 1
echo "[+] Every DLL needs only system DLLs or DLLs in $P/bin."

# A loopback HTTPS server with a certificate for "localhost" from a CA of
# its own, for curl's verified request.
tls="$OUT/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=check-ca -keyout "$tls/ca.key" \
  -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$tls/server.key" \
  -out "$tls/server.csr" 2>/dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 2 -extfile <(printf 'subjectAltName=DNS:localhost\n') -out "$tls/server.pem" 2>/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
openssl s_server -quiet -www -accept "127.0.0.1:$port" -cert "$tls/server.pem" -key "$tls/server.key" \
  >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix} WINEPATH="Z:${P//\//\\}\\bin"
wine "$OUT/check_prefix.exe" "Z:${OUT//\//\\}\\scratch" "Z:$P/lib/tcl8.6" "$port" "Z:$tls/ca.pem"
