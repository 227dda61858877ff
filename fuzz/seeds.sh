#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets into OUT_DIR/<target>/: short
# elementary streams made by ffmpeg from lavfi sources, the RTMP seeds from
# the project's own writers (BUILD_DIR's fuzz_make_rtmp_seeds), URLs and JSON
# documents as text.
# Usage: fuzz/seeds.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
mkdir -p "$out"/{h264,aac,mpeg2_video,mpeg_audio,pcm,rtmp_url,ts_writer,json_reader,avcunpack_input,splitter_headers,buffer_reader,aacunpack_input,mpgreader,isoreader,profile,remote_frames}

video() { ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 "$@"; }
audio() { ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate="$1" -t 0.2 "${@:2}"; }

video -c:v libx264 -profile:v main -bf 3 -g 5 -f h264 "$out/h264/main_bf3.264"
video -c:v libx264 -profile:v high -bf 3 -x264-params b-pyramid=normal:interlaced=1 -f h264 "$out/h264/high_interlaced.264"
video -c:v libx264 -profile:v baseline -g 4 -f h264 "$out/h264/baseline.264"
video -c:v mpeg2video -bf 2 -g 6 -f mpeg2video "$out/mpeg2_video/progressive.m2v"
video -c:v mpeg2video -bf 2 -g 6 -flags +ilme+ildct -top 1 -f mpeg2video "$out/mpeg2_video/interlaced.m2v"
video -c:v mpeg1video -bf 1 -f mpeg1video "$out/mpeg2_video/mpeg1.m1v"
audio 44100 -c:a aac -ac 2 -f adts "$out/aac/stereo_44100.aac"
audio 8000 -c:a aac -ac 1 -f adts "$out/aac/mono_8000.aac"
audio 48000 -c:a mp2 -ac 2 -f mp2 "$out/mpeg_audio/layer2_48000.mp2"
audio 22050 -c:a mp2 -ac 1 -f mp2 "$out/mpeg_audio/layer2_22050.mp2"
audio 44100 -c:a libmp3lame -write_xing 0 -f mp3 "$out/mpeg_audio/layer3_44100.mp3"
audio 8000 -c:a libmp3lame -write_xing 0 -f mp3 "$out/mpeg_audio/layer3_8000.mp3"
audio 48000 -t 0.02 -ac 2 -f s16le "$out/pcm/s16_stereo.pcm"
audio 44100 -t 0.02 -ac 1 -f s24le "$out/pcm/s24_mono.pcm"
cp "$out/h264/main_bf3.264" "$out/aac/stereo_44100.aac" "$out/ts_writer/"
cp "$out"/h264/*.264 "$out/avcunpack_input/"
# The splitter parsers: the stream at the front of the input, the choices at its end.
video -c:v mpeg2video -f mpegts "$out/splitter_headers/video.ts"
video -c:v mpeg1video -f mpeg "$out/splitter_headers/system.mpg"
audio 48000 -ac 2 -c:a ac3 -f ac3 "$out/splitter_headers/audio.ac3"
audio 48000 -ac 2 -c:a pcm_dvd -f vob "$out/splitter_headers/lpcm.vob"
cp "$out/h264/main_bf3.264" "$out/mpeg2_video/progressive.m2v" "$out/aac/stereo_44100.aac" \
  "$out/mpeg_audio/layer2_48000.mp2" "$out/splitter_headers/"
head -c 4096 "$out/splitter_headers/video.ts" > "$out/buffer_reader/ts_head"
cp "$out"/aac/*.aac "$out/aacunpack_input/"
ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=sin(300*2*PI*t)|sin(500*2*PI*t)|sin(700*2*PI*t)|sin(80*2*PI*t)|sin(900*2*PI*t)|sin(1100*2*PI*t):s=48000:c=5.1:d=0.1" \
  -c:a aac -f adts "$out/aacunpack_input/surround_48000.aac"
# The MPEG splitter: short transport and program streams, and PVA packets written byte by byte.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440 -t 0.3 \
  -c:v libx264 -bf 3 -g 5 -c:a aac -f mpegts "$out/mpgreader/h264_aac.ts"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440 -t 0.3 \
  -c:v mpeg2video -c:a mp2 -f vob "$out/mpgreader/mpeg2_mp2.vob"
# PVA: video packets with a PTS, then audio packets carrying an MP2 PES.
python3 - "$out/mpgreader/packets.pva" <<'PVA'
import sys
out = b""
for i in range(5):
    out += b"AV\x01" + bytes([i]) + b"\x55\x10\x00\x0c" + bytes([0, 0, i * 16, 0]) + b"\x00\x00\x01\xb3\x04\x00\x30\x13"
    out += b"AV\x02" + bytes([i]) + b"\x55\x00\x00\x0f\x00\x00\x01\xc0\x00\x09\x21\x00\x01\x00" + bytes([i * 8 + 1])
    out += b"\xff\xfd\x84\x00"
open(sys.argv[1], "wb").write(out)
PVA

n=0
while read -r url; do
  printf '%s' "$url" > "$out/rtmp_url/url$((n++))"
done <<'URLS'
rtmp://127.0.0.1/live/stream
rtmp://example.test:1935/app/instance/key?token=abc
rtmpt://host:80/app+stream
RTMPS://host/app/stream
rtmpte://[::1]:19350/a/b/c
rtmp://host:65536/app
rtmp://host\app\stream
URLS

n=0
while read -r json; do
  printf '%s' "$json" > "$out/json_reader/doc$((n++))"
done <<'JSON'
{"version2":2890,"version3":"3801"}
{"name":"caf\u00e9 \"quoted\" \/ \\ \b\f\n\r\t","list":[1,-2,3.5e-2,true,false,null,{},[]]}
[{"a":{"b":[{"c":"d"}]}},-0,0.5,1E+9,4294967296,-2147483648]
{"a":1,,"b" 2,}
{"a":1] {"a":1} {"b":2} [1.] ["\u12G4"] ["\x"]
JSON
printf '{\n  "version3": 3773,\n  "notes": "line\\nbreak"\n}\n' > "$out/json_reader/pretty"

# The settings profiles: one document of each layout (the first byte: reader, encoding, apply).
printf '\x05<profile><description>d</description><capture><video><device>0</device><device_options><left>1</left>'\
'</device_options><size><width>640;320</width></size><frame_rate>25</frame_rate></video></capture><encode><video>'\
'<datarate>500,800</datarate><advanced><level>3.1</level></advanced></video></encode><output><rtmp><url>rtmp://h/a'\
'</url><stream>s</stream></rtmp></output><option><key>H264Level</key><value>31</value></option></profile>' \
  > "$out/profile/live_encoder"
printf '\x04<orvantisVelcasterPluginOptions><Capture><VideoSource1><Device>x.mp4</Device></VideoSource1></Capture>'\
'<Output><URL>/tmp/a.mp4</URL></Output><ActivateKeyServer>1</ActivateKeyServer></orvantisVelcasterPluginOptions>' \
  > "$out/profile/plugin"

"$build/bin/fuzz_make_rtmp_seeds" "$out"
# The MP4 splitter: small movies of every layout it reads.
both() { ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 "$@"; }
both -c:v libx264 -bf 3 -g 5 -c:a aac "$out/isoreader/plain.mp4"
both -c:v libx264 -bf 3 -g 5 -c:a aac -movflags frag_keyframe+empty_moov "$out/isoreader/fragmented.mp4"
both -c:v libx264 -g 5 -c:a aac -movflags frag_keyframe+empty_moov+default_base_moof "$out/isoreader/moof_base.mp4"
both -c:v mpeg2video -c:a pcm_s16be "$out/isoreader/twos.mov"
audio 48000 -ac 2 -c:a pcm_s24be "$out/isoreader/in24.mov"
audio 48000 -ac 2 -c:a libmp3lame "$out/isoreader/mp3.mp4"

# Remote-control frames: a heartbeat, a key event, a command, a bitrate change.
printf '\x08\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x41\x00\x00\x00\x00\x02\x00\x00\x10\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x03\x20\x05\x03' \
  > "$out/remote_frames/frames"
