#!/bin/sh
# Runs a command inside a private D-Bus session that has its own GNOME Keyring, unlocked with a
# test password, in a throw-away home: the user's keyring, settings and session bus are never
# reached, and the keyring daemon ends with the command.
#
# Usage: with_keyring.sh <program> [arguments...]
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/run"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
       XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# No desktop session is named: the secret store is looked up as on any desktop but KDE's.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID DISPLAY
status=0
dbus-run-session -- sh -c '
  printf "%s" "keyring-test-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
          string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then echo "gnome-keyring-daemon did not start" >&2; kill "$daemon"; exit 1; fi
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"' sh "$@" || status=$?
exit "$status"
