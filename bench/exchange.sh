#!/usr/bin/env bash
# The command line's import, export and search at the sizes users meet, timed on the real
# binary: N generated vCards imported into a fresh book, then exported as vCard 3.0 and CSV,
# searched and queried. Prints one Markdown table row per step (mean wall-clock of RUNS runs).
#   bash bench/exchange.sh [NAMEWELL] [N] [RUNS]
set -euo pipefail
namewell="${1:-build/bench/src/app/namewell}"
n="${2:-100000}"
runs="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$n" >"$work/in.vcf" <<'PY'
import sys
n = int(sys.argv[1])
out = sys.stdout
for i in range(n):
    out.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%d\r\nN:Lovelace%d;Ada;;;\r\n"
              "FN:Ada Lovelace%d\r\nADR:;;%d Main Street;Springfield;IL;%05d;\r\n"
              "TEL:+1 555 %07d\r\nEMAIL:ada%d@example.org\r\nEND:VCARD\r\n"
              % (i, i, i, i, i % 100000, i, i))
PY

seconds() { date +%s.%N; }
# Mean seconds of RUNS runs of the command; `setup` runs untimed before each.
mean_of() {
  local setup="$1"
  shift
  local total=0 start end
  for _ in $(seq "$runs"); do
    eval "$setup"
    start="$(seconds)"
    "$@" >/dev/null
    end="$(seconds)"
    total="$(echo "$total + $end - $start" | bc -l)"
  done
  printf '%.3f' "$(echo "$total / $runs" | bc -l)"
}

book="$work/book.edb"
echo "| step ($n contacts) | seconds |"
echo "|---|---|"
echo "| import vCard 3.0 into a new book | $(mean_of "rm -f '$book'" "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| import again, every contact present | $(mean_of : "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| export vCard 3.0 (-o FILE) | $(mean_of : "$namewell" -f "$book" export -o "$work/out.vcf") |"
echo "| export CSV (-o FILE) | $(mean_of : "$namewell" -f "$book" export --format csv -o "$work/out.csv") |"
echo "| search (one match) | $(mean_of : "$namewell" -f "$book" search "ada99999@") |"
echo "| query (one match) | $(mean_of : "$namewell" -f "$book" query "ada99999@") |"
echo "| list (TSV) | $(mean_of : "$namewell" -f "$book" list) |"
echo "| check | $(mean_of : "$namewell" -f "$book" check) |"
