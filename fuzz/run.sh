#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# and runs each on a copy of its seed corpus for a bounded time. Any crash, sanitizer report,
# leak, timeout or out-of-memory ends the script with a non-zero status; the input that caused
# it is left in the artifacts folder that the script names.
#   fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="build/fuzz"
work="$(mktemp -d "${TMPDIR:-/tmp}/namewell-fuzz-run-XXXXXX")"

CXX=clang++ cmake -S . -B "$build" -DNAMEWELL_FUZZ=ON -DNAMEWELL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j8 --target fuzz_unpack_value fuzz_database fuzz_vcard_reader \
  fuzz_csv_reader fuzz_vcard_update

for target in fuzz_unpack_value fuzz_database fuzz_vcard_reader fuzz_csv_reader fuzz_vcard_update; do
  echo "== $target for ${seconds} s"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus"; then
    echo "$target found a fault; the input is in $work/$target/artifacts/" >&2
    exit 1
  fi
done
rm -rf "$work"
echo "== fuzzing found nothing"
