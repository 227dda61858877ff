// The MPEG splitter over arbitrary bytes: the filter builds its outputs from
// an in-memory reader, demultiplexes step by step and seeks; the same bytes,
// cut into packets, go through the AAC and H.264 reframing of its output pin
// into a collecting sink. Oracles beyond the sanitizers (and libFuzzer's
// memory limit, which an unbounded buffer exceeds): demultiplexing moves
// forward and ends, and every delivered payload is made of input bytes (AAC
// frames whole, access units NAL unit by NAL unit behind their lengths).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

#include "com/comptr.h"
#include "core/plugins/splitters/mpgreader/mpeg_output_pin.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "strmbase/uuids.h"
#include "tests/core/plugins/splitters/support/memory_async_reader.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsInInput(const std::vector<BYTE>& input, const BYTE* bytes, std::size_t count) {
  return count == 0 || std::search(input.begin(), input.end(), bytes, bytes + count) != input.end();
}

class CheckingPin : public CMpegSplitterOutputPin {
 public:
  CheckingPin(CBaseSplitterFilter* filter, REFGUID subtype, const std::vector<BYTE>& input, HRESULT* result)
      : CMpegSplitterOutputPin({CMediaType()}, L"Fuzz", filter, filter->FilterLock(), result), input_(input) {
    m_mt.subtype = subtype;
  }

 protected:
  HRESULT DeliverReframed(std::unique_ptr<Packet> packet) override {
    const std::vector<BYTE>& d = packet->data;
    if (m_mt.subtype == MEDIASUBTYPE_AAC) {
      Require(IsInInput(input_, d.data(), d.size()));
      return S_OK;
    }
    for (std::size_t at = 0; at < d.size();) {
      Require(at + 4 <= d.size());
      const std::size_t length = std::size_t{d[at]} << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
      Require(at + 4 + length <= d.size());
      Require(IsInInput(input_, d.data() + at + 4, length));
      at += 4 + length;
    }
    return S_OK;
  }

 private:
  const std::vector<BYTE>& input_;
};

void Demultiplex(CMpegSplitterFilter* filter, const std::vector<BYTE>& input, FuzzedDataProvider* choices) {
  CComPtr<MemoryAsyncReader> reader(new MemoryAsyncReader(input));
  if (FAILED(filter->BuildOutputs(reader))) return;
  CMpegSplitterFile* file = filter->File();
  Require(file != nullptr);
  for (int run = 0; run < 3; ++run) {
    filter->PrepareDemux();
    filter->SeekDemux(run == 0 ? 0 : choices->ConsumeIntegralInRange<REFERENCE_TIME>(0, 600000000));
    // Each step reads at least a header or ends; the bound only stops a loop that stands still.
    for (std::size_t step = 0; step < input.size() + 16; ++step) {
      const std::int64_t before = file->GetPosition();
      const HRESULT hr = filter->ReadNextPacket(file->firstTime);
      if (hr != S_OK || file->GetRemaining() == 0) break;
      Require(file->GetPosition() > before || file->GetPosition() >= file->GetLength());
    }
  }
}

void Reframe(CMpegSplitterFilter* filter, const std::vector<BYTE>& input, FuzzedDataProvider* choices) {
  for (GUID subtype : {MEDIASUBTYPE_AAC, MEDIASUBTYPE_AVC1}) {
    HRESULT result = S_OK;
    CheckingPin pin(filter, subtype, input, &result);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t size = std::min(input.size() - at, choices->ConsumeIntegralInRange<std::size_t>(1, 2048));
      auto packet = std::make_unique<Packet>();
      packet->data.assign(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + size));
      if (choices->ConsumeBool()) packet->start = packet->stop = static_cast<REFERENCE_TIME>(at) * 1000;
      pin.SendPacket(std::move(packet));
      at += size;
    }
    pin.DeliverEndOfStream();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stream first, the choices (packet sizes, seek times) from the last bytes.
  const std::size_t choiceBytes = std::min<std::size_t>(size, 64);
  const std::vector<BYTE> input(data, data + size - choiceBytes);
  FuzzedDataProvider choices(data + size - choiceBytes, choiceBytes);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> holder;
  auto* filter = new CMpegSplitterFilter(nullptr, &hr);
  holder = static_cast<IBaseFilter*>(static_cast<CBaseSplitterFilter*>(filter));
  Demultiplex(filter, input, &choices);
  Reframe(filter, input, &choices);
  return 0;
}
