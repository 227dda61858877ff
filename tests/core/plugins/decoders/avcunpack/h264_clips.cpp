/*
 * Runs ffmpeg and ffprobe as shell commands, reads clip packets through libavformat and drives the
 * decoder in a filter graph, so that its frames can be set against ffmpeg's. ReadPackets yields
 * the avcC and the timed packets; Avc1Type turns that avcC into an input type and DecodeFrames
 * feeds the packets in with it, while DecodeFile lets a demux source supply them. ReferenceMd5s
 * and Md5sOf go through the same framemd5 parser, so their lists compare entry by entry. A failed
 * command shows up as an empty or short list and a failed connection as a run still at E_FAIL, so
 * callers check both.
 */
#include "h264_clips.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "dshow/filters/platform_filters.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace avctest {
namespace {

// Collects the command's standard output, one entry per line without its line end. The exit status
// is not reported: a command that fails just leaves fewer lines, or none.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  // fgets stores at most 4095 characters at a time, so a longer line would arrive as several
  // entries.
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  pclose(pipe);
  return lines;
}

// The MD5 column of ffmpeg's framemd5 lines.
std::vector<std::string> Md5Column(const std::vector<std::string>& lines) {
  std::vector<std::string> md5s;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    // The fields are separated by a comma and a space and the hash comes last, so comma + 2 lands
    // on its first digit: "0, 0, 0, 1, 38016, ab12" gives "ab12".
    if (comma != std::string::npos) md5s.push_back(line.substr(comma + 2));
  }
  return md5s;
}

// The single quotes keep a path with spaces one word for the shell. The path itself must hold no
// single quote.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

bool MakeClip(const std::string& arguments, const std::filesystem::path& output) {
  return std::system(("ffmpeg -v error -y " + arguments + " " + Quoted(output)).c_str()) == 0;
}

Packets ReadPackets(const std::filesystem::path& clip) {
  Packets packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, clip.c_str(), nullptr, nullptr) < 0) return packets;
  // Fills in stream fields such as the average frame rate. The packets it reads ahead are buffered
  // by libavformat, so the loop below still starts with the first one.
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video >= 0) {
    const AVStream* stream = format->streams[video];
    const AVCodecParameters* codec = stream->codecpar;
    packets.avcC.assign(codec->extradata, codec->extradata + codec->extradata_size);
    packets.width = codec->width;
    packets.height = codec->height;
    // A stream without a known average rate counts as 25 fps. The duration is in 100 ns units:
    // 10000000 * 1 / 25 = 400000, which is 40 ms.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{25, 1};
    packets.frameDuration = av_rescale(10000000, rate.den, rate.num);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == video) {
        videotest::Frame frame;
        // The bytes are copied because av_packet_unref releases the payload before the next read.
        frame.bytes.assign(packet->data, packet->data + packet->size);
        // From stream ticks to 100 ns units: pts 512 in a 1/12800 time base becomes 400000.
        // Packets come in decoding order, so with B-frames these start times do not simply ascend.
        frame.start = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 10000000});
        frame.stop = frame.start + packets.frameDuration;
        packets.frames.push_back(std::move(frame));
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return packets;
}

CMediaType Avc1Type(const Packets& packets) {
  // The avcC's parameter sets, each behind its 16-bit length, as they stand in the record.
  std::vector<BYTE> header;
  const std::vector<BYTE>& c = packets.avcC;
  // Byte 5 holds the number of sequence parameter sets in its low five bits; the picture parameter
  // sets follow with a full count byte. With one 25-byte sequence set, its length is at 6, its
  // data at 8 to 32, and the next count at 33.
  size_t at = 5;
  for (int kind = 0; kind < 2 && at < c.size(); ++kind) {
    int count = kind == 0 ? c[at] & 0x1F : c[at];
    ++at;
    for (; count > 0 && at + 2 <= c.size(); --count) {
      // The length is big-endian and does not count its own two bytes, hence the 2 + length in the
      // copy and in the step.
      const size_t length = (c[at] << 8) | c[at + 1];
      header.insert(header.end(), c.begin() + at, c.begin() + at + 2 + length);
      at += 2 + length;
    }
  }
  // dwSequenceHeader is a placeholder array at the end of the structure, so the size is counted
  // from its offset and not with sizeof. The vector zeroes the fields that are not set below.
  std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = packets.width;
  info->hdr.bmiHeader.biHeight = packets.height;
  info->hdr.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
  info->hdr.AvgTimePerFrame = packets.frameDuration;
  info->hdr.dwPictAspectRatioX = 16;
  info->hdr.dwPictAspectRatioY = 9;
  info->cbSequenceHeader = static_cast<DWORD>(header.size());
  info->dwProfile = c.size() > 1 ? c[1] : 0;
  info->dwLevel = c.size() > 3 ? c[3] : 0;
  // For AVC1 this field carries the size of the NAL length prefix. The record stores it less one
  // in two bits: 0xFF gives 3 + 1 = 4. A record too short to tell counts as 4.
  info->dwFlags = c.size() > 4 ? (c[4] & 3) + 1 : 4;
  if (!header.empty()) std::memcpy(reinterpret_cast<BYTE*>(info->dwSequenceHeader), header.data(), header.size());
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_AVC1);
  type.SetFormatType(&FORMAT_MPEG2Video);
  type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return type;
}

