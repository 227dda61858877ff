// The H.264 decoder's input path: a configuration record built from a
// sequence header, then either a byte stream cut into chunks and assembled
// into access units by the frame constructor, or length-prefixed samples,
// each decoded by the kit's decoder into a picture; the drain at the end.
// The stream comes from the input's front, the choices (mode, sizes, times,
// discontinuities) from its back, so an ffmpeg-made stream is a good seed.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "core/plugins/decoders/avcunpack/avc_decoder_config.h"
#include "mediakit/h264_frame_constructor.h"
#include "mediakit/h264_video_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr size_t kMaxChunk = 8192;

// libavcodec reports every damaged macroblock; the log would cost more than the decoding.
const bool kQuietLibavcodec = [] {
  av_log_set_level(AV_LOG_QUIET);
  return true;
}();

// Every plane row of a delivered picture is read, so a picture that points
// outside its memory shows under AddressSanitizer.
void Touch(const UMC::VideoData& picture) {
  static std::vector<BYTE> copy;
  for (int i = 0; i < picture.GetNumPlanes(); ++i) {
    const UMC::VideoPlane& plane = picture.Plane(i);
    for (int y = 0; plane.data && y < plane.height; ++y) copy.assign(plane.Row(y), plane.Row(y) + plane.RowBytes());
  }
}

void Decode(UMC::H264VideoDecoder& decoder, UMC::MediaData* source, UMC::VideoData& picture) {
  while (source->GetDataSize() > 0) {
    if (decoder.GetFrame(source, &picture) != UMC::UMC_OK) break;
    Touch(picture);
  }
}

double Time(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? UMC::kNoTime : input.ConsumeFloatingPointInRange(-10.0, 100.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool lengthPrefixed = input.ConsumeBool();
  UMC::VideoDecoderParams params;
  params.numThreads = 1;
  params.info.framerate = 25;
  params.info.stream_subtype = lengthPrefixed ? UMC::AVC1_VIDEO : 0;
  UMC::MediaData specific;
  std::vector<BYTE> record;
  if (lengthPrefixed) {
    const std::vector<BYTE> header = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<size_t>(0, 128));
    record = BuildAvcDecoderConfig(header.data(), header.size(), 0, 0, input.PickValueInArray({0u, 1u, 2u, 4u}));
    specific.SetBufferPointer(record.data(), record.size());
    params.m_pData = &specific;
  }
  UMC::H264VideoDecoder decoder;
  if (decoder.Init(&params) != UMC::UMC_OK) return 0;
  decoder.SetDirectOutput(input.ConsumeBool());
  decoder.SetDecodingModes(input.ConsumeIntegralInRange(0, 2), input.ConsumeIntegralInRange(0, 3), 0);
  UMC::VideoData picture;
  picture.Init(input.PickValueInArray({64, 62, 48}), input.PickValueInArray({48, 46, 64}), UMC::YUV420);
  picture.Alloc();
  UMC::H264FrameConstructor constructor;
  constructor.Init(UMC::FrameConstructorParams{input.ConsumeBool() ? size_t{4096} : size_t{0x400000}});
  UMC::MediaData unit;
  while (input.remaining_bytes() > 0) {
    const std::vector<BYTE> chunk = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<size_t>(1, kMaxChunk));
    const double time = Time(input);
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0:
        decoder.ResetDecodingThreads();
        constructor.Reset();
        break;
      case 1: decoder.SetSkipLevel(input.ConsumeIntegralInRange(-1, 20)); break;
      default: break;
    }
    if (lengthPrefixed) {
      unit.SetBufferPointer(const_cast<BYTE*>(chunk.data()), chunk.size());
      unit.SetTime(time, 0);
      Decode(decoder, &unit, picture);
      continue;
    }
    if (constructor.PutData(chunk.data(), chunk.size(), time) != UMC::UMC_OK) continue;
    while (constructor.GetFrame(&unit) == UMC::UMC_OK) {
      Decode(decoder, &unit, picture);
      constructor.ReleaseFrame();
    }
  }
  decoder.SetDrainMode(true);
  while (!lengthPrefixed && constructor.GetFrame(&unit, true) == UMC::UMC_OK) {
    Decode(decoder, &unit, picture);
    constructor.ReleaseFrame();
  }
  while (decoder.GetFrame(nullptr, &picture) == UMC::UMC_OK) Touch(picture);
  return 0;
}
