#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# Safe to run again: only missing packages are installed.
set -euo pipefail
PKGS=(
  cmake ninja-build ccache g++ lld pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase qt6-webengine-dev libqt6svg6-dev libgl-dev qt6-serialport-dev
  firebird-dev firebird3.0-server firebird3.0-server-core firebird3.0-utils
  libxml2-dev libxml2-utils libxmlsec1-dev libpcre2-dev libssl-dev openssl libcurl4-openssl-dev ca-certificates libzip-dev libqrencode-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-open-sans fonts-materialdesignicons-webfont fonts-dejavu-core fontconfig
  xvfb xauth poppler-utils libxcb1-dev xmlsec1 zbar-tools
  libqt6sql6-mysql mariadb-server qt6-multimedia-dev qt6-translations-l10n
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
