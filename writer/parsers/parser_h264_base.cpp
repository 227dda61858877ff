// CParserH264Core: input, NAL unit scanning, output and reset.
#include "writer/parsers/parser_h264_base.h"

#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "codecs/h264_start_code.h"
#include "writer/parsers/parser_reset.h"

namespace {

constexpr LONG kMinimumScanBytes = 7;
constexpr LONG kUnsyncedKeepLimit = 256;

}  // namespace

CParserH264Core::CParserH264Core(NALUModifier& modifier) : modifier_(modifier) {
  format_.kind = BS::kTrackVideo;
  format_.codec_id = BS::kCodecH264;
}

bool CParserH264Core::Init(LONG bufferSize, bool reorder) {
  {
    COwnedLockGuard guard(parser_lock_);
    reorder_ = reorder;
  }
  return BS::CBaseParser::Init(bufferSize, 0);
}

bool CParserH264Core::GetTrackFormat(BS::TrackFormat* format) {
  COwnedLockGuard guard(parser_lock_);
  if (!format) return true;
  *format = format_;
  const int size = spsLength_ + ppsLength_ + 4;
  if (size > BS::kMaxCodecPrivate) {
    format->codec_private_size = 0;
    return true;
  }
  BYTE* out = format->codec_private;
  *out++ = static_cast<BYTE>(spsLength_);
  *out++ = static_cast<BYTE>(spsLength_ >> 8);
  out = std::copy_n(sps_.data(), spsLength_, out);
  *out++ = static_cast<BYTE>(ppsLength_);
  *out++ = static_cast<BYTE>(ppsLength_ >> 8);
  std::copy_n(pps_.data(), ppsLength_, out);
  format->codec_private_size = size;
  return true;
}

bool CParserH264Core::GetAccessUnit(BS::MediaPacket** unit, bool final) {
  COwnedLockGuard guard(parser_lock_);
  if (!unit || spsLength_ == 0 || ppsLength_ == 0) return false;
  if (final) CutAtBufferEnd();
  *unit = outputBuffer_.GetAccessUnit(final);
  return *unit != nullptr;
}

void CParserH264Core::Reset(DWORD flags) {
  BS::CBaseParser::Reset(flags);
  COwnedLockGuard resetGuard(reset_lock_);
  COwnedLockGuard guard(parser_lock_);
  modifier_.Reset((flags & kResetKeepConfiguration) != 0);
  nals_.clear();
  params_.reset();
  outputBuffer_.Reset(reorder_);
  nalStart_ = 0;
  startCodeLength_ = 0;
  spsLength_ = 0;
  ppsLength_ = 0;
}

// Queued NAL units lie behind the consumed bytes; their offsets move with the buffer.
LONG CParserH264Core::Consume(LONG bytes) {
  const LONG done = BS::CBaseParser::Consume(bytes);
  nalStart_ = std::max<LONG>(0, nalStart_ - done);
  for (NalUnitRecord& nal : nals_) nal.offset -= done;
  return done;
}

void CParserH264Core::OnInputDropped() {
  nals_.clear();
  nalStart_ = 0;
  startCodeLength_ = 0;
}

// A chunk that brought a decode time is a demuxer's sample: whole access
// units, so its end ends the last of them, which need not wait for the next
// picture (when the output policy takes given decode times).
void CParserH264Core::Parse(const BYTE* /*buffer*/, LONG start, LONG /*length*/) {
  const bool wholeUnits = modifier_.TakesGivenDecodeTimes() && ChunkHasDecodeTime(start);
  if (fill_ - nalStart_ >= kMinimumScanBytes && SyncToStartCode(&start)) ScanNalUnits(start);
  if (wholeUnits) CutAtBufferEnd();
}

// Ends the pending NAL unit at the end of the buffered bytes and cuts every
// access unit the queued NAL units make. Bytes left after that belong to NAL
// units that were refused (and logged): they go, or the next chunk would scan
// them again.
void CParserH264Core::CutAtBufferEnd() {
  if (startCodeLength_ == 0 || fill_ <= nalStart_ + startCodeLength_) return;
  ProcessNalUnit(nalStart_, fill_ - nalStart_, startCodeLength_, true);
  Consume(fill_);
  nalStart_ = 0;
  startCodeLength_ = 0;
}

// The buffer must begin with a start code: bytes before the first one are
// dropped; without any, all but the last 2 bytes go once more than 256 wait.
bool CParserH264Core::SyncToStartCode(LONG* start) {
  int length = 0;
  const int position = FindStartCode(Data(), 0, fill_, &length);
  if (startCodeLength_ == 0 && position >= 0) startCodeLength_ = length;
  if (position == 0) return true;
  if (position > 0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::ParseData: startcode found but not in the beginning of the buffer");
    Consume(position);
    *start = std::max<LONG>(0, *start - position);
    return true;
  }
  orvaDbgLog(TRACE, 0, L"CParserH264Base::ParseData: not any startcode in the data!!!! m_iBufferFillness: %d", fill_);
  if (fill_ > kUnsyncedKeepLimit) Consume(fill_ - 2);
  return false;
}

// Every start code after the pending NAL unit ends it. The search goes back 3
// bytes into the old data for a start code split between two chunks.
void CParserH264Core::ScanNalUnits(LONG start) {
  LONG from = std::max<LONG>(nalStart_ + startCodeLength_, start - 3);
  int length = 0;
  for (LONG next; (next = FindStartCode(Data(), from, fill_, &length)) >= 0;) {
    const LONGLONG consumedBefore = consumed_;
    ProcessNalUnit(nalStart_, next - nalStart_, startCodeLength_, false);
    nalStart_ = next - static_cast<LONG>(consumed_ - consumedBefore);
    startCodeLength_ = length;
    from = nalStart_ + length;
  }
}

// Takes the NAL unit's time, checks it and queues it, then cuts every access
// unit the queue now completes. A damaged NAL unit is dropped: its bytes go
// with the next unit taken from the buffer.
void CParserH264Core::ProcessNalUnit(LONG offset, LONG length, int startCodeLength, bool final) {
  NalUnitRecord nal;
  nal.offset = offset;
  nal.length = length;
  nal.startCodeLength = startCodeLength;
  Timestamp taken{};
  if (TakeTimestamps(offset, &taken)) {
    nal.time = taken.time;
    nal.decodeTime = modifier_.TakesGivenDecodeTimes() ? taken.decode : BS::kNoTime;
  }
  if (nal.PayloadLength() > 0) {
    nal.type = Data()[offset + startCodeLength] & 0x1F;
    if (AcceptNalUnit(nal)) nals_.push_back(std::move(nal));
  }
  BuildAccessUnits(final);
}
