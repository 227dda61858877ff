// The file's top-level layout: ftyp (and the PSP profile), the media data
// header, the movie box at the end, fast start, and the movie box reserved in
// advance.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/file/hugefile.h"

namespace {

constexpr uint32_t kMdatHeaderSize = 16;
constexpr uint32_t kMoveBlock = 32768;
// Room the movie box needs behind the media data, at most: its fixed boxes
// and sample entries, and what each sample adds to the tables (a row of each
// of stts, ctts, stsc, a size, a 64-bit chunk offset, a sync entry, sdtp).
constexpr uint64_t kIndexFixedBytes = 64 << 10;
constexpr uint64_t kIndexBytesPerSample = 64;

// Writes bytes at the current file position when the file is open.
void WriteBytes(MP4Writer* writer, const void* bytes, size_t count) {
  if (MP4Writer_FileIsOpen(writer)) writer->file->Write(bytes, static_cast<DWORD>(count));
}

void SeekTo(MP4Writer* writer, uint64_t position) {
  if (MP4Writer_FileIsOpen(writer)) writer->file->Seek(position);
}

// Writes a finished top-level box at `pos` and frees it; E_FAIL for a box
// that could not be built.
HRESULT WriteBox(MP4Writer* writer, BoxBuffer* box) {
  if (BoxBuffer_Failed(box)) {
    BoxBuffer_Free(box);
    return E_FAIL;
  }
  BoxBuffer_Close(box);
  WriteBytes(writer, box->data, box->length);
  writer->pos += box->length;
  BoxBuffer_Free(box);
  return 0;
}

BoxBuffer* BuildFtyp(uint32_t mode) {
  BoxBuffer* ftyp = BoxBuffer_NewBox(MP4_FOURCC('f', 't', 'y', 'p'));
  auto brands = [ftyp](const char* major, uint32_t minor, std::initializer_list<const char*> compatible) {
    BoxBuffer_PutFourcc(ftyp, major);
    BoxBuffer_Put32(ftyp, minor);
    for (const char* brand : compatible) BoxBuffer_PutFourcc(ftyp, brand);
  };
  switch (mode) {
    case MP4MUXTYPE_MOV:
    case MP4MUXTYPE_XDCAM:
    case MP4MUXTYPE_IMX:
    case MP4MUXTYPE_MPEG2_MOV:
      brands("qt  ", 0x20050300, {"qt  "});
      BoxBuffer_PutZeros(ftyp, 12);
      break;
    case MP4MUXTYPE_3GP: brands("3gp4", 0, {"3gp4"}); break;
    case MP4MUXTYPE_M4V: brands("M4V ", 0, {"M4V ", "mp42", "isom"}); break;
    case MP4MUXTYPE_PSP: brands("MSNV", 0, {"MSNV", "mp42", "isom"}); break;
    default: brands("isom", 0, {"isom", "mp41"}); break;
  }
  return ftyp;
}

// The 16-byte media data header: {size, "mdat", 64-bit size} when the data
// reaches 4 GiB, else {8, "wide"} then {size, "mdat"}. A size of 0 leaves it
// open for Finish.
void PutMdatHeader(uint8_t* out, uint64_t size) {
  auto put32 = [](uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
  };
  std::memset(out, 0, kMdatHeaderSize);
  if (size >= k4GiB) {
    put32(out, 1);
    std::memcpy(out + 4, "mdat", 4);
    put32(out + 8, static_cast<uint32_t>(size >> 32));
    put32(out + 12, static_cast<uint32_t>(size));
  } else if (size == 0) {
    std::memcpy(out + 4, "mdat", 4);
  } else {
    put32(out, 8);
    std::memcpy(out + 4, "wide", 4);
    put32(out + 8, static_cast<uint32_t>(size - 8));
    std::memcpy(out + 12, "mdat", 4);
  }
}

void FreeTracks(MP4Writer* writer) {
  for (MP4Track* track : writer->tracks) MP4Track_Delete(track);
  writer->tracks.clear();
}

// Adds `shift` to `count` chunk offsets at `at` inside the movie box.
void ShiftOffsets(BoxBuffer* moov, uint64_t at, bool co64, uint64_t shift) {
  if (at < 4 || at > moov->length) return;
  uint8_t* p = moov->data + at;
  const uint32_t count = (uint32_t(p[-4]) << 24) | (uint32_t(p[-3]) << 16) | (uint32_t(p[-2]) << 8) | p[-1];
  const size_t width = co64 ? 8 : 4;
  if (count > (moov->length - at) / width) return;
  for (uint32_t i = 0; i < count; ++i, p += width) {
    uint64_t value = 0;
    for (size_t b = 0; b < width; ++b) value = (value << 8) | p[b];
    value += shift;
    for (size_t b = width; b-- > 0; value >>= 8) p[b] = uint8_t(value);
  }
}

enum class MoveResult { kMoved, kNotReadable, kFailed };

// Moves the media data (`mdatPos` to `end`) `shift` bytes towards the end,
// last piece first, so that no piece is overwritten before it has moved.
MoveResult MoveMediaData(MP4Writer* writer, uint64_t end, uint64_t shift) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kMoveBlock]);
  if (!buffer) return MoveResult::kNotReadable;
  uint8_t* piece = buffer.get();
  hugefile* file = writer->file;
  for (uint64_t at = end; at > writer->mdatPos;) {
    const uint64_t start = at - writer->mdatPos > kMoveBlock ? at - kMoveBlock : writer->mdatPos;
    const auto count = static_cast<DWORD>(at - start);
    file->Seek(start);
    if (file->Read(piece, count) != count) {
      // Nothing has moved while the last piece is the one that failed.
      return at == end ? MoveResult::kNotReadable : MoveResult::kFailed;
    }
    file->Seek(start + shift);
    if (file->Write(piece, count) != count) return MoveResult::kFailed;
    at = start;
  }
  return MoveResult::kMoved;
}

