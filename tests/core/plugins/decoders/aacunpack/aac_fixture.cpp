/*
 * Runs ffmpeg and ffprobe through the shell for test material and reference times, and splits
 * coded files into the frames or packets that a test feeds to the decoder. Both decode entry
 * points build a graph with their own source and end in one helper, which connects decoder and
 * sink, runs to the end and collects what arrived. Failures come back as empty, partial or false
 * results, not as assertions, so the caller has to check them.
 */
#include "aac_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "com/comptr.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "mediakit/adts_framing.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace aactest {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Any count other than 1 or 2 is taken as 5.1, so callers must pass 1, 2 or 6 for the layout to
// match the number of tone expressions.
const char* LayoutOf(int channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    default: return "5.1";
  }
}

}  // namespace

bool MakeAudio(const std::string& arguments, const std::filesystem::path& output) {
  // A hung ffmpeg is told to end after 60 s and killed 5 s later, and -nostdin keeps it from
  // waiting on input, so it fails the test instead of blocking it.
  return orvatest::RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -y " + arguments + " " + Quoted(output)) == 0;
}

double ToneHz(int channels, int n) { return channels == 6 && n == 3 ? 80.0 : 300.0 + 200.0 * n; }

bool MakeTones(int rate, int channels, double seconds, const std::filesystem::path& output) {
  std::string expression;
  // aevalsrc takes one expression per channel, separated by "|". Stereo gives tones of 300 and 500
  // Hz; the double quotes in the command below keep the shell from reading the bar as a pipe.
  for (int n = 0; n < channels; ++n) {
    if (n > 0) expression += "|";
    expression += "0.3*sin(2*PI*" + std::to_string(ToneHz(channels, n)) + "*t)";
  }
  return MakeAudio("-f lavfi -i \"aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":c=" + LayoutOf(channels) +
                       ":d=" + std::to_string(seconds) + "\" -c:a aac",
                   output);
}

std::vector<Bytes> AdtsFrames(const std::filesystem::path& file) {
  std::vector<Bytes> frames;
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return frames;
  Bytes all;
  BYTE chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) all.insert(all.end(), chunk, chunk + got);
  std::fclose(in);
  size_t at = 0;
  while (at < all.size()) {
    const int length = mediakit::AdtsFrameLength(all.data() + at, all.size() - at);
    // Stops at the first position without a valid frame length, or at a frame running past the end
    // of the file; the frames before it are still returned.
    if (length <= 0 || at + length > all.size()) break;
    frames.emplace_back(all.begin() + at, all.begin() + at + length);
    at += length;
  }
  return frames;
}

RawPackets ReadRawPackets(const std::filesystem::path& file) {
  RawPackets packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return packets;
  avformat_find_stream_info(format, nullptr);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0) {
    const AVStream* stream = format->streams[audio];
    const AVCodecParameters* codec = stream->codecpar;
    packets.config.assign(codec->extradata, codec->extradata + codec->extradata_size);
    packets.rate = codec->sample_rate;
    packets.channels = codec->ch_layout.nb_channels;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == audio) {
        videotest::Frame frame;
        frame.bytes.assign(packet->data, packet->data + packet->size);
        // Converts from the stream's time base to units of 100 ns. With a time base of 1/44100, a
        // duration of 1024 becomes 232200, rounded from 232199.5.
        frame.start = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 10000000});
        frame.stop = frame.start + av_rescale_q(packet->duration, stream->time_base, AVRational{1, 10000000});
        packets.frames.push_back(std::move(frame));
      }
      // Outside the condition on purpose: av_read_frame hands over a reference for packets of
      // other streams too, and each must be released before the next read.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return packets;
}

CMediaType AacType(int rate, int channels, const Bytes& config, const GUID& subtype) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_RAW_AAC1;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.nAvgBytesPerSec = 16000;
  format.nBlockAlign = 1;
  // cbSize must equal the number of configuration bytes appended right behind the structure below,
  // so both come from the same vector.
  format.cbSize = static_cast<WORD>(config.size());
  Bytes block(sizeof format);
  std::memcpy(block.data(), &format, sizeof format);
  block.insert(block.end(), config.begin(), config.end());
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  type.SetVariableSize();
  return type;
}

