# Sourced by the tests that run the Windows program under Wine:
#   wine_prefix <windows exe> <name>
# exits 77 (skipped) when Wine or the program is missing, otherwise makes a
# work folder $work and points a fresh Wine prefix into it.
wine_prefix() {
  command -v wine > /dev/null && command -v wineserver > /dev/null || { echo "SKIP: Wine is not installed"; exit 77; }
  [ -f "$1" ] || { echo "SKIP: no $1 (scripts/build-windows makes it)"; exit 77; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
  export WINEPREFIX=$work/prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
  export LC_ALL=C.UTF-8  # Wine turns arguments and output into UTF-16 and back by the locale
}