// Fast start: the media data moves behind the room the movie box takes at the
// front, and the box, its chunk offsets shifted, goes there. The box already
// written at `end` holds the room the move needs, so the move never runs out
// of space halfway; a file that cannot be read back keeps the box at the end.
HRESULT MoveMovieToFront(MP4Writer* writer, BoxBuffer* moov, uint64_t end) {
  const MoveResult moved = MoveMediaData(writer, end, moov->length);
  if (moved == MoveResult::kNotReadable) return S_OK;
  if (moved == MoveResult::kFailed) return E_FAIL;
  for (MP4Track* track : writer->tracks) ShiftOffsets(moov, track->stcoPos, track->useCo64, moov->length);
  if (writer->timecodeStcoPos != 0) {
    ShiftOffsets(moov, writer->timecodeStcoPos, MP4Writer_NeedsCo64(writer), moov->length);
  }
  SeekTo(writer, writer->mdatPos);
  WriteBytes(writer, moov->data, moov->length);
  return S_OK;
}

// Reserved slot of one video or audio frame, with the pattern's flags and
// presentation offset for video.
HRESULT AddSlot(MP4Writer* writer, MP4Track* track, uint64_t slotPos, double clock, uint32_t timescale) {
  const bool video = track->desc.kind == MP4TRACK_VIDEO;
  const uint32_t n = writer->gopLength > 0 ? track->entryCount % writer->gopLength : 0;
  const uint32_t flags = video && writer->gopLength > 0 ? writer->gopFlags[n] : 0;
  const int64_t ctsOffset = video && writer->gopLength > 0 ? writer->gopCtsOffsets[n] : 0;
  const uint32_t size = video ? writer->maxVideoFrameSize : writer->audioFrameBytes;
  const auto cts = static_cast<int64_t>(clock * 1000000) + ctsOffset;
  const auto duration = static_cast<int64_t>(std::trunc(timescale * writer->frameDuration));
  return AddSampleToStream(writer, track, nullptr, slotPos, size, cts, duration, flags);
}

bool HasSlots(const MP4Track* track) {
  return track->desc.kind == MP4TRACK_VIDEO || track->desc.kind == MP4TRACK_AUDIO;
}

// Fills the tables with slots until every video and audio track reaches the
// limit; the tracks take turns by their running duration.
HRESULT FillSlots(MP4Writer* writer, uint64_t* slotBytes) {
  const auto limit = static_cast<int64_t>(writer->advanceDuration) * 1000000;
  uint64_t next = 0;
  double clocks[kMP4MaxAdvanceTracks] = {};
  for (MP4Track* track : writer->tracks) track->duration = 0, track->entryCount = 0;
  for (;;) {
    size_t pick = writer->tracks.size();
    for (size_t i = 0; i < writer->tracks.size(); ++i) {
      const MP4Track* track = writer->tracks[i];
      if (HasSlots(track) && (pick == writer->tracks.size() || track->duration < writer->tracks[pick]->duration)) {
        pick = i;
      }
    }
    if (pick == writer->tracks.size() || writer->tracks[pick]->duration >= limit) break;
    MP4Track* track = writer->tracks[pick];
    if (AddSlot(writer, track, next, clocks[pick], MP4Writer_TrackTimescale(writer, track)) != 0) return E_FAIL;
    next += track->entries[track->entryCount - 1].size;
    clocks[pick] += writer->frameDuration;
    track->duration = static_cast<int64_t>(clocks[pick] * 1000000);
  }
  *slotBytes = next;
  return 0;
}

