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

# Sourced as above; `wine_booted_prefix <windows exe> <name>` also boots the
# prefix before the test starts, so that the program starts quickly, and
# ends Wine and removes the work folder when the script exits.
wine_booted_prefix() {
  wine_prefix "$@"
  trap wine_prefix_cleanup EXIT
  timeout 120 wineboot -i > /dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
}

wine_prefix_cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1
  timeout 30 wineserver -w > /dev/null 2>&1
  rm -rf "$work"
}
