// The splitter file and its container and elementary-stream header parsers
// over arbitrary bytes, from a complete or a growing source. Oracles beyond
// the sanitizers: the position stays within the data (when read through a
// cache), and every format block built is exactly as long as its header and
// sequence header say.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

#include "com/comptr.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"
#include "tests/core/plugins/splitters/support/memory_async_reader.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Compares a built format block's length with the length its own fields give. The block must first
// prove long enough to hold those fields, or this check would itself read past the end. An empty
// block and a format type other than the three below pass unchecked.
void CheckFormatBlock(const CMediaType& type) {
  if (type.cbFormat == 0) return;
  Require(type.pbFormat != nullptr);
  if (type.formattype == FORMAT_MPEG2Video) {
    // The struct ends in a one-element array where the sequence header begins, so the fixed part
    // is measured to its offset; sizeof would count that element even when the sequence header is
    // empty.
    Require(type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    Require(type.cbFormat == offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader);
  } else if (type.formattype == FORMAT_MPEGVideo) {
    Require(type.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
    Require(type.cbFormat == offsetof(MPEG1VIDEOINFO, bSequenceHeader) + info->cbSequenceHeader);
  } else if (type.formattype == FORMAT_WaveFormatEx) {
    Require(type.cbFormat >= sizeof(WAVEFORMATEX));
    // cbSize counts the bytes after the struct: with cbSize 2 the block must be two bytes longer
    // than WAVEFORMATEX.
    Require(type.cbFormat == sizeof(WAVEFORMATEX) + reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->cbSize);
  }
}

// One parser at the current position; its record and type are checked where they can be.
void ParseOne(CBaseSplitterFileEx& file, int which, std::int64_t budget) {
  CMediaType type;
  BYTE code = 0;
  switch (which) {
    case 0: file.FindStartCode(&code, budget); break;
    case 1: {
      CBaseSplitterFileEx::PackHeader h;
      file.ReadPackHeader(&h);
      break;
    }
    case 2: {
      CBaseSplitterFileEx::SystemHeader h;
      file.ReadSystemHeader(&h);
      break;
    }
    case 3: {
      CBaseSplitterFileEx::PesHeader h;
      // The cast keeps the low eight bits, so a budget of -4 becomes 252 and 70000 becomes 112.
      file.ReadPesHeader(&h, static_cast<BYTE>(budget));
      break;
    }
    case 4: {
      CBaseSplitterFileEx::TsHeader h;
      // The field is checked only after a successful read; 184 is what a 188-byte packet has left
      // after its four-byte header.
      if (file.ReadTsHeader(&h, budget & 1)) Require(h.bytes >= 0 && h.bytes <= 184);
      break;
    }
    case 5: {
      CBaseSplitterFileEx::PsiSectionHeader h;
      file.ReadPsiSectionHeader(&h);
      break;
    }
    case 6: {
      CBaseSplitterFileEx::PvaHeader h;
      file.ReadPvaHeader(&h, budget & 1);
      break;
    }
    case 7: {
      CBaseSplitterFileEx::SequenceHeader h;
      file.ReadSequenceHeader(&h, budget, &type);
      break;
    }
    case 8: {
      CBaseSplitterFileEx::AvcHeader h;
      file.ReadAvcHeader(&h, budget, &type);
      break;
    }
    case 9: {
      CBaseSplitterFileEx::MpegAudioHeader h;
      file.ReadMpegAudioHeader(&h, budget, budget & 1, &type);
      break;
    }
    case 10: {
      CBaseSplitterFileEx::AdtsHeader h;
      file.ReadAdtsHeader(&h, budget, &type);
      break;
    }
    case 11: {
      CBaseSplitterFileEx::Ac3Header h;
      file.ReadAc3Header(&h, budget, &type);
      break;
    }
    case 12: {
      CBaseSplitterFileEx::DtsHeader h;
      file.ReadDtsHeader(&h, budget, &type);
      break;
    }
    case 13: {
      CBaseSplitterFileEx::LpcmHeader h;
      file.ReadLpcmHeader(&h, &type);
      break;
    }
    case 14: {
      CBaseSplitterFileEx::Ps2AudioHeader h;
      file.ReadPs2AudioHeader(&h, &type);
      break;
    }
    // Budgets from -4 to 70000 give bit counts from -3 to 64: -4 % 64 stays -4 and ends as -3,
    // while 63 ends as 64.
    default: file.ReadBits(static_cast<int>(budget % 64) + 1); break;
  }
  // Runs whether or not the parser reported success, so a block left behind by a failed parse is
  // held to the same lengths.
  CheckFormatBlock(type);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvaDbgLogToFile("/dev/null");  // damaged input is logged line by line
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool growing = input.ConsumeBool();
  const std::size_t streamBytes = input.ConsumeIntegralInRange<std::size_t>(0, input.remaining_bytes());
  std::vector<BYTE> stream = input.ConsumeBytes<BYTE>(streamBytes);
  // Taken from the vector because ConsumeBytes returns fewer bytes than asked when the input runs
  // short, and taken before the move below empties it.
  const std::size_t total = stream.size();
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader(std::move(stream), growing);
  // The lower end of the range must not exceed the upper one, so an empty stream uses 1 to 1.
  if (growing) source->Arrive(input.ConsumeIntegralInRange<std::size_t>(1, total ? total : 1));
  HRESULT hr = S_OK;
  // Gives 0, 1024, 2048 or 3072; 0 also turns off the upper position check at the end of each
  // step.
  const int cacheBytes = input.ConsumeIntegralInRange<int>(0, 3) * 1024;
  CBaseSplitterFileEx file(source, &hr, cacheBytes, false, true);
  if (FAILED(hr)) return 0;
  // The step limit bounds the time spent on one input. Once the input is used up, further draws
  // would bring nothing new, so the loop ends there.
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    if (input.ConsumeBool())
      file.Seek(input.ConsumeIntegralInRange<std::int64_t>(-8, static_cast<std::int64_t>(total) + 8));
    if (growing && input.ConsumeBool()) {
      if (input.ConsumeBool()) {
        source->Complete();
      } else {
        source->Arrive(input.ConsumeIntegralInRange<std::size_t>(0, total));
      }
    }
    ParseOne(file, input.ConsumeIntegralInRange<int>(0, 15), input.ConsumeIntegralInRange<std::int64_t>(-4, 70000));
    // Reads through the cache move only over bytes that are there; a direct read moves on regardless.
    Require(file.GetPosition() >= 0);
    if (cacheBytes) Require(file.GetPosition() <= static_cast<std::int64_t>(total));
  }
  return 0;
}
