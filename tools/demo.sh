#!/usr/bin/env bash
# `make run`: a short demonstration of what the system can do so far. Exits 0
# when every step worked; otherwise it says which step failed and exits 1.
set -uo pipefail
build="${1:-build}"

work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill -QUIT "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "make run: FAILED: $*" >&2
  exit 1
}
export ORVA_REGISTRY_DIR="$work/registry"
mkdir -p "$ORVA_REGISTRY_DIR"

echo "A broadcast through the engine control (castengine.so), hosted by castctl: the synthetic"
echo "camera and microphone, encoded as H.264 and AAC, published to an nginx RTMP server on"
echo "127.0.0.1 and written into an MP4 file beside it. The control's events follow:"
# nginx's worker runs as nobody: it must reach the record folder.
chmod 755 "$work" && mkdir -p "$work/rec" && chmod 1777 "$work/rec"

# Starts nginx on a free port; a port taken between the choice and the bind
# is tried again with another one.
start_nginx() {
  for _ in 1 2 3 4 5; do
    port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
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
    for _ in $(seq 50); do
      ss -ltn "sport = :$port" | grep -q LISTEN && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -QUIT "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
    nginx_pid=""
  done
  return 1
}
start_nginx || { cat "$work/error.log" >&2; fail "nginx did not start listening"; }

seconds=10
# castctl loads castengine.so from ../lib beside itself, and the engine the filter modules beside it.
timeout -k 5 $((seconds + 60)) "$build/bin/castctl" \
  --put "DestinationURL=rtmp://127.0.0.1:$port/live+demo" --put "DestinationURL2=$work/rec/demo.mp4" \
  --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 --put VideoBitrate=2000 \
  --put AudioBitrate=128 --broadcast "$seconds" 2>"$work/castctl.log"
broadcast=$?
[ "$broadcast" -eq 0 ] || { tail -20 "$work/castctl.log" >&2; fail "the broadcast (castctl exited with $broadcast)"; }

kill -QUIT "$nginx_pid"
wait "$nginx_pid" 2>/dev/null
nginx_pid=""
for recording in "$work/rec/demo.flv" "$work/rec/demo.mp4"; do
  echo
  echo "ffprobe of $(basename "$recording"):"
  ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,start_time,duration \
    -of compact "$recording" || fail "ffprobe could not read $(basename "$recording")"
done
echo
echo "make run: every demonstration step worked."
