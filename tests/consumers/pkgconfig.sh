#!/bin/sh
# Builds and runs the C consumer against an installed pelmap found through
# pkg-config: $1 the prefix, $2 the C compiler, $3 a scratch folder, $4 extra
# compiler and linker flags (may be empty).
set -eu
prefix=$1 cc=$2 out=$3 flags=${4:-}
pc=$(dirname "$(find "$prefix" -name pelmap.pc | head -n 1)")
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" $flags -std=c11 -Wall -Wextra -Wpedantic -Werror "$here/c_api.c" -o "$out/c_api_pkgconfig" \
  $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs pelmap)
LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir pelmap)" \
  "$out/c_api_pkgconfig"
