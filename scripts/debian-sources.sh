# Shared by the scripts that build our libraries from Debian's source
# packages for another target (web-deps, windows-deps); sourced, not run.
#   debian_sources CACHE TOOL ENTRY...
# ENTRY is "name=version sha256-of-the-dsc". Each source package is fetched
# once into CACHE/src through apt-get with a configuration of our own under
# CACHE/apt, so the machine's package lists stay as they are; its .dsc must
# have the pinned digest, and dpkg-source then checks the tarballs against
# the .dsc. The tree unpacks into CACHE/src/NAME. TOOL names the caller in
# its messages.

debian_sources() {
  local cache=$1 tool=$2
  shift 2
  local apt_dir=$cache/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
    "$apt_dir/preferences.d" "$cache/src"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$apt_dir/sources.list" <<SOURCES
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
SOURCES
  local apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::Etc::Preferences=$apt_dir/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::State::status=/dev/null"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -q
  )
  # apt's download sandbox user cannot enter a cache in root's home.
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o "APT::Sandbox::User=root"); fi

  local need_update=1 entry pin digest name version plain dsc tree
  for entry in "$@"; do
    pin=${entry%% *}
    digest=${entry##* }
    name=${pin%%=*}
    version=${pin#*=}
    plain=${version#*:}
    dsc=$cache/src/${name}_${plain}.dsc
    if [ ! -f "$dsc" ]; then
      if [ $need_update -eq 1 ]; then
        apt-get "${apt_opts[@]}" update
        need_update=0
      fi
      (cd "$cache/src" && apt-get "${apt_opts[@]}" source --download-only "$pin")
    fi
    if [ "$(sha256sum "$dsc" | cut -d' ' -f1)" != "$digest" ]; then
      echo "$tool: $dsc has not the expected digest" >&2
      exit 1
    fi
    tree=$cache/src/$name
    if [ -f "$tree.dsc-digest" ] && [ "$(cat "$tree.dsc-digest")" = "$digest" ] && [ -d "$tree" ]; then
      continue
    fi
    rm -rf "$tree"
    # Debian's developer keys are not on the machine: the pinned digest of
    # the .dsc stands for its signature, and dpkg-source checks the rest by it.
    if ! dpkg-source --require-strong-checksums -x "$dsc" "$tree" > "$tree.unpack.log" 2>&1; then
      cat "$tree.unpack.log" >&2
      echo "$tool: $dsc did not unpack; a tarball may not match it" >&2
      exit 1
    fi
    printf '%s' "$digest" > "$tree.dsc-digest"
  done
}

# The source packages both targets build, at the versions the Linux build
# links, so that a book reads and deflates alike everywhere.
debian_library_sources=(
  "libxml2=2.9.14+dfsg-1.3~deb12u6 d86ce3efb1b75d2781f72f5cdd187474c148a915d610295c85162681bb070a65"
  "libzip=1.7.3-1 2b905c3e6277bb4ae62c4464c5c7bbbd6661715d5b3c0f94523c34df6d1f4d1e"
  "uchardet=0.0.7-1 8e7d4a4104650d9c99a76fcb95ed3f7facac9ef390c36b854a41d62f4fa9967d"
  "libpng1.6=1.6.39-2+deb12u5 7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188"
  "libjpeg-turbo=1:2.1.5-2 d718ead0dfbcbc8523665c02a7f7152e31039ded641d022868722623bb3b486d"
  "giflib=5.2.1-2.5+deb12u1 5206a92fd4a057768f429033a3a80bc1e06453f6c60dfec243d8188fa6ade3f4"
  "zopfli=1.0.3-1 32e6e07bcfe8b769b055e25f9f136f3d676d20407e3f422221eaa3987cc696b3"
)
debian_zlib_source="zlib=1:1.2.13.dfsg-1 3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8"

# The files of giflib's library (it ships only a Makefile for a shared
# library and its tools).
debian_giflib_objects=(dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize)

# The files of zopfli's library, below src/zopfli (its CMake builds its
# programs too, and installs the header where "zopfli/zopfli.h" is not).
debian_zopfli_objects=(blocksplitter cache deflate gzip_container hash katajainen lz77 squeeze tree util
  zlib_container zopfli_lib)

# Qt for the Windows window, the version the Linux window links (its .dsc
# digest is the one in bookworm's signed Sources index).
debian_qt_source="qt6-base=6.4.2+dfsg-10 1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970"