std::vector<int16_t> PcmOf(const std::vector<videotest::Received>& samples) {
  std::vector<int16_t> pcm;
  for (const videotest::Received& sample : samples) {
    const size_t at = pcm.size();
    pcm.resize(at + sample.bytes.size() / 2);
    // Copies whole 16-bit samples; an odd last byte is dropped, so 5 bytes give 2 samples.
    std::memcpy(pcm.data() + at, sample.bytes.data(), sample.bytes.size() / 2 * 2);
  }
  return pcm;
}

namespace {

bool IsAudio(const CMediaType& type) { return type.majortype == MEDIATYPE_Audio; }

Decoded Run(videotest::VideoGraph& graph, IPin* sourcePin, CAACAudioDecoder* decoder) {
  Decoded decoded;
  // This reference ends with the function. A caller that wants to inspect its decoder afterwards
  // must hold one of its own.
  CComPtr<IBaseFilter> decoderRef(decoder);
  auto* sink = new videotest::SampleSink(IsAudio);
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(decoderRef, L"decoder");
  graph.Add(sinkRef, L"sink");
  if (graph.Connect(sourcePin, decoder->GetPin(0)) != S_OK ||
      graph.Connect(decoder->GetPin(1), sink->Input()) != S_OK) {
    // A refused connection leaves run at its initial E_FAIL, with no samples.
    return decoded;
  }
  decoded.output = sink->ConnectionType();
  decoded.run = graph.RunToEnd(120000);
  decoded.samples = sink->Samples();
  return decoded;
}

CAACAudioDecoder* NewDecoder() {
  HRESULT hr = S_OK;
  return static_cast<CAACAudioDecoder*>(CAACAudioDecoder::CreateInstance(nullptr, &hr));
}

}  // namespace

Decoded DecodeFrames(const CMediaType& type, std::vector<videotest::Frame> frames, CAACAudioDecoder* decoder) {
  videotest::VideoGraph graph;
  auto* source = new videotest::FrameSource(type, std::move(frames));
  CComPtr<IBaseFilter> sourceRef(source);
  graph.Add(sourceRef, L"source");
  return Run(graph, source->Output(), decoder ? decoder : NewDecoder());
}

Decoded DecodeFile(const std::filesystem::path& file) {
  videotest::VideoGraph graph;  // first: it starts COM on this thread
  CComPtr<IBaseFilter> demux = videotest::DemuxSourceOn(file);
  if (!demux) return {};
  graph.Add(demux, L"demux");
  return Run(graph, videotest::FreePin(demux, PINDIR_OUTPUT), NewDecoder());
}

std::vector<double> ProbeFrameTimes(const std::filesystem::path& file) {
  std::vector<double> times;
  std::istringstream lines(orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams a:0 -show_entries frame=pts_time -of csv=p=0 " + Quoted(file)));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

std::string PcmDifference(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, double minDb) {
  if (reference.size() != decoded.size()) {
    return std::to_string(decoded.size()) + " samples decoded, " + std::to_string(reference.size()) + " expected";
  }
  // Equal data leaves here, so the noise sum below cannot be zero when it is used as the divisor.
  if (reference.empty() || reference == decoded) return "";
  double signal = 0.0;
  double noise = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    noise += double(reference[i] - decoded[i]) * (reference[i] - decoded[i]);
  }
  // A constant reference of 10000 with each sample off by 1 gives a ratio of 10^8, or 80 dB, which
  // misses the default of 90 and is reported. A silent reference with a differing result gives
  // minus infinity and is reported too.
  const double db = 10.0 * std::log10(signal / noise);
  return db >= minDb ? "" : "SNR " + std::to_string(db) + " dB";
}

}  // namespace aactest
