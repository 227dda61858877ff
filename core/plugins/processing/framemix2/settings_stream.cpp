/*
 * Turns the mixer's settings into a flat byte record and back. WriteSettings gathers the fields in
 * one buffer and sends it with a single Write; ReadSettings takes the fixed header first, whose
 * count says how many rectangles follow. Put and Get mirror each other, and the field order of the
 * two functions has to stay the same.
 */
#include "core/plugins/processing/framemix2/settings_stream.h"

#include <cstdlib>
#include <cstring>

#include "core/plugins/processing/framemix2/mix_schedule.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"

namespace framemix2 {
namespace {

// CVideoComposer::SetAvgTimePerFrame has the same limit and Load ignores its result, so the two
// limits must change together.
constexpr LONGLONG kMaxDuration = 10000000;

template <class T>
void Put(std::vector<BYTE>& bytes, T value) {
  // Shifting keeps the byte order independent of the machine; a LONG of -2 becomes FE FF FF FF.
  for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<BYTE>(static_cast<ULONGLONG>(value) >> (8 * i)));
}

template <class T>
T Get(const BYTE* bytes) {
  ULONGLONG value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<ULONGLONG>(bytes[i]) << (8 * i);
  return static_cast<T>(value);
}

bool ReadExactly(IStream* stream, BYTE* buffer, ULONG count) {
  ULONG read = 0;
  // A Read can succeed with fewer bytes than asked, so the count is compared too.
  return SUCCEEDED(stream->Read(buffer, count, &read)) && read == count;
}

bool ValidSide(LONG side) { return side != 0 && std::labs(side) <= kMaxSide; }

}  // namespace

HRESULT WriteSettings(IStream* stream, const MixerSettings& settings) {
  std::vector<BYTE> bytes;
  Put<LONG>(bytes, settings.width);
  Put<LONG>(bytes, settings.height);
  Put<LONGLONG>(bytes, settings.duration);
  Put<LONG>(bytes, static_cast<LONG>(settings.placements.size()));
  for (const RECT& rect : settings.placements) {
    Put<LONG>(bytes, rect.left);
    Put<LONG>(bytes, rect.top);
    Put<LONG>(bytes, rect.right);
    Put<LONG>(bytes, rect.bottom);
  }
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  // Two rectangles make 20 + 2 * 16 = 52 bytes; a shorter write counts as a failure.
  return written == bytes.size() ? S_OK : E_FAIL;
}

HRESULT ReadSettings(IStream* stream, MixerSettings* settings) {
  BYTE header[kSettingsHeaderBytes];
  if (!ReadExactly(stream, header, sizeof(header))) return E_FAIL;
  MixerSettings read;
  read.width = Get<LONG>(header);
  read.height = Get<LONG>(header + 4);
  read.duration = Get<LONGLONG>(header + 8);
  const LONG count = Get<LONG>(header + 16);
  // The count is checked before the loop, so a damaged header cannot make it read on without end.
  if (read.width < 0 || !ValidSide(read.width) || !ValidSide(read.height) || read.duration < 1 ||
      read.duration > kMaxDuration || count < 0 || count > kMixSlots) {
    return E_FAIL;
  }
  for (LONG i = 0; i < count; ++i) {
    BYTE edges[kSettingsRectBytes];
    if (!ReadExactly(stream, edges, sizeof(edges))) return E_FAIL;
    read.placements.push_back({Get<LONG>(edges), Get<LONG>(edges + 4), Get<LONG>(edges + 8), Get<LONG>(edges + 12)});
  }
  *settings = std::move(read);
  return S_OK;
}

}  // namespace framemix2
