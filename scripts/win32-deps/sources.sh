# shellcheck shell=bash
# Source-package handling for the Windows dependency build: the deb-src entry,
# the host tools, and fetching each source with apt-get. Sourced by build.sh.

APT=(apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
[[ $(id -u) -eq 0 ]] || APT=(sudo "${APT[@]}")

# Lists the configured source files that apt reads (one-line and deb822 forms).
apt_source_files() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && echo "$f"
  done
}

# Adds a deb-src twin of every configured "deb" entry, unless a deb-src
# entry is already configured. Returns 0 when it wrote something.
add_deb_src() {
  local files=() f out=/etc/apt/sources.list.d/pelbo-deb-src.sources
  mapfile -t files < <(apt_source_files)
  for f in "${files[@]}"; do
    [[ "$f" == "$out" ]] && continue
    if grep -Eq '^[[:space:]]*(deb-src[[:space:]]|Types:.*\bdeb-src\b)' "$f"; then
      return 1
    fi
  done
  [[ -f "$out" ]] && return 1
  local tmp
  tmp=$(mktemp)
  for f in "${files[@]}"; do
    case "$f" in
      *.sources)
        # deb822: copy each stanza whose Types holds "deb", with Types set to
        # deb-src; comments and an Enabled: no stanza are left out.
        awk '
          function flush() {
            if (keep && body != "") printf "Types: deb-src\n%s\n", body
            body = ""; keep = 0; off = 0
          }
          /^[[:space:]]*$/ { flush(); next }
          /^[[:space:]]*#/ { next }
          /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) keep = 1; next }
          /^Enabled:[[:space:]]*no/ { off = 1; keep = 0; next }
          { if (!off) body = body $0 "\n" }
          END { flush() }
        ' "$f" >>"$tmp" ;;
      *)
        # One-line form: "deb [opts] URI suite components..." becomes the
        # same line with deb-src; written as a .list of our own.
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' \
          >>"$tmp.list" || true ;;
    esac
  done
  if [[ -s "$tmp" ]]; then
    install -m 644 "$tmp" "$out"
  fi
  if [[ -s "$tmp.list" ]]; then
    install -m 644 "$tmp.list" "${out%.sources}.list"
  fi
  rm -f "$tmp" "$tmp.list"
  [[ -f "$out" || -f "${out%.sources}.list" ]] || die "no deb entry found to make a deb-src entry from"
  return 0
}

HOST_TOOLS=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev dpkg-dev cmake ninja-build pkg-config nasm meson
  autoconf automake libtool gperf make perl python3 xz-utils
  libboost-dev nlohmann-json3-dev
)

install_host_tools() {
  local missing=() pkg status
  for pkg in "${HOST_TOOLS[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  say "Installing host tools: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${APT[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The deb-src entry, and the source lists apt needs to know the versions.
prepare_sources_list() {
  if add_deb_src || ! apt-cache showsrc --only-source zlib >/dev/null 2>&1 ||
     [[ -z "$(apt-cache showsrc --only-source zlib 2>/dev/null)" ]]; then
    say "Updating apt's lists (with the source entries)"
    "${APT[@]}" update -qq
  fi
}

# All versions of a source package that apt knows, newest first, in
# Debian's own ordering (where "1.0~rc1" comes before "1.0").
source_versions() {
  local versions=() sorted=() v i
  mapfile -t versions < <(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
  for v in "${versions[@]}"; do
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done
  [[ ${#sorted[@]} -eq 0 ]] || printf '%s\n' "${sorted[@]}"
}

newest_source_version() {
  local v
  v=$(source_versions "$1" | head -n 1)
  [[ -n "$v" ]] || die "apt knows no source package $1"
  echo "$v"
}

# Fetches one source package into WORK/src/<pkg>. The newest version whose
# files are all on the mirror wins: a security update's .dsc or Debian diff
# may be missing there while an older one is whole. When no version is whole,
# the newest upstream tarball alone serves (Debian's part of such a package
# only holds packaging). The unpacked folder's path goes to .dir.
fetch_source() {
  local pkg=$1 dir="$WORK/src/$1" v wanted
  wanted=$(newest_source_version "$pkg")
  if [[ -f "$dir/.fetched" && "$(cat "$dir/.fetched")" == "$wanted" && -d "$(cat "$dir/.dir" 2>/dev/null)" ]]; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  for v in $(source_versions "$pkg"); do
    if (cd "$dir" && "${APT[@]}" source -qq "$pkg=$v") >>"$dir/fetch.log" 2>&1; then
      local unpacked
      unpacked=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      [[ -n "$unpacked" ]] || continue
      echo "$unpacked" >"$dir/.dir"
      echo "$pkg $v" >"$dir/.version"
      echo "$wanted" >"$dir/.fetched"
      return 0
    fi
    find "$dir" -mindepth 1 -maxdepth 1 ! -name fetch.log -exec rm -rf {} +
  done
  # Only the upstream tarball: download the newest and unpack it by hand.
  (cd "$dir" && "${APT[@]}" source -qq --download-only "$pkg=$wanted") >>"$dir/fetch.log" 2>&1 || true
  local orig
  orig=$(find "$dir" -maxdepth 1 -name "*.orig.tar.*" ! -name '*.asc' | head -n 1)
  [[ -n "$orig" ]] || { tail -n 20 "$dir/fetch.log" >&2; die "could not fetch the source of $pkg"; }
  mkdir -p "$dir/upstream"
  tar -xf "$orig" -C "$dir/upstream"
  find "$dir/upstream" -mindepth 1 -maxdepth 1 -type d | head -n 1 >"$dir/.dir"
  echo "$pkg $wanted (upstream tarball only)" >"$dir/.version"
  echo "$wanted" >"$dir/.fetched"
}

# Fetches every package given, several at once.
fetch_sources() {
  local pkg pids=() failed=0
  say "Fetching sources: $*"
  for pkg in "$@"; do
    fetch_source "$pkg" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  [[ $failed -eq 0 ]] || die "fetching the sources failed"
}

# A fresh copy of a package's unpacked source, for a build that changes its
# tree (patches taken back, autoreconf); prints the copy's path.
fresh_source() {
  local pkg=$1 name=$2 src
  src=$(cat "$WORK/src/$pkg/.dir")
  rm -rf "$WORK/build/$name"
  mkdir -p "$WORK/build/$name"
  cp -a "$src" "$WORK/build/$name/src"
  echo "$WORK/build/$name/src"
}

# What went into the prefix, for .complete.
print_manifest() {
  local pkg
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  for pkg in $(source_packages); do cat "$WORK/src/$pkg/.version"; done
  dpkg-query -W -f='${Package} ${Version}\n' libz-mingw-w64-dev libboost-dev nlohmann-json3-dev
}
