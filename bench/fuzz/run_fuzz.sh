#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each for a
# bounded time. Not part of the normal build or the test command.
#   bench/fuzz/run_fuzz.sh [seconds per target, default 60]
# Needs Debian's clang and libfuzzer-14-dev.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
out="${FUZZ_OUT:-/tmp/kontavo-fuzz}"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I "$root")

"$cxx" "${flags[@]}" -o "$out/text_to_number_fuzz" \
  "$root/bench/fuzz/text_to_number_fuzz.cpp" "$root/protocol/text_to_number.cpp"
"$cxx" "${flags[@]}" -o "$out/remote_messages_fuzz" \
  "$root/bench/fuzz/remote_messages_fuzz.cpp" "$root/controller/remote/remote_server_logic.cpp" \
  "$root/protocol/text_to_number.cpp"

status=0
for target in text_to_number_fuzz remote_messages_fuzz; do
  work="$out/$target.run"
  rm -rf "$work" && mkdir -p "$work/corpus"
  printf 'Pass:secret' >"$work/corpus/login"
  printf 'repeat' >"$work/corpus/repeat"
  printf '$3F' >"$work/corpus/hex"
  printf -- '-2147483648' >"$work/corpus/min"
  (cd "$work" && "$out/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=512 corpus \
     >"$work/log" 2>&1) || status=1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo "?")
  crashes=$(find "$work" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' | wc -l)
  echo "$target: $execs executions in ${seconds} s, $crashes crashes (log: $work/log)"
done
exit "$status"
