#!/usr/bin/env bash
# The command line's import, export and search at the sizes users meet, timed on the real
# binary: N generated vCards imported into a fresh book, then exported as vCard 3.0 and CSV,
# searched (for text, for two words of which one is typed with an accent, for a phone number's
# digits) and queried. Prints one Markdown table row per step (median wall-clock of RUNS runs),
# then the peak memory (maximum resident set, /usr/bin/time) of one import into a new book and
# of one import again beside the size of the book file, then the vdir rows (one run each, with
# the peak RSS): export --vdir, the first sync into an empty folder and a sync with nothing
# changed.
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

# The median seconds of RUNS runs of the command, timed by the shell's own clock (no process
# of its own around the command); `setup` runs untimed before each (`sync` before the reading
# steps, so that the exports' files are not being written back to the disk while they run).
median_of() {
  local setup="$1"
  shift
  local times=() start end
  for _ in $(seq "$runs"); do
    eval "$setup"
    start="$EPOCHREALTIME"
    "$@" >/dev/null 2>&1
    end="$EPOCHREALTIME"
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

book="$work/book.edb"
echo "| step ($n contacts) | seconds |"
echo "|---|---|"
echo "| import vCard 3.0 into a new book | $(median_of "rm -f '$book'" "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| import again, every contact present | $(median_of : "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| export vCard 3.0 (-o FILE) | $(median_of : "$namewell" -f "$book" export -o "$work/out.vcf") |"
echo "| export CSV (-o FILE) | $(median_of : "$namewell" -f "$book" export --format csv -o "$work/out.csv") |"
echo "| search (one match) | $(median_of sync "$namewell" -f "$book" search "ada99999@") |"
echo "| search, two words, one accented (one match) | $(median_of sync "$namewell" -f "$book" search "lövelace99999 ada") |"
echo "| search, a phone number's digits (one match) | $(median_of sync "$namewell" -f "$book" search "5550099999") |"
echo "| query (one match) | $(median_of sync "$namewell" -f "$book" query "ada99999@") |"
echo "| list (TSV) | $(median_of sync "$namewell" -f "$book" list) |"
echo "| check | $(median_of sync "$namewell" -f "$book" check) |"

# One run of the command: its wall-clock seconds and peak RSS in MB, as /usr/bin/time -v tells.
time_and_rss() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = t[n] + 60 * t[n - 1] }
    /Maximum resident set size/ { kb = $2 } END { printf "%.2f | %.0f", s, kb / 1024 }' "$work/time.txt"
}
echo
echo "| vdir step ($n contacts) | seconds | peak RSS (MB) |"
echo "|---|---|---|"
mkdir "$work/exported" "$work/synced"
sync
echo "| export --vdir into an empty folder | $(time_and_rss "$namewell" -f "$book" export --vdir "$work/exported") |"
sync
echo "| first sync into an empty folder | $(time_and_rss "$namewell" -f "$book" sync --vdir "$work/synced") |"
sync
echo "| sync with nothing changed | $(time_and_rss "$namewell" -f "$book" sync --vdir "$work/synced") |"

# The peak resident set in MB (10^6 bytes) of one run of the command.
peak_mb_of() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  echo "$(($(tail -n 1 "$work/rss") * 1024 / 1000000))"
}

rm -f "$book"
echo
echo "| memory ($n contacts) | peak RSS (MB) |"
echo "|---|---|"
echo "| import vCard 3.0 into a new book | $(peak_mb_of "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| import again, every contact present | $(peak_mb_of "$namewell" -f "$book" import "$work/in.vcf") |"
echo "| the input file / the book file | $(($(stat -c %s "$work/in.vcf") / 1000000)) / $(($(stat -c %s "$book") / 1000000)) |"

# Hostile inputs: each at two sizes, the second four times the first, imported into a new book
# (the vdir card synced into a new book): the input's size, the seconds, the peak RSS, and the
# outcome (refused, or the contacts imported). Memory must stay within twice the input and
# 100 MiB, and the larger input within five times the seconds of the smaller.
hostile() {
  local kind="$1" mb="$2" path="$work/hostile"
  rm -rf "$path" "$path.edb" "$path.csv" "$path.vcf"
  python3 - "$kind" "$mb" "$path" <<'PY'
import os, sys
kind, mb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
size = mb << 20
chunk = 1 << 20
def fill(f, byte, n):
    block = byte * chunk
    while n > 0:
        f.write(block[:min(n, chunk)])
        n -= chunk
if kind == "header":
    with open(path + ".csv", "wb") as f:
        fill(f, b",", size)
        f.write(b"\nAnn,Lee\n")
elif kind == "copies":
    with open(path + ".csv", "wb") as f:
        f.write(b"first_name,last_name\n")
        f.write(b"Ann,Lee\n" * (size // 8))
elif kind == "note":
    with open(path + ".vcf", "wb") as f:
        f.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:")
        fill(f, b"x", size)
        f.write(b"\r\nEND:VCARD\r\n")
elif kind == "no-line-break":
    with open(path + ".vcf", "wb") as f:
        fill(f, b"x", size)
elif kind == "vdir-card":
    os.mkdir(path)
    with open(os.path.join(path, "big.vcf"), "wb") as f:
        f.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big\r\nN:Lee;Ann;;;\r\nNOTE:")
        fill(f, b"x", size)
        f.write(b"\r\nEND:VCARD\r\n")
PY
  local input words
  case "$kind" in
    header | copies) input="$path.csv"; words=(import "$input") ;;
    note | no-line-break) input="$path.vcf"; words=(import "$input") ;;
    vdir-card) input="$path/big.vcf"; words=(sync --vdir "$path") ;;
  esac
  sync
  /usr/bin/time -v "$namewell" -f "$path.edb" "${words[@]}" >/dev/null 2>"$work/time.txt" || true
  local outcome
  outcome="$(grep -m 1 -E '^(namewell: |Imported|Synced|[0-9]+ )' "$work/time.txt" | sed "s|$work/||g" | cut -c 1-70)"
  awk -F': ' -v mb="$(($(stat -c %s "$input") / 1048576))" -v what="$kind" -v outcome="$outcome" '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = t[n] + 60 * t[n - 1] }
    /Maximum resident set size/ { kb = $2 }
    END { printf "| %s | %d | %.2f | %.0f | %s |\n", what, mb, s, kb / 1024, outcome }' "$work/time.txt"
}
echo
echo "| hostile input | input (MiB) | seconds | peak RSS (MiB) | outcome |"
echo "|---|---|---|---|---|"
hostile header 8
hostile header 32
hostile copies 34
hostile copies 136
hostile note 256
hostile note 1024
hostile no-line-break 128
hostile no-line-break 512
hostile vdir-card 256
hostile vdir-card 1024
