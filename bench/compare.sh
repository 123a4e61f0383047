#!/usr/bin/env bash
# Two commits' benchmark side by side in one run: each commit is checked out into a temporary
# git worktree and its namewell_bench built there (Release, tests off), then both run the same
# engines at the same sizes, interleaved (BASE then HEAD, then HEAD then BASE in the next round),
# so that the machine's load falls on both alike. Prints one line per workload, size and engine:
# the best of the rounds for each build, every round's figure, and HEAD's best over BASE's best
# (below 1: HEAD is faster; rows of bytes compare sizes).
#
#   bash bench/compare.sh BASE [HEAD]
#
# HEAD defaults to the commit checked out. Environment: N (sizes, default 10000,100000,1000000),
# ENGINES (default store), LIMIT (seconds per workload, default 60), ROUNDS (default 2), JOBS
# (build jobs, default 4), KEEP=1 leaves the temporary folder (its path is printed).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || "$1" == -h || "$1" == --help ]]; then
  echo "usage: bash bench/compare.sh BASE [HEAD]" >&2
  exit 2
fi
sizes="${N:-10000,100000,1000000}"
engines="${ENGINES:-store}"
limit="${LIMIT:-60}"
rounds="${ROUNDS:-2}"
jobs="${JOBS:-4}"

repo="$(git rev-parse --show-toplevel)"
base="$(git -C "$repo" rev-parse --verify "$1^{commit}")"
head="$(git -C "$repo" rev-parse --verify "${2:-HEAD}^{commit}")"
work="$(mktemp -d /tmp/namewell_compare.XXXXXX)"

cleanup() {
  for side in base head; do
    [[ -d "$work/$side" ]] && git -C "$repo" worktree remove --force "$work/$side" >/dev/null 2>&1
  done
  git -C "$repo" worktree prune
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

build() {
  local side="$1" commit="$2"
  git -C "$repo" worktree add --detach "$work/$side" "$commit" >/dev/null 2>&1
  echo "building $side ($(git -C "$repo" log -1 --format='%h %s' "$commit" | cut -c1-70))" >&2
  cmake -S "$work/$side" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=Release \
    -DNAMEWELL_TESTS=OFF -DNAMEWELL_BENCH=ON >"$work/$side.configure.log" 2>&1 ||
    { cat "$work/$side.configure.log" >&2; exit 1; }
  cmake --build "$work/$side/build" --target namewell_bench --parallel "$jobs" \
    >"$work/$side.build.log" 2>&1 || { tail -50 "$work/$side.build.log" >&2; exit 1; }
}
build base "$base"
build head "$head"

# One run of one side at one size: its CSV lines, each prefixed by the side.
run() {
  local side="$1" n="$2"
  echo "running $side at N = $n" >&2
  "$work/$side/build/bench/namewell_bench" --n "$n" --engines "$engines" --limit "$limit" \
    --csv 2>/dev/null | sed -n "s/^/$side,/p"
}

results="$work/results.csv"
: >"$results"
IFS=',' read -ra size_list <<<"$sizes"
for ((round = 1; round <= rounds; ++round)); do
  for n in "${size_list[@]}"; do
    if ((round % 2 == 1)); then
      run base "$n" >>"$results"
      run head "$n" >>"$results"
    else
      run head "$n" >>"$results"
      run base "$n" >>"$results"
    fi
  done
done

echo "base $(git -C "$repo" log -1 --format='%h %s' "$base" | cut -c1-90)"
echo "head $(git -C "$repo" log -1 --format='%h %s' "$head" | cut -c1-90)"
echo "best of $rounds rounds, ns per operation (bytes for *_bytes rows); head/base below 1: head is faster;"
echo "'>': a round stopped at the time limit (the operations done so far)"
awk -F, '
  $2 == "workload" { next }
  $2 ~ /_partial_ops$/ { partial[$1, substr($2, 1, length($2) - 12) "," $3 "," $4] = 1; next }
  {
    key = $2 "," $3 "," $4
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    side = $1; value = $5 + 0
    if (!((side, key) in best) || value < best[side, key]) best[side, key] = value
    runs[side, key] = runs[side, key] (runs[side, key] == "" ? "" : " ") sprintf("%.0f", value)
  }
  END {
    printf "%-22s %8s %-16s %14s %14s %7s   %s\n", "workload", "n", "engine", "base", "head", \
      "head/base", "rounds (base | head)"
    for (i = 1; i <= count; ++i) {
      key = order[i]; split(key, part, ",")
      b = ((("base", key) in best) ? sprintf("%s%.1f", (("base", key) in partial) ? ">" : "", best["base", key]) : "-")
      h = ((("head", key) in best) ? sprintf("%s%.1f", (("head", key) in partial) ? ">" : "", best["head", key]) : "-")
      ratio = ((("base", key) in best) && (("head", key) in best) && best["base", key] > 0) ? \
        sprintf("%.2fx", best["head", key] / best["base", key]) : "-"
      printf "%-22s %8s %-16s %14s %14s %7s   %s | %s\n", part[1], part[2], part[3], b, h, \
        ratio, runs["base", key], runs["head", key]
    }
  }' "$results"
