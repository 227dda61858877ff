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

if ! command -v nginx >/dev/null || [ ! -f /usr/lib/nginx/modules/ngx_rtmp_module.so ]; then
  echo "nginx with the RTMP module is missing (make deps installs it): skipping the publish demonstration"
  exit 0
fi
echo
echo "Publishing: the same clip through the RTMP writer (rtmppush.so) to an nginx RTMP server"
echo "on 127.0.0.1, which records it; ffprobe then reads the recording:"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# nginx's worker runs as nobody: it must reach the record folder.
chmod 755 "$work" && mkdir -p "$work/rec" && chmod 1777 "$work/rec"
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
events { worker_connections 64; }
rtmp { server { listen 127.0.0.1:$port;
  application live { live on; record all; record_path $work/rec; } } }
CONF
timeout -k 5 60 nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
trap 'kill -QUIT $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  ss -ltn "sport = :$port" | grep -q LISTEN && break
  sleep 0.1
done
"$build/bin/graphrun" --live --source "$work/clip.mp4" \
  --sink "rtmppush.so:{B4FB59C5-983B-4D96-9204-F8B0E46704EE}" --dest "rtmp://127.0.0.1:$port/live/demo" 2>"$work/publish.log" |
  grep -E "EC_ORVA_RTMP_WRITER_STATUS|EC_COMPLETE|result" || true
kill -QUIT $nginx_pid
wait $nginx_pid 2>/dev/null || true
ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,sample_rate,nb_read_frames \
  -of compact "$work/rec/demo.flv" || { ls -la "$work" "$work/rec"; cat "$work/error.log"; }
