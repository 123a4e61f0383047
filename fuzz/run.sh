#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# and runs each on a copy of its seed corpus for a bounded time. Any crash, sanitizer report,
# leak, timeout or out-of-memory ends the script with a non-zero status; the input that caused
# it is left in the artifacts folder that the script names.
#   fuzz/run.sh [seconds per target]
# Without a number each target runs for its time in the table below: 60 s for the store's and
# the vCard and CSV targets, 30 s for the readers of the smaller formats, so that CI's run
# stays near eight minutes; a number gives every target that time.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(
  fuzz_unpack_value:60 fuzz_database:60 fuzz_vcard_reader:60 fuzz_csv_reader:60
  fuzz_vcard_update:60 fuzz_abook_reader:30 fuzz_mutt_alias_reader:30 fuzz_ldif_reader:30
  fuzz_mail_message:30 fuzz_listing_reader:30 fuzz_multistatus:30
)
build="build/fuzz"
work="$(mktemp -d "${TMPDIR:-/tmp}/namewell-fuzz-run-XXXXXX")"

CXX=clang++ cmake -S . -B "$build" -DNAMEWELL_FUZZ=ON -DNAMEWELL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j8 --target "${targets[@]%%:*}"

for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  seconds="${1:-${entry##*:}}"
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
