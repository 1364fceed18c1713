#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them.
#
#   fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]
#
# TARGET is open_walk, open_modify (mutated files), api (sequences of
# calls, see storage_fuzz_entries.h), analysis (files analysed, see
# analysis_fuzz_entry.h), recovery (files planned for recovery, see
# recovery_fuzz_entry.h; it starts from the analysis corpus too),
# propset_decode (property-set streams, see propset_fuzz_entry.h) or
# vba_decompress (VBA containers and dir streams, see vba_fuzz_entry.h). The
# run starts from the stored corpus (fuzz/corpus/TARGET), the real files of
# tests/data/corpus and the regression inputs, and adds what it finds to
# fuzz/corpus/TARGET; crashes, hangs and oversized allocations are written to
# build/fuzz/artifacts/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz/run.sh open_walk|open_modify|api|analysis|recovery|propset_decode|vba_decompress [seconds] [libFuzzer options]}
case "$target" in
  open_walk|open_modify|api|analysis|recovery) binary=storage_${target}_fuzzer ;;
  propset_decode|vba_decompress) binary=${target}_fuzzer ;;
  *) echo "fuzz/run.sh: unknown target '$target'" >&2; exit 2 ;;
esac
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
  -DTARVIX_FUZZ=ON -DTARVIX_TESTS=OFF -DTARVIX_BENCH=OFF -DTARVIX_GUI=OFF >/dev/null
cmake --build "$build" --target "$binary" -j2

corpus=fuzz/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
seeds=()
# The file targets start from real and malformed files; the other targets'
# inputs are calls or the bytes of one stream, not files.
shared=()
case "$target" in
  open_walk|open_modify|analysis) shared=(tests/data/corpus/real tests/data/corpus/malformed) ;;
  recovery) shared=(tests/data/corpus/real tests/data/corpus/malformed fuzz/corpus/analysis) ;;
esac
for dir in "${shared[@]}" tests/platform/storage/hardening/data/fuzz-$target; do
  [ -d "$dir" ] && seeds+=("$dir")
done
# Whole files: -max_len holds the largest stored or seed input, so that no
# file is cut before the target sees it. -rss_limit_mb and -malloc_limit_mb
# catch allocations that no input of that length justifies.
max_len=65536
while read -r size; do
  [ "$size" -gt "$max_len" ] && max_len=$size
done < <(find "$corpus" "${seeds[@]}" -type f -printf '%s\n')
exec "$build/bin/$binary" "$corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