// VIDEOINFOHEADER has no room for parameter sets, so they have to arrive within the byte stream
// itself.
CMediaType H264Type(int width, int height, REFERENCE_TIME frameDuration) {
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  info.AvgTimePerFrame = frameDuration;
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_H264);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return type;
}

std::vector<std::string> ReferenceMd5s(const std::filesystem::path& clip, int cropWidth, int cropHeight) {
  // The crop is anchored at 0:0 because ffmpeg would otherwise take it from the centre of the
  // picture.
  const std::string crop =
      cropWidth > 0 ? " -vf crop=" + std::to_string(cropWidth) + ":" + std::to_string(cropHeight) + ":0:0" : "";
  // With passthrough ffmpeg neither repeats nor drops frames to even out the rate, which keeps one
  // hash per decoded frame.
  return Md5Column(Lines("ffmpeg -v error -i " + Quoted(clip) + crop +
                         " -fps_mode passthrough -pix_fmt yuv420p -f framemd5 - 2>/dev/null"));
}

std::vector<std::string> Md5sOf(const std::vector<videotest::Received>& frames, int width, int height,
                                const std::filesystem::path& folder) {
  const auto raw = folder / "decoded.yuv";
  {
    // The inner scope closes the file, and so flushes it, before ffmpeg opens it.
    std::ofstream out(raw, std::ios::binary);
    for (const videotest::Received& frame : frames) {
      out.write(reinterpret_cast<const char*>(frame.bytes.data()), static_cast<std::streamsize>(frame.bytes.size()));
    }
  }
  // ffmpeg cuts the file by size alone, 176 * 144 * 3 / 2 = 38016 bytes for a 176x144 frame, so
  // one sample of another size would shift all the frames after it.
  return Md5Column(Lines("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" +
                         std::to_string(height) + " -i " + Quoted(raw) + " -f framemd5 - 2>/dev/null"));
}

std::vector<double> ProbeFrameTimes(const std::filesystem::path& clip) {
  std::vector<double> times;
  for (const std::string& line :
       Lines("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + Quoted(clip))) {
    // std::stod throws on text that does not start with a number, so a frame without a time ends
    // the test with an exception.
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

std::vector<char> ProbeFrameTypes(const std::filesystem::path& clip) {
  std::vector<char> types;
  for (const std::string& line :
       Lines("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " + Quoted(clip))) {
    if (!line.empty()) types.push_back(line[0]);
  }
  return types;
}

Decoded DecodeFrames(const CMediaType& inputType, std::vector<videotest::Frame> frames, const CMediaType& outputType,
                     CH264Decoder* decoder, std::function<void(size_t n)> beforeFrame) {
  Decoded decoded;
  HRESULT hr = S_OK;
  if (!decoder) decoder = static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr));
  // The references own the filters, while the raw pointers are only borrowed. A decoder passed in
  // is released here at the end too, so a caller who wants to query it afterwards must hold a
  // reference of its own.
  CComPtr<IBaseFilter> decoderRef(decoder);
  auto* source = new videotest::FrameSource(inputType, std::move(frames), std::move(beforeFrame));
  CComPtr<IBaseFilter> sourceRef(source);
  auto* sink = new videotest::SampleSink();
  CComPtr<IBaseFilter> sinkRef(sink);
  videotest::VideoGraph graph;
  graph.Add(sourceRef, L"source");
  graph.Add(decoderRef, L"decoder");
  graph.Add(sinkRef, L"sink");
  if (graph.Connect(source->Output(), decoder->GetPin(0), &inputType) != S_OK ||
      graph.Connect(decoder->GetPin(1), sink->Input(), &outputType) != S_OK) {
    return decoded;
  }
  decoded.run = graph.RunToEnd(120000);
  // The samples are taken while sinkRef still keeps the sink alive.
  decoded.samples = sink->Samples();
  return decoded;
}

Decoded DecodeFile(const std::filesystem::path& clip, const CMediaType& outputType) {
  Decoded decoded;
  videotest::VideoGraph graph;  // first: it starts COM on this thread
  CComPtr<IBaseFilter> demux = videotest::DemuxSourceOn(clip);
  if (!demux) return decoded;
  HRESULT hr = S_OK;
  auto* decoder = static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr));
  CComPtr<IBaseFilter> decoderRef(decoder);
  auto* sink = new videotest::SampleSink();
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(demux, L"demux");
  graph.Add(decoderRef, L"decoder");
  graph.Add(sinkRef, L"sink");
  // No type is forced on the first connection: the demux pin and the decoder agree on one
  // themselves, unlike in DecodeFrames.
  if (graph.Connect(videotest::FreePin(demux, PINDIR_OUTPUT), decoder->GetPin(0)) != S_OK ||
      graph.Connect(decoder->GetPin(1), sink->Input(), &outputType) != S_OK) {
    return decoded;
  }
  decoded.run = graph.RunToEnd(120000);
  decoded.samples = sink->Samples();
  return decoded;
}

}  // namespace avctest
