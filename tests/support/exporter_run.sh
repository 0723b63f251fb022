# Sourced by the shell tests that run the Linux exporter ($exporter):
#   exporter_work NAME      makes the folder $work; at exit the exporter is
#                           stopped and the folder removed
#   free_port               prints a loopback port that was free a moment ago,
#                           outside the range of outgoing connections
#   wait_for_http PORT      waits until something answers HTTP on PORT, on a
#                           path without a scrape pass, so that the next
#                           scrape is the first one after the start
#   start_exporter PORT ARGUMENTS...
#                           starts the exporter in the background, its output
#                           appended to $work/exporter.out, and waits until
#                           it answers on PORT (a path without a scrape pass)
#   stop_exporter
pid=

exporter_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'stop_exporter; rm -rf "$work"' EXIT
}

free_port() { python3 "$(dirname "${BASH_SOURCE[0]}")/free_port.py"; }

start_exporter() {
  local port=$1
  shift
  "$exporter" "$@" >> "$work/exporter.out" 2>&1 &
  pid=$!
  wait_for_http "$port"
}

wait_for_http() {
  for _ in $(seq 100); do
    curl -s -o /dev/null -m 2 "http://127.0.0.1:$1/debug/vars" && return 0
    sleep 0.2
  done
  return 1
}

stop_exporter() {
  [ -n "$pid" ] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
  pid=
}