HRESULT BeginReserved(MP4Writer* writer, bool resync) {
  static const uint8_t wide[8] = {0, 0, 0, 8, 'w', 'i', 'd', 'e'};
  WriteBytes(writer, wide, sizeof(wide));
  writer->pos += sizeof(wide);

  uint64_t slotBytes = 0;
  BoxBuffer* draft = MP4Writer_ReserveMoov(writer, 0, &slotBytes, resync);
  if (BoxBuffer_Failed(draft)) {
    BoxBuffer_Free(draft);
    return E_FAIL;
  }
  const uint64_t moovSize = draft->length;
  BoxBuffer_Free(draft);
  writer->reservedDataStart = writer->pos + moovSize + kMdatHeaderSize;
  BoxBuffer* moov = MP4Writer_ReserveMoov(writer, writer->reservedDataStart, &slotBytes, resync);
  // Both builds lay out the same tables, so the sizes agree; if they did
  // not, the slots would not be where the box says.
  if (BoxBuffer_Failed(moov) || moov->length != moovSize) {
    BoxBuffer_Free(moov);
    return E_FAIL;
  }
  WriteBox(writer, moov);
  for (MP4Track* track : writer->tracks) {
    track->reservedCount = track->entryCount;
    track->entryCount = 0;
  }
  if (!writer->isMov) writer->mdatPos = writer->pos;

  // {size, "mdat", 8 zero bytes}, or the 64-bit form when the slots reach
  // 4 GiB; the slots follow.
  uint8_t header[kMdatHeaderSize] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
  const uint64_t mdatSize = slotBytes + kMdatHeaderSize;
  if (mdatSize >= k4GiB) {
    PutMdatHeader(header, mdatSize);
  } else {
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(mdatSize >> (24 - 8 * i));
  }
  WriteBytes(writer, header, sizeof(header));
  writer->pos += sizeof(header);
  // The file spans every slot from the start, filled or not, so the media
  // data box is never shorter than its header says.
  if (slotBytes > 0) {
    static const uint8_t zero = 0;
    SeekTo(writer, writer->reservedDataStart + slotBytes - 1);
    WriteBytes(writer, &zero, 1);
    SeekTo(writer, writer->pos);
  }
  return 0;
}

// {8, "wide"} then {12, "mdat", first timecode}: 20 bytes after the media data.
void WriteTimecodeSample(MP4Writer* writer) {
  uint8_t sample[20] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 12, 'm', 'd', 'a', 't'};
  for (int i = 0; i < 4; ++i) sample[16 + i] = uint8_t(writer->firstTimecode >> (24 - 8 * i));
  WriteBytes(writer, sample, sizeof(sample));
  writer->timecodeSamplePos = writer->pos + 16;
  writer->pos += sizeof(sample);
}

// Closes the media data and writes the movie box behind it, then, with fast
// start, in front of it. A file that lost a write is finished all the same
// with the samples it took (the room for the box was kept as they came), and
// the loss is still answered with E_FAIL.
HRESULT FinishMovie(MP4Writer* writer, bool fastStart, bool resync) {
  const bool lost = MP4Writer_WriteFailed(writer);
  // Samples whose bytes were lost from the write buffer are in the tables but
  // not in the file: no movie box may list them. The file stays unfinished,
  // with its journal, which lists only samples the file must hold whole.
  if (lost && writer->file->LostBufferedBytes()) return E_FAIL;
  if (lost && !writer->file->Resume(writer->pos)) return E_FAIL;
  uint8_t header[kMdatHeaderSize];
  PutMdatHeader(header, writer->pos - writer->mdatPos);
  SeekTo(writer, writer->mdatPos);
  WriteBytes(writer, header, sizeof(header));
  SeekTo(writer, writer->pos);
  if (writer->writeTimecodeTrack && !writer->tracks.empty()) WriteTimecodeSample(writer);
  writer->fastStart = fastStart && MP4Writer_FileIsOpen(writer);
  BoxBuffer* moov = MP4Writer_BuildMoov(writer, 0, resync);
  if (BoxBuffer_Failed(moov)) {
    BoxBuffer_Free(moov);
    return E_FAIL;
  }
  const uint64_t end = writer->pos;
  SeekTo(writer, end);
  WriteBytes(writer, moov->data, moov->length);
  writer->pos = end + moov->length;
  HRESULT result = MP4Writer_WriteFailed(writer) ? E_FAIL : S_OK;
  if (result == S_OK && writer->fastStart) result = MoveMovieToFront(writer, moov, end);
  BoxBuffer_Free(moov);
  return lost ? E_FAIL : result;
}

}  // namespace

