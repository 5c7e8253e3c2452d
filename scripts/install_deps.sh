#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need. The remembered
# accounts use QtKeychain (through libsecret); their tests run a private D-Bus session
# (dbus-run-session) with its own GNOME Keyring and read it back with secret-tool.
# Only missing packages are installed, so a second run costs nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang-format-14
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libpugixml-dev libvips-dev libavformat-dev libicu-dev
  libsqlite3-dev
  libjpeg62-turbo-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core curl time ca-certificates locales
  python3-pil
  qtkeychain-qt6-dev libsecret-1-0
  gnome-keyring dbus-bin libsecret-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} -- run as root or install them first." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests run text handling under Turkish and German locales, so those must exist.
LOCALES=(de_DE.UTF-8 tr_TR.UTF-8)
need_locales=()
for l in "${LOCALES[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || need_locales+=("$l")
done
if [ ${#need_locales[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing locales: ${need_locales[*]} -- run as root or generate them first." >&2
    exit 1
  fi
  for l in "${need_locales[@]}"; do
    grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" >> /etc/locale.gen
  done
  locale-gen
fi
