#!/usr/bin/env bash
# Runs the fuzz targets of BUILD_DIR (built with ORVA_FUZZ): makes the seed
# corpora afresh, replays each target's regression inputs (fuzz/regressions/
# <target>/), then fuzzes every target for SECONDS, FUZZ_JOBS targets at once
# (default: all of them, spread over the cores by the system). Corpora grow in BUILD_DIR/fuzz/corpus/, crash
# inputs land in BUILD_DIR/fuzz/crashes/, logs in BUILD_DIR/fuzz/logs/. Prints
# one line per target (executions and result); exits 1 when any target failed.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(chunk_stream amf0 amf3 rtmp_url h264 aac mpeg2_video mpeg_audio pcm ts_writer json_reader avcunpack_input splitter_headers buffer_reader aacunpack_input mpgreader isoreader profile remote_frames)
work=$build/fuzz
jobs=${FUZZ_JOBS:-${#targets[@]}}

# Per target: the longest input and a dictionary, where they help.
declare -A options=(
  [chunk_stream]="-max_len=8192 -dict=$here/dict/amf.dict"
  [amf0]="-max_len=512 -dict=$here/dict/amf.dict"
  [amf3]="-max_len=512 -dict=$here/dict/amf.dict"
  [rtmp_url]="-max_len=256 -dict=$here/dict/rtmp_url.dict"
  [h264]="-max_len=16384 -dict=$here/dict/h264.dict"
  [aac]="-max_len=4096 -dict=$here/dict/audio.dict"
  [mpeg2_video]="-max_len=16384 -dict=$here/dict/mpeg2_video.dict"
  [mpeg_audio]="-max_len=4096 -dict=$here/dict/audio.dict"
  [pcm]="-max_len=4096"
  [ts_writer]="-max_len=2048"
  [json_reader]="-max_len=1024 -dict=$here/dict/json.dict"
  [avcunpack_input]="-max_len=16384 -dict=$here/dict/h264.dict"
  [splitter_headers]="-max_len=16384"
  [buffer_reader]="-max_len=8192"
  [aacunpack_input]="-max_len=16384 -dict=$here/dict/audio.dict"
  [mpgreader]="-max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=256"
  # The malloc limit makes an allocation from an announced count fail the run.
  [isoreader]="-max_len=65536 -rss_limit_mb=512 -malloc_limit_mb=96"
  [remote_frames]="-max_len=140000"
)

rm -rf "$work/seeds" "$work/logs"
mkdir -p "$work/logs" "$work/crashes"
"$here/seeds.sh" "$build" "$work/seeds"

# One target: the regression inputs, then the timed run. Its log's last line
# is its summary.
fuzz_one() {
  local target=$1 program=$build/bin/fuzz_$1 log=$work/logs/$1.log
  local regressions=("$here/regressions/$target"/*)
  if [ -e "${regressions[0]}" ] && ! "$program" "${regressions[@]}" >"$log" 2>&1; then
    echo "$target: FAILED on a regression input (see $log)" >>"$log"
    return 0
  fi
  mkdir -p "$work/corpus/$target"
  # shellcheck disable=SC2086
  timeout -k 10 $((seconds + 120)) "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 \
    -artifact_prefix="$work/crashes/$target-" ${options[$target]} "$work/corpus/$target" "$work/seeds/$target" \
    >>"$log" 2>&1 && status=ok || status="FAILED (see $log)"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$target: ${runs:-0} executions, $status" >>"$log"
}
export -f fuzz_one
export build here work seconds
export options_text=$(declare -p options)

echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at once"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'eval "$options_text"; fuzz_one "$@"' _ {}
failed=0
for target in "${targets[@]}"; do
  summary=$(tail -1 "$work/logs/$target.log")
  echo "$summary"
  case $summary in *FAILED*) failed=1 ;; esac
done
exit $failed
