#include "core/plugins/isowriter/box/mp4_write_sample.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/isowriter/box/mp4_imx.h"
#include "core/plugins/isowriter/box/mp4_journal.h"
#include "core/plugins/isowriter/box/mp4_pcm_regroup.h"
#include "core/plugins/isowriter/box/mp4_reshape_payload.h"
#include "core/plugins/isowriter/file/hugefile.h"

namespace {

constexpr size_t kSmallestImxFrame = 16;  // shorter payloads are not wrapped

bool IsSequenceEnd(const SampleBlock* block) {
  static const uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
  return block->size == sizeof(kSequenceEnd) && std::memcmp(block->data, kSequenceEnd, sizeof(kSequenceEnd)) == 0;
}

// A broadcast audio block without a duration gets one from its size. (Other
// missing times are settled when the tables are built, from the samples
// around them.)
void FillMissingLength(const MP4Writer* writer, const MP4Track* track, SampleBlock* block) {
  if (!writer->isBroadcast || track->desc.kind != MP4TRACK_AUDIO || block->length != 0) return;
  const uint64_t bytesPerSecond = uint64_t{track->desc.blockAlign} * track->desc.sampleRate;
  if (bytesPerSecond > 0) block->length = static_cast<int64_t>(block->size * 1000000ULL / bytesPerSecond);
}

// With the movie box reserved in advance the payload goes into the track's
// next slot, cut to the slot or zero-filled up to its end.
void WriteIntoSlot(MP4Writer* writer, MP4Track* track, const SampleBlock* block) {
  const MP4Entry& slot = track->entries[track->entryCount];
  ++track->entryCount;
  if (!MP4Writer_FileIsOpen(writer)) return;
  const uint64_t position = writer->reservedDataStart + slot.pos;
  const size_t written = std::min<size_t>(block->size, slot.size);
  writer->file->Seek(position);
  writer->file->Write(block->data, static_cast<DWORD>(written));
  if (written < slot.size) writer->file->SeekAndZeroFill(position + written, slot.size - written);
}

void UpdateTrackTimes(MP4Track* track, const SampleBlock* block) {
  if (track->desc.kind == MP4TRACK_VIDEO) {
    int64_t end = block->pts != kBlockNoTime ? block->pts - track->dtsStart : track->lastDts - track->dtsStart;
    if (end < 0) end = 0;
    track->duration = std::max(track->duration, end);
  } else {
    track->duration += block->length;
  }
  if (block->dts != kBlockNoTime && block->dts >= 0) track->lastDts = std::max(track->lastDts, block->dts);
}

// The payload at the end of the media data; true when the file took it whole
// (or no file is open).
bool WritePayload(MP4Writer* writer, const SampleBlock* block) {
  if (!MP4Writer_FileIsOpen(writer)) return true;
  return MP4Writer_KeepIndexRoom(writer, block->size) &&
         writer->file->Write(block->data, static_cast<DWORD>(block->size)) == block->size;
}

MP4JournalSample JournalSampleOf(uint64_t pos, const SampleBlock& block) {
  return {
      pos, static_cast<uint32_t>(block.size), block.pts, block.dts, block.length, block.flags, block.temporalReference};
}

// Records the sample and appends its payload; a sample the file did not take
// is not recorded. The journal gets it as it was handed in (the table may
// move its decode time).
HRESULT AppendSample(MP4Writer* writer, MP4Track* track, SampleBlock* block) {
  const MP4JournalSample journaled = JournalSampleOf(writer->pos, *block);
  HRESULT result = AddSampleToStream(writer, track, block, writer->pos, static_cast<uint32_t>(block->size), block->pts,
                                     block->length, block->flags);
  if (result == S_OK && !WritePayload(writer, block)) {
    --track->entryCount;
    result = E_FAIL;
  }
  if (result == S_OK) {
    UpdateTrackTimes(track, block);
    writer->pos += block->size;
    if (writer->journal) writer->journal->Sample(*writer, *track, journaled);
  }
  block_Free(block);
  return result;
}

}  // namespace

// The sample path; MP4Writer_WriteSample adds the file's write failures.
static HRESULT WriteSample(MP4Writer* writer, MP4Track* track, SampleBlock* block, bool final) {
  if (block == nullptr || block->data == nullptr) return E_FAIL;
  if (MP4Writer_WriteFailed(writer)) {
    block_Free(block);  // the file takes nothing more
    return E_FAIL;
  }
  if (block->size == 0) {
    block_Free(block);  // an empty unit is no sample: it would only push the samples after it back
    return S_OK;
  }
  if (writer->moovInAdvance && track->entryCount >= track->reservedCount) {
    block_Free(block);  // no reserved slot left
    writer->reservationFull = true;
    return E_FAIL;
  }
  block = MP4Writer_ReshapePayload(track, block);
  if (block == nullptr) return E_FAIL;
  FillMissingLength(writer, track, block);

  const bool video = track->desc.kind == MP4TRACK_VIDEO;
  if (writer->isBroadcast && video) {
    if (IsSequenceEnd(block)) {
      block_Free(block);
      return S_OK;
    }
    if ((writer->muxMode & 0xFF) == MP4MUXTYPE_IMX && block->size >= kSmallestImxFrame &&
        !Imx_IsWrapped(block->data, block->size)) {
      block = MP4Writer_WrapImx(block, static_cast<int32_t>(track->desc.bitrate));
      if (block == nullptr) return E_FAIL;
    }
  }

  if (writer->moovInAdvance) {
    WriteIntoSlot(writer, track, block);
    block_Free(block);
    return S_OK;
  }
  if (writer->isBroadcast && track->desc.kind == MP4TRACK_AUDIO && !final) {
    block = MP4Writer_RegroupPcm(track, block);
    if (block == nullptr) return S_OK;  // held back until a second is complete
  }
  return AppendSample(writer, track, block);
}

HRESULT MP4Writer_WriteSample(MP4Writer* writer, MP4Track* track, SampleBlock* block, bool final) {
  const HRESULT result = WriteSample(writer, track, block, final);
  return result == S_OK && MP4Writer_WriteFailed(writer) ? E_FAIL : result;
}

HRESULT MP4Writer_ReplaySample(MP4Writer* writer, MP4Track* track, const MP4JournalSample& sample) {
  SampleBlock block;
  block.pts = sample.pts;
  block.dts = sample.dts;
  block.length = sample.length;
  block.flags = sample.flags;
  block.temporalReference = sample.temporalReference;
  block.size = sample.size;
  const HRESULT result =
      AddSampleToStream(writer, track, &block, sample.pos, sample.size, sample.pts, sample.length, sample.flags);
  if (result != S_OK) return result;
  UpdateTrackTimes(track, &block);
  writer->pos = sample.pos + sample.size;
  return S_OK;
}
