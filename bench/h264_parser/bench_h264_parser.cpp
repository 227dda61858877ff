// Throughput of the RTMP writer's H.264 parser (CParserH264RTMP: start codes,
// parameter sets, slice headers, access units, reorder buffer and the RTMP
// units) against libavcodec's h264 parser (av_parser_parse2) on the same
// bytes in the same run: a 1280x720 libx264 stream with B pyramids made by
// ffmpeg, fed to both in 64 KiB chunks. Prints the throughput ratio by CPU time
// (the best of interleaved repetitions of each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/debuglog.h"
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"

namespace {

constexpr size_t kChunkSize = 65536;
constexpr LONG kParserBuffer = 10485760;
constexpr int kRepetitions = 9;

std::vector<BYTE> MakeStream() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orva-bench-h264";
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "stream.h264";
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 20 -c:v libx264 -preset veryfast "
      "-profile:v high -bf 3 -g 60 -b:v 8M -f h264 '" +
      path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not make the stream: %s\n", command.c_str());
    std::exit(1);
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<BYTE> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return stream;
}

// Feeds the stream in chunks as a sink would and takes every unit; answers the pictures.
int64_t RunOurs(const std::vector<BYTE>& stream) {
  CParserH264RTMP parser;
  parser.Init(kParserBuffer, true);
  BS::MediaPacket chunk{};
  chunk.pts = chunk.dts = BS::kNoTime;
  int64_t pictures = 0;
  auto drain = [&](bool final) {
    BS::MediaPacket* unit = nullptr;
    while (parser.GetAccessUnit(&unit, final)) {
      pictures += unit->marker == 0;
      BS::FreeMediaPacket(unit);
    }
  };
  for (size_t position = 0; position < stream.size(); position += kChunkSize) {
    chunk.data = const_cast<BYTE*>(stream.data() + position);
    chunk.size = static_cast<LONG>(std::min(kChunkSize, stream.size() - position));
    parser.PutChunk(&chunk);
    drain(false);
  }
  drain(true);
  return pictures;
}

int64_t RunLibavcodec(const std::vector<BYTE>& stream) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  int64_t pictures = 0;
  uint8_t* out = nullptr;
  int outSize = 0;
  for (size_t position = 0; position < stream.size(); position += kChunkSize) {
    const uint8_t* data = stream.data() + position;
    int size = static_cast<int>(std::min(kChunkSize, stream.size() - position));
    while (size > 0) {
      const int used = av_parser_parse2(parser, context, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      data += used;
      size -= used;
      pictures += outSize > 0;
    }
  }
  av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  pictures += outSize > 0;
  av_parser_close(parser);
  avcodec_free_context(&context);
  return pictures;
}

// Keeps, per parser, the least CPU time per iteration over its repetitions:
// both parsers run on one thread, and on a shared machine the real time also
// counts the time the thread waited for a core. The repetitions of the two
// run interleaved, so both meet the same moments of the machine, and noise
// only ever adds time.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto [entry, added] = seconds.emplace(run.run_name.function_name, run.GetAdjustedCPUTime());
      if (!added) entry->second = std::min(entry->second, run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

void Register(const char* name, int64_t (*run)(const std::vector<BYTE>&), const std::vector<BYTE>& stream) {
  benchmark::RegisterBenchmark(name, [run, &stream](benchmark::State& state) {
    int64_t pictures = 0;
    for (auto _ : state) pictures = run(stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["pictures"] = static_cast<double>(pictures);
  })->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions unless the command line says otherwise (a later flag wins).
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  orvaDbgSetLoggingEnabled(false);  // each parser logs its construction
  const std::vector<BYTE> stream = MakeStream();
  std::printf("stream: %zu bytes\n", stream.size());
  Register("CParserH264RTMP", RunOurs, stream);
  Register("av_parser_parse2", RunLibavcodec, stream);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.seconds["CParserH264RTMP"];
  const double theirs = reporter.seconds["av_parser_parse2"];
  if (ours > 0 && theirs > 0) {
    std::printf("throughput ratio CParserH264RTMP / av_parser_parse2: %.2f (target: at least 1.50)\n", theirs / ours);
  }
  benchmark::Shutdown();
  return 0;
}
