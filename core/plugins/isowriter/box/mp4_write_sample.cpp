#include "core/plugins/isowriter/box/mp4_write_sample.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/isowriter/box/mp4_h264_units.h"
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

// An Annex B picture's kept units with their lengths, written straight into
// the file's write buffer where it takes them (else through a block of their own).
bool WriteLengthPrefixed(MP4Writer* writer, const SampleBlock* block, const AnnexBSample& sample) {
  if (!MP4Writer_FileIsOpen(writer)) return true;
  if (!MP4Writer_KeepIndexRoom(writer, sample.size)) return false;
  const auto size = static_cast<DWORD>(sample.size);
  if (BYTE* space = writer->file->BufferSpace(size)) {
    H264_WriteLengthPrefixed(block->data, sample.units, sample.keep, space);
    writer->file->CommitBufferSpace(size);
    return true;
  }
  SampleBlock* owned = block_New(sample.size);
  if (owned == nullptr) return false;
  H264_WriteLengthPrefixed(block->data, sample.units, sample.keep, owned->data);
  const bool written = writer->file->Write(owned->data, size) == size;
  block_Free(owned);
  return written;
}

MP4JournalSample JournalSampleOf(uint64_t pos, const SampleBlock& block, size_t size) {
  return {pos, static_cast<uint32_t>(size), block.pts, block.dts, block.length, block.flags, block.temporalReference};
}

// Records the sample of `size` bytes and has `writePayload` append them; a
// sample the file did not take is not recorded. The journal gets it as it was
// handed in (the table may move its decode time).
template <class WritePayloadOf>
HRESULT AppendSample(MP4Writer* writer, MP4Track* track, SampleBlock* block, size_t size, WritePayloadOf writePayload) {
  const MP4JournalSample journaled = JournalSampleOf(writer->pos, *block, size);
  HRESULT result = AddSampleToStream(writer, track, block, writer->pos, static_cast<uint32_t>(size), block->pts,
                                     block->length, block->flags);
  if (result == S_OK && !writePayload(block)) {
    --track->entryCount;
    result = E_FAIL;
  }
  if (result == S_OK) {
    UpdateTrackTimes(track, block);
    writer->pos += size;
    if (writer->journal) writer->journal->Sample(*writer, *track, journaled);
  }
  block_Free(block);
  return result;
}

HRESULT AppendSample(MP4Writer* writer, MP4Track* track, SampleBlock* block) {
  return AppendSample(writer, track, block, block->size,
                      [writer](const SampleBlock* payload) { return WritePayload(writer, payload); });
}

// Plain recording of Annex B pictures the caller keeps (views): the lengths are
// written where the file gathers its bytes, so the picture is copied once.
bool TakesAnnexBDirectly(const MP4Writer* writer, const MP4Track* track, const SampleBlock* block) {
  return !writer->isBroadcast && !writer->moovInAdvance && track->desc.fourcc == MP4_FOURCC('h', '2', '6', '4') &&
         block_IsView(block) && H264_BeginsWithStartCode(block->data, block->size);
}

HRESULT AppendAnnexBSample(MP4Writer* writer, MP4Track* track, SampleBlock* block) {
  AnnexBSample& sample = writer->annexB;
  MP4Writer_PlanAnnexB(&track->desc, block->data, block->size, &sample);
  return AppendSample(writer, track, block, sample.size, [writer, &sample](const SampleBlock* payload) {
    return WriteLengthPrefixed(writer, payload, sample);
  });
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
  if (TakesAnnexBDirectly(writer, track, block)) return AppendAnnexBSample(writer, track, block);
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
