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

"$build/bin/orva-demo" || fail "the platform demonstration (orva-demo)"

echo
echo "A media graph: a 2-second H.264/AAC clip made by ffmpeg, read by the demux source and"
echo "delivered to the null renderer in real time (--live):"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 2 \
  -c:v libx264 -bf 3 -c:a aac "$work/clip.mp4" || fail "ffmpeg could not make the clip"
"$build/bin/graphrun" --live --source "$work/clip.mp4" \
  --sink "nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}" || fail "the media graph (graphrun)"

echo
echo "Publishing: the same clip through the RTMP writer (rtmppush.so) to an nginx RTMP server"
echo "on 127.0.0.1, which records it; ffprobe then reads the recording:"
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

"$build/bin/graphrun" --live --source "$work/clip.mp4" \
  --sink "rtmppush.so:{B4FB59C5-983B-4D96-9204-F8B0E46704EE}" --dest "rtmp://127.0.0.1:$port/live/demo" \
  >"$work/publish.out" 2>"$work/publish.log"
published=$?
grep -E "EC_ORVA_RTMP_WRITER_STATUS|EC_COMPLETE|result" "$work/publish.out"
[ "$published" -eq 0 ] || { tail -20 "$work/publish.log" >&2; fail "publishing through the RTMP writer"; }

kill -QUIT "$nginx_pid"
wait "$nginx_pid" 2>/dev/null
nginx_pid=""
ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,sample_rate,nb_read_frames \
  -of compact "$work/rec/demo.flv" || { cat "$work/error.log" >&2; fail "ffprobe could not read the recording"; }
echo
echo "make run: every demonstration step worked."
