#!/usr/bin/env bash
# Installs everything the build, the programs and the tests need on a Debian 12 machine.
# Idempotent: a second run with everything in place takes a few seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/deps"
mkdir -p "$deps"

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libboost-all-dev libcrypto++-dev liblz4-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-image-dev libx11-dev libepoxy-dev libglm-dev libfreetype-dev
  fonts-umeplus libassimp-dev
  libicu72 libuv1 libc-ares2 libnghttp2-14 libbrotli1 libssl3 zlib1g
  xvfb xauth xdotool imagemagick mesa-utils libgl1-mesa-dri
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# V8 comes from Debian's libnode108, unpacked into the build tree (installing it conflicts with
# the machine's own Node.js).
if [ ! -f "$deps/v8/usr/lib/x86_64-linux-gnu/libnode.so.108" ] || [ ! -d "$deps/v8/usr/include/node" ]; then
  tmp=$(mktemp -d)
  ( cd "$tmp" && { apt-get download libnode108 libnode-dev || { apt-get update -q && apt-get download libnode108 libnode-dev; }; } )
  rm -rf "$deps/v8"; mkdir -p "$deps/v8"
  for f in "$tmp"/*.deb; do dpkg -x "$f" "$deps/v8"; done
  rm -rf "$tmp"
fi

# Third-party script files used by the client's cards.
js="$deps/js"
mkdir -p "$js"
# CoffeeScript: the classic-script browser compiler of the npm package, which sets the global
# CoffeeScript (Debian's coffee-script.js is an ES module and fails as a classic script). The
# stamp holds the checked tarball's hash, so an older file is replaced.
coffee_sha512="8735a9e93504d9dfe309c37aecbad6d5e8796ffad20ca40aea80fa54c2e582061551415ec604c7f73ddd3588a1cd7e11321cdee454d4b1498e5d5889285411fc"
coffee_stamp="$js/coffee-script.js.sha512"
if [ ! -f "$js/coffee-script.js" ] || [ "$(cat "$coffee_stamp" 2>/dev/null)" != "$coffee_sha512" ]; then
  tmp=$(mktemp -d)
  ( cd "$tmp" && npm pack coffeescript@2.7.0 --silent >/dev/null )
  tarball="$tmp/coffeescript-2.7.0.tgz"
  if [ "$(sha512sum "$tarball" | cut -d' ' -f1)" != "$coffee_sha512" ]; then
    echo "coffeescript-2.7.0.tgz does not match its pinned sha512" >&2
    exit 1
  fi
  member=package/lib/coffeescript-browser-compiler-legacy/coffeescript.js
  tar -xzf "$tarball" -C "$tmp" "$member"
  cp "$tmp/$member" "$js/coffee-script.js.new"
  mv "$js/coffee-script.js.new" "$js/coffee-script.js"
  echo "$coffee_sha512" > "$coffee_stamp"
  rm -rf "$tmp"
fi
if [ ! -f "$js/sugar-1.2.5.min.js" ]; then
  tmp=$(mktemp -d)
  ( cd "$tmp" && npm pack sugar@1.2.5 --silent >/dev/null )
  tarball=$(ls "$tmp"/sugar-1.2.5.tgz)
  want="sha512-1xupPftSOiCARpFndiYxsIw1MuseaMFYwE6DtKMOTUneXAe2pY2wnE8Np/dVEDe65pxGczbn8apnUwlM9/ch5Q=="
  have="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$want" != "$have" ]; then
    echo "sugar-1.2.5.tgz does not match its integrity hash" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$tmp"
  cp "$tmp/package/release/1.2.5/minified/sugar-1.2.5.min.js" "$js/sugar-1.2.5.min.js"
  rm -rf "$tmp"
fi
echo "dependencies ready"
