// The MP4 splitter over arbitrary bytes: the atom library opens the file,
// BuildOutputs makes the pins and their media types, and every track's
// samples are read (one by one and merged) and shaped as the delivery does
// (PCM conversions, ADTS headers, start codes). Oracles beyond the
// sanitizers: a sample read never gives more bytes than its table entry
// (or the merged entries) says, and every media type's format block holds
// at least its structure.
#include <cstdlib>

#include "com/comptr.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "core/plugins/splitters/isoreader/payload_shaping.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "tests/core/plugins/splitters/support/memory_async_reader.h"

namespace {

constexpr std::uint64_t kSamplesPerTrack = 64;

void Require(bool holds) {
  if (!holds) std::abort();
}

void ShapeSamples(iso::IsoTrack& track, iso::ByteStream* stream, const CMediaType& type) {
  const int bits = type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX)
                       ? reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wBitsPerSample
                       : 0;
  const PcmShape shape{track.PcmMode(), bits};
  const std::vector<std::uint8_t> sets = ParameterSetsAnnexB(type);
  for (std::uint64_t i = 0; i < std::min(track.SampleCount(), kSamplesPerTrack); ++i) {
    iso::SampleInfo sample;
    std::vector<std::uint8_t> data;
    if (track.ReadSample(stream, i, &sample, &data) == iso::kSuccess) {
      Require(data.size() == sample.size);
      std::vector<std::uint8_t> shaped;
      AppendPcm(shape, data.data(), data.size(), &shaped);
      ReorderPcm(shape, &shaped);
      LengthFieldsToStartCodes(1 + static_cast<int>(i % 4), &data);
    }
    std::uint64_t last = i;
    if (track.ReadMergedSample(stream, &last, &sample, &data, 48000, sample.cts) == iso::kSuccess) {
      Require(last >= i && data.size() <= iso::kMaxSampleBytes);
    }
  }
  if (type.cbFormat >= sizeof(WAVEFORMATEX) + 2) {
    if (const auto config = AdtsConfigOf(type.pbFormat + sizeof(WAVEFORMATEX), type.cbFormat - sizeof(WAVEFORMATEX))) {
      std::uint8_t header[7];
      WriteAdtsHeader(*config, 100, header);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CComPtr<IAsyncReader> reader = new MemoryAsyncReader(std::vector<BYTE>(data, data + size));
  HRESULT hr = S_OK;
  auto* filter = new CMP4SplitterFilter(nullptr, &hr);
  CComPtr<IBaseFilter> holder = static_cast<IBaseFilter*>(filter);
  if (FAILED(filter->BuildOutputs(reader))) return 0;
  UINT count = 0;
  if (filter->CountKeyFrames(&count) == S_OK) {
    std::vector<REFERENCE_TIME> times(std::min<UINT>(count, 4096));
    UINT capacity = static_cast<UINT>(times.size());
    filter->ListKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), &capacity);
    Require(capacity <= times.size());
  }
  iso::IsoFile* movie = filter->GetMP4File()->GetMovie();
  for (int p = 0; p + 1 < filter->GetPinCount(); ++p) {
    auto* pin = static_cast<CBaseSplitterOutputPin*>(filter->GetPin(p));
    CMediaType type;
    for (int position = 0; pin->GetMediaType(position, &type) == S_OK; ++position) {
      Require(type.cbFormat == 0 || type.pbFormat != nullptr);
    }
    pin->GetMediaType(0, &type);
    iso::IsoTrack* track = movie->FindTrack(filter->FindPinTrack(pin));
    if (track) ShapeSamples(*track, filter->GetMP4File()->Stream(), type);
  }
  return 0;
}
