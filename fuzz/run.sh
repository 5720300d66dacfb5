#!/usr/bin/env bash
# Builds the WSQ decoder's libFuzzer target with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and fuzzes it for SECONDS.
#
#   fuzz/run.sh SECONDS [extra libFuzzer arguments]
#
# The working corpus is build-fuzz/corpus, seeded from fuzz/corpus (writer
# seeds), the sample files and the regression files of tests/data; what the
# fuzzer learns stays there between runs.  A crash, leak, timeout or
# out-of-memory is written to build-fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [libFuzzer arguments]" >&2
  exit 2
fi
seconds=$1; shift

# clang and its runtime libraries (libFuzzer and the sanitizers) come from
# Debian; install them when missing.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
CXX=clang++
command -v clang++-14 >/dev/null && CXX=clang++-14

out=build-fuzz
mkdir -p "$out/obj" "$out/corpus" "$out/artifacts"

# The target and the decoder, rebuilt only when a source is newer.
flags=(-std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Iwsq)
objs=()
for src in wsq/*.cpp fuzz/fuzz_wsq.cpp; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  # The synthesis is arithmetic over every pixel: tracing its comparisons
  # costs most of the run time and teaches the fuzzer nothing about the
  # file's structure.  Its edges are still counted.
  extra=()
  [ "$src" = wsq/wsq_synth.cpp ] && extra=(-O2 -fno-sanitize-coverage=trace-cmp)
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find wsq -name '*.h' -newer "$obj")" ]; then
    "$CXX" "${flags[@]}" "${extra[@]}" -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done
"$CXX" "${flags[@]}" "${objs[@]}" -o "$out/fuzz_wsq"

# Writer seeds: committed in fuzz/corpus; regenerated only if that is gone.
if [ -z "$(ls -A fuzz/corpus 2>/dev/null)" ]; then
  mkdir -p fuzz/corpus
  "$CXX" -std=c++17 -O2 -Iwsq -Itests/wsqwriter fuzz/make_seeds.cpp \
    tests/wsqwriter/wsq_writer.cpp wsq/*.cpp -o "$out/make_seeds"
  "$out/make_seeds" fuzz/corpus
fi

# The sample files, without the images beside them.
mkdir -p "$out/samples"
cp tests/data/*.wsq "$out/samples/"
seeds=(fuzz/corpus "$out/samples")
[ -d tests/data/regressions ] && seeds+=(tests/data/regressions)

# Inputs larger than max_len are cut to it; the large samples then seed the
# cut-file paths, and the whole-file paths come from the small writer seeds.
# The decoder's own messages are muted (-close_fd_mask=2; sanitizer reports
# still come through), and so is the warning the sanitizer prints for each
# allocation it refuses on purpose (see fuzz_wsq.cpp).
"$out/fuzz_wsq" "$out/corpus" "${seeds[@]}" \
  -dict=fuzz/wsq.dict \
  -max_total_time="$seconds" \
  -max_len=40000 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=2048 \
  -timeout=10 \
  -close_fd_mask=2 \
  -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" \
  "$@" 2>&1 | grep -v --line-buffered '^==[0-9]*==WARNING: AddressSanitizer failed to allocate'
