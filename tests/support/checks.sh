# Sourced by the shell tests: each check prints "ok: ..." or "FAIL: ...",
# and the failures are counted in $failures.
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
