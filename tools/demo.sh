#!/usr/bin/env bash
# `make run`: a short demonstration of what the system can do so far.
set -euo pipefail
build="${1:-build}"

"$build/bin/orva-demo"

if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is missing (make deps installs it): skipping the media graph demonstration"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ORVA_REGISTRY_DIR="$work/registry"
mkdir -p "$ORVA_REGISTRY_DIR"

echo
echo "A media graph: a 2-second H.264/AAC clip made by ffmpeg, read by the demux source and"
echo "delivered to the null renderer in real time (--live):"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 2 \
  -c:v libx264 -bf 3 -c:a aac "$work/clip.mp4"
"$build/bin/graphrun" --live --source "$work/clip.mp4" \
  --sink "nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}"
