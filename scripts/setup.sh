#!/usr/bin/env bash
# setup.sh [--index-stamp FILE] [GROUP...]: installs the Debian packages of
# the named groups (scripts/packages/GROUP.txt, one package a line); with no
# group, all of them. With --index-stamp, the package index is updated only
# when FILE does not exist yet (or an architecture was added), and FILE is
# made after the update: scripts/test.sh's two calls update it once in all.
# A line "arch:i386" in a group adds that architecture first; a line
# "command:NAME=PACKAGE" installs PACKAGE only when no command NAME is on the
# PATH (a Node.js installed from elsewhere brings its own npm). Idempotent and
# quiet when everything is already there; non-interactive otherwise.
set -euo pipefail
dir="$(cd "$(dirname "$0")" && pwd)/packages"

stamp=""
if [ "${1:-}" = --index-stamp ]; then
  stamp=$2
  shift 2
fi
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  for f in "$dir"/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

packages=()
archs=()
for g in "${groups[@]}"; do
  [ -f "$dir/$g.txt" ] || { echo "setup: no package group '$g'" >&2; exit 2; }
  while read -r line; do
    line="${line%%#*}"; line="${line//[[:space:]]/}"
    [ -n "$line" ] || continue
    case "$line" in
      arch:*) archs+=("${line#arch:}") ;;
      command:*)
        line="${line#command:}"
        command -v "${line%%=*}" >/dev/null || packages+=("${line#*=}") ;;
      *) packages+=("$line") ;;
    esac
  done <"$dir/$g.txt"
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
added_arch=0
for a in "${archs[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    echo "setup: adding the $a architecture"
    $SUDO dpkg --add-architecture "$a"
    added_arch=1
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ -z "$stamp" ] || [ ! -e "$stamp" ] || [ $added_arch -eq 1 ]; then
  $SUDO apt-get update -qq
  [ -z "$stamp" ] || touch "$stamp"
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
