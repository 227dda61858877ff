/*
 * Fills a media type's GUIDs and gives it a zeroed format block, on which the audio variant then
 * writes the leading WAVEFORMATEX fields.
 */
#include "core/plugins/splitters/framework/format_blocks.h"

#include <algorithm>
#include <cstring>

BYTE* SetFormatBlock(CMediaType* type, REFGUID majorType, REFGUID subtype, REFGUID formatType, std::size_t size) {
  type->majortype = majorType;
  type->subtype = subtype;
  type->formattype = formatType;
  if (size == 0) {
    type->ResetFormatBuffer();
    return nullptr;
  }
  BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(size));
  if (!block) {
    type->ResetFormatBuffer();
    return nullptr;
  }
  std::memset(block, 0, size);
  return block;
}

WAVEFORMATEX* SetWaveFormat(CMediaType* type, REFGUID subtype, std::size_t size, WORD formatTag, WORD channels,
                            DWORD sampleRate, DWORD bytesPerSecond, WORD blockAlign, WORD bitsPerSample) {
  // A smaller size is raised, so the field writes below stay inside the block.
  size = std::max(size, sizeof(WAVEFORMATEX));
  auto* wave =
      reinterpret_cast<WAVEFORMATEX*>(SetFormatBlock(type, MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, size));
  if (!wave) return nullptr;
  wave->wFormatTag = formatTag;
  wave->nChannels = channels;
  wave->nSamplesPerSec = sampleRate;
  wave->nAvgBytesPerSec = bytesPerSecond;
  wave->nBlockAlign = blockAlign;
  wave->wBitsPerSample = bitsPerSample;
  // Counts the bytes behind the 18-byte structure: a size of 30 gives 12, the plain structure 0.
  wave->cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));
  return wave;
}
