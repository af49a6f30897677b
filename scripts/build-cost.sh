#!/usr/bin/env bash
# Prints what a build costs in CPU seconds (user + system of every process it waits for), the
# figure that decides how long it takes on a small CI machine:
#   build  a cold scripts/build.sh (compiler cache off, a fresh build folder), as developers build
#          (debug information), and the same as the test command builds it (VAREJO_DEBUG_INFO=OFF);
#   test   the test command (scripts/test.sh) on a fresh copy of the repository, compiler cache off.
# Usage: scripts/build-cost.sh [build] [test]   (both when none is given)
# CMAKE_BUILD_PARALLEL_LEVEL caps the compile jobs; CPUS=0,1 runs everything on those CPUs only
# (taskset), as on a 2-core machine. The folders are temporary and removed at the end;
# LOGS=folder keeps each measure's whole output there.
set -euo pipefail
cd "$(dirname "$0")/.."
ORIGEM=$PWD
PARTES=("$@")
[ ${#PARTES[@]} -gt 0 ] || PARTES=(build test)

export CCACHE_DISABLE=1
BASE=$(mktemp -d "${TMPDIR:-/tmp}/varejo-custo.XXXXXX")
trap 'rm -rf "$BASE"' EXIT
PREFIXO=()
if [ -n "${CPUS:-}" ]; then
  PREFIXO=(taskset -c "$CPUS")
fi

# mede NOME comando...: runs the command and prints its CPU and wall seconds.
mede() {
  local nome=$1
  shift
  local saida=$BASE/tempo.txt
  # The log is named after the measure, with what a file name cannot hold ("/", blanks) as "_".
  local registro=$BASE/${nome//[^A-Za-z0-9]/_}.log
  local codigo=0
  "${PREFIXO[@]}" /usr/bin/time -f '%U %S %e' -o "$saida" "$@" >"$registro" 2>&1 || codigo=$?
  read -r usuario sistema parede < <(tail -n 1 "$saida")
  if [ -n "${LOGS:-}" ]; then
    mkdir -p "$LOGS" && cp "$registro" "$LOGS/"
  fi
  printf '%-34s CPU %8.0f s (user %.0f + system %.0f), wall %6.0f s, exit %d\n' "$nome" \
    "$(echo "$usuario + $sistema" | bc)" "$usuario" "$sistema" "$parede" "$codigo"
  if [ "$codigo" -ne 0 ]; then
    tail -n 30 "$registro" >&2
  fi
}

for parte in "${PARTES[@]}"; do
  case $parte in
    build)
      VAREJO_DEBUG_INFO=ON BUILD_DIR=$BASE/build-dev mede "cold build (scripts/build.sh)" scripts/build.sh
      rm -rf "$BASE/build-dev"
      VAREJO_DEBUG_INFO=OFF BUILD_DIR=$BASE/build-ci mede "cold build (test command's)" scripts/build.sh
      rm -rf "$BASE/build-ci"
      ;;
    test)
      # A copy of the files of the checkout without build folders, as CI makes it (.ci/run).
      mkdir "$BASE/repo"
      git -C "$ORIGEM" ls-files -z --cached --others --exclude-standard \
        | (cd "$ORIGEM" && tar --null --no-recursion --ignore-failed-read -T - -cf - 2>/dev/null) \
        | tar -xf - -C "$BASE/repo"
      (cd "$BASE/repo" && mede "test command (scripts/test.sh)" scripts/test.sh)
      rm -rf "$BASE/repo"
      ;;
    *)
      echo "usage: $0 [build] [test]" >&2
      exit 2
      ;;
  esac
done