bool MP4Writer_FileIsOpen(const MP4Writer* writer) { return writer->file != nullptr && writer->file->IsOpen(); }

void MP4Writer_SetMuxMode(MP4Writer* writer, uint32_t muxMode) {
  const uint32_t mode = muxMode & 0xFF;
  writer->muxMode = mode;
  writer->isMov =
      mode == MP4MUXTYPE_MOV || mode == MP4MUXTYPE_XDCAM || mode == MP4MUXTYPE_IMX || mode == MP4MUXTYPE_MPEG2_MOV;
  writer->is3gp = mode == MP4MUXTYPE_3GP;
  writer->isBroadcast = mode == MP4MUXTYPE_XDCAM || mode == MP4MUXTYPE_IMX || mode == MP4MUXTYPE_MPEG2_MOV;
  if (!writer->isBroadcast) writer->writeTimecodeTrack = 0;
}

HRESULT MP4Writer_Begin(MP4Writer* writer, uint32_t muxMode, bool resync) {
  MP4Writer_SetMuxMode(writer, muxMode);
  const uint32_t mode = writer->muxMode;
  writer->mdatPos = writer->pos = writer->timecodeSamplePos = 0;

  if (WriteBox(writer, BuildFtyp(mode)) != 0) return E_FAIL;
  if (mode == MP4MUXTYPE_PSP && WriteBox(writer, MP4Writer_ProfileBox(writer)) != 0) return E_FAIL;
  writer->mdatPos = writer->pos;
  if (writer->moovInAdvance) {
    const HRESULT reserved = BeginReserved(writer, resync);
    return reserved == 0 && MP4Writer_WriteFailed(writer) ? E_FAIL : reserved;
  }
  uint8_t header[kMdatHeaderSize];
  PutMdatHeader(header, 0);
  WriteBytes(writer, header, sizeof(header));
  writer->pos += sizeof(header);
  return MP4Writer_WriteFailed(writer) ? E_FAIL : 0;
}

bool MP4Writer_WriteFailed(const MP4Writer* writer) { return writer->file != nullptr && writer->file->IsError(); }

bool MP4Writer_KeepIndexRoom(MP4Writer* writer, uint64_t sampleBytes) {
  if (!MP4Writer_FileIsOpen(writer)) return true;
  uint64_t samples = 1;
  for (const MP4Track* track : writer->tracks) samples += track->entryCount;
  return writer->file->Reserve(writer->pos + sampleBytes + kIndexFixedBytes + samples * kIndexBytesPerSample);
}

BoxBuffer* MP4Writer_ReserveMoov(MP4Writer* writer, uint64_t dataStart, uint64_t* slotBytes, bool resync) {
  // Without a frame duration the clocks would never reach the limit.
  if (writer->frameDuration <= 0 && writer->advanceDuration > 0) return nullptr;
  if (dataStart == 0 && writer->gopLength > 1) {
    const auto frameUs = static_cast<int32_t>(writer->frameDuration * 1000000);
    for (uint32_t i = 0; i < writer->gopLength && i < kMP4GopPatternSize; ++i) writer->gopCtsOffsets[i] -= frameUs;
  }
  // Every build starts from fresh slots: building the movie box converts
  // the durations it reads.
  if (FillSlots(writer, slotBytes) != 0) return nullptr;
  return MP4Writer_BuildMoov(writer, dataStart, resync);
}

HRESULT MP4Writer_Finish(MP4Writer* writer, bool freeWriter, bool fastStart, bool resync) {
  // With the movie box reserved in advance it is already the final one.
  HRESULT result = writer->moovInAdvance ? S_OK : FinishMovie(writer, fastStart, resync);
  if (MP4Writer_FileIsOpen(writer)) writer->file->Flush();  // the file is whole once this returns
  if (result == 0 && MP4Writer_WriteFailed(writer)) result = E_FAIL;
  FreeTracks(writer);
  if (freeWriter) delete writer;
  return result;
}
