#!/usr/bin/env bash
# Installs the Debian packages the build needs, once. Quiet when all is there.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
         libsqlite3-dev sqlite3 nlohmann-json3-dev libcli11-dev libxxhash-dev time clang-format pkgconf \
         abigail-tools libfmt-dev help2man bsdutils hyperfine clang-tidy dpkg-dev file \
         chromium-headless-shell fonts-dejavu-core libxml2-utils tidy poppler-utils; do
  have "$p" || need+=("$p")
done
if ((${#need[@]})); then
  echo "setup: installing ${need[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq >/dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get install -y -qq "${need[@]}" >/dev/null
fi
