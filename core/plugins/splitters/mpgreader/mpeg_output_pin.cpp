/*
 * Corrects packet times and recuts AAC and H.264 data into whole frames before the base class
 * delivers them. SendPacket chooses the path by the connected subtype; both paths collect bytes in
 * pending_ until the end of a unit is known. ADTS frames go out straight from there, while NAL
 * units are gathered in accessUnit_ until the next access unit begins. Times and flags are moved,
 * not copied, from packet to pending bytes to unit, so each one marks a single output. End of
 * stream sends the H.264 remainder, and a flush drops what is held.
 */
#include "core/plugins/splitters/mpgreader/mpeg_output_pin.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "strmbase/uuids.h"
#include "winbase/hresult.h"

namespace {

// Six seconds in units of 100 ns.
constexpr REFERENCE_TIME kOffsetJump = 60000000;

// The mask ignores the MPEG version and CRC bits but requires layer 0: F0, F1, F8 and F9 pass,
// while FB of an MPEG layer III frame does not.
bool IsAdtsSync(BYTE first, BYTE second) { return first == 0xFF && (second & 0xF6) == 0xF0; }

// A start code 00 00 01 at or after `from`: where it begins (one zero byte before it belongs
// to it) and where the NAL unit behind it begins; npos when there is none.
struct StartCode {
  std::size_t at = std::string::npos;
  std::size_t payload = std::string::npos;
};

// The search begins at `from`; the zero byte before a code is taken only after `floor`. Each code
// ends with the byte 01, which slice data holds rarely: those are looked for, then the two before.
StartCode NextStartCode(const std::vector<BYTE>& data, std::size_t from, std::size_t floor) {
  const BYTE* const d = data.data();
  // Starting two bytes on keeps both zeros of a match at or after `from`, and the reads before
  // `one` inside the buffer.
  for (std::size_t i = from + 2; i < data.size();) {
    const auto* found = static_cast<const BYTE*>(std::memchr(d + i, 1, data.size() - i));
    if (!found) break;
    const auto one = static_cast<std::size_t>(found - d);
    if (d[one - 1] == 0 && d[one - 2] == 0) {
      const std::size_t at = one - 2;
      // For 00 00 00 01 with a floor of 0, the code begins at 0 and its payload at 4. The floor
      // keeps the extra zero from being taken out of bytes before the current payload.
      return {at > floor && d[at - 1] == 0 ? at - 1 : at, one + 1};
    }
    i = one + 1;
  }
  return {};
}

void WriteLength(std::vector<BYTE>* data, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  const BYTE bytes[4] = {static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value)};
  data->insert(data->end(), bytes, bytes + 4);
}

// The source is left without times, so a second unit cut from the same bytes does not repeat them.
void TakeTimes(Packet* to, Packet* from) {
  to->start = std::exchange(from->start, kNoPacketTime);
  to->stop = std::exchange(from->stop, kNoPacketTime);
}

}  // namespace

CMpegSplitterOutputPin::CMpegSplitterOutputPin(std::vector<CMediaType> mediaTypes, LPCWSTR name,
                                               CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseSplitterOutputPin(std::move(mediaTypes), name, filter, lock, result), previousStart_(kNoPacketTime) {}

bool CMpegSplitterOutputPin::IsH264() const {
  // The upper-case and lower-case codes are different GUIDs, so both must be compared.
  return m_mt.subtype == MEDIASUBTYPE_AVC1 || m_mt.subtype == FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1'));
}

HRESULT CMpegSplitterOutputPin::DeliverReframed(std::unique_ptr<Packet> packet) {
  // The qualified call goes to the base class; a plain SendPacket would come back into the
  // reframing and take lock_ twice.
  return CBaseSplitterOutputPin::SendPacket(std::move(packet));
}

void CMpegSplitterOutputPin::CorrectOffset(Packet* packet) {
  if (!offsetCorrection_ || packet->start == kNoPacketTime) return;
  const REFERENCE_TIME x = packet->start + timeOffset_;
  if (previousStart_ != kNoPacketTime && (x - previousStart_ > kOffsetJump || previousStart_ - x > kOffsetJump)) {
    // The packet lands exactly on the previous start. With the previous start at 100 s, no offset
    // yet and a packet at 5 s, the offset becomes 95 s, and a packet at 5.04 s then goes out at
    // 100.04 s.
    const REFERENCE_TIME newOffset = timeOffset_ + (previousStart_ - x);
    orvaDbgLog(TRACE, 7, "New Offset: %d  %I64d  %I64d", static_cast<int>(packet->track), timeOffset_, newOffset);
    timeOffset_ = newOffset;
  }
  packet->start += timeOffset_;
  if (packet->stop != kNoPacketTime) packet->stop += timeOffset_;
  previousStart_ = packet->start;
}

HRESULT CMpegSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  std::lock_guard lock(lock_);
  CorrectOffset(packet.get());
  if (m_mt.subtype == MEDIASUBTYPE_AAC) return ReframeAdts(std::move(packet));
  if (IsH264()) return ReframeH264(std::move(packet));
  // Bytes held for AAC or H.264 do not belong to a stream of another type.
  pending_.reset();
  accessUnit_.reset();
  return DeliverReframed(std::move(packet));
}

// ADTS in, raw AAC frames out.
HRESULT CMpegSplitterOutputPin::ReframeAdts(std::unique_ptr<Packet> packet) {
  std::vector<BYTE>& in = packet->data;
  // A single held byte can only be the first half of a sync word; it is dropped unless this packet
  // begins with the second half.
  if (pending_ && pending_->data.size() == 1 && (in.empty() || (in[0] & 0xF6) != 0xF0)) pending_.reset();
  bool takenOver = false;
  if (pending_) {
    pending_->Append(in.data(), in.size());
    // Only the byte buffer goes back to the pool; the packet's times and flags are still read
    // after the loop.
    Buffers().Give(std::move(in));
  } else {
    std::size_t i = 0;
    while (i < in.size() && !(in[i] == 0xFF && (i + 1 == in.size() || (in[i + 1] & 0xF6) == 0xF0))) ++i;
    // A packet without a sync word is dropped whole, along with its time. An FF in the last byte
    // counts as a possible sync, since its second half may come next.
    if (i == in.size()) return S_OK;
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
    pending_ = std::move(packet);
    // `packet` is null from here on, and this flag keeps the code after the loop from reading it.
    takenOver = true;
  }
  // Ten bytes cover the longest header of 9, so the header fields can be read and `after` cannot
  // wrap below zero.
  while (pending_ && pending_->data.size() >= 10) {
    const std::vector<BYTE>& d = pending_->data;
    // The 13-bit length includes the header: with the low bits of d[3] zero, 0D 7F gives 104 + 3 =
    // 107, a payload of 100 behind a 7-byte header.
    const std::size_t frame = static_cast<std::size_t>((d[3] & 3) << 11 | d[4] << 3 | d[5] >> 5);
    const std::size_t header = (d[1] & 1) ? 7 : 9;
    const std::size_t after = d.size() - header;
    if (frame <= header) {
      pending_.reset();
      break;
    }
    const std::size_t payload = frame - header;
    if (after < payload) break;
    // When two more bytes are there, they must be the next sync word. A frame that ends with the
    // data, or one byte before its end, is accepted without this check.
    if (after >= payload + 2 && !IsAdtsSync(d[frame], d[frame + 1])) {
      orvaDbgLog(TRACE, 3, "ADTS: track %d lost frame sync, bytes dropped", static_cast<int>(pending_->track));
      pending_.reset();
      break;
    }
    auto out = std::make_unique<Packet>();
    out->track = pending_->track;
    // The first frame cut takes the time and the flag; further frames of the same packet go out
    // without a time and are no sync points.
    out->discontinuity = std::exchange(pending_->discontinuity, FALSE);
    out->syncPoint = pending_->start != kNoPacketTime;
    TakeTimes(out.get(), pending_.get());
    out->mediaType = std::move(pending_->mediaType);
    out->data.assign(d.begin() + static_cast<std::ptrdiff_t>(header), d.begin() + static_cast<std::ptrdiff_t>(frame));
    pending_->data.erase(pending_->data.begin(), pending_->data.begin() + static_cast<std::ptrdiff_t>(frame));
    const HRESULT hr = DeliverReframed(std::move(out));
    if (FAILED(hr)) return hr;
  }
  // Every byte cut into frames: the next packet begins afresh and its time goes to its first frame.
  if (pending_ && pending_->data.empty()) pending_.reset();
  if (pending_ && !takenOver) {
    if (!pending_->discontinuity) pending_->discontinuity = packet->discontinuity;
    if (!pending_->syncPoint) pending_->syncPoint = packet->syncPoint;
    // The bytes left over take this packet's time only if no earlier time is still waiting for its
    // frame.
    if (pending_->start == kNoPacketTime) TakeTimes(pending_.get(), packet.get());
    if (packet->mediaType) pending_->mediaType = std::move(packet->mediaType);
  }
  if (pending_ && pending_->data.size() > kMaxAdtsBytes) {
    orvaDbgLog(TRACE, 3, "ADTS: track %d frame too long, bytes dropped", static_cast<int>(pending_->track));
    pending_.reset();
  }
  return S_OK;
}

// H.264 byte stream in, access units with 4-byte NAL lengths out.
HRESULT CMpegSplitterOutputPin::ReframeH264(std::unique_ptr<Packet> packet) {
  // New pending bytes take the packet's time at once. Otherwise the time stays with the packet,
  // and CutNalUnits hands it to the first unit that begins in it.
  if (!pending_) {
    pending_ = std::make_unique<Packet>();
    searchFrom_ = 0;
    pending_->track = packet->track;
    pending_->discontinuity = std::exchange(packet->discontinuity, FALSE);
    pending_->syncPoint = std::exchange(packet->syncPoint, FALSE);
    TakeTimes(pending_.get(), packet.get());
  }
  pending_->Append(packet->data.data(), packet->data.size());
  Buffers().Give(std::move(packet->data));
  return CutNalUnits(packet.get());
}

CPacketBufferPool& CMpegSplitterOutputPin::Buffers() { return Splitter()->PacketBuffers(); }

HRESULT CMpegSplitterOutputPin::CutNalUnits(Packet* incoming) {
  std::vector<BYTE>& d = pending_->data;
  StartCode s = NextStartCode(d, 0, 0);
  if (s.at == std::string::npos) {
    // Keep the last bytes, which may begin a start code.
    if (d.size() > 3) d.erase(d.begin(), d.end() - 3);
    searchFrom_ = 0;
    return S_OK;
  }
  // The bytes before searchFrom_ were searched already: a NAL unit growing over many packets is
  // not searched again from its start each time.
  auto next = [&] { return NextStartCode(d, std::max(s.payload, searchFrom_), s.payload); };
  HRESULT result = S_OK;
  for (StartCode e = next(); e.at != std::string::npos; e = next()) {
    // In 00 00 00 01 09 10 00 00 01 65 the payload begins at 4 and the next code at 6, which cuts
    // the unit 09 10 and leaves 00 00 01 65 pending.
    NalUnit nal{d.data() + s.payload, e.at - s.payload};
    nal.discontinuity = std::exchange(pending_->discontinuity, FALSE);
    nal.syncPoint = std::exchange(pending_->syncPoint, FALSE);
    nal.start = std::exchange(pending_->start, kNoPacketTime);
    nal.stop = std::exchange(pending_->stop, kNoPacketTime);
    nal.mediaType = std::move(pending_->mediaType);
    const HRESULT hr = AddNalUnit(std::move(nal));
    // The first failure is what the caller gets, but cutting goes on so that the pending bytes
    // stay in step.
    if (SUCCEEDED(result)) result = hr;
    // The start code just found ends in the new bytes, so the unit behind it, not the one just
    // added, takes this packet's time.
    if (incoming->start != kNoPacketTime) TakeTimes(pending_.get(), incoming);
    if (incoming->discontinuity) pending_->discontinuity = std::exchange(incoming->discontinuity, FALSE);
    if (incoming->syncPoint) pending_->syncPoint = std::exchange(incoming->syncPoint, FALSE);
    if (incoming->mediaType) pending_->mediaType = std::move(incoming->mediaType);
    s = e;
    searchFrom_ = 0;
  }
  // The cut bytes are removed only after the loop, because the units and the start-code offsets
  // point into them.
  d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(s.at));
  // A start code that ends in the next packet begins in the last two bytes at the earliest.
  searchFrom_ = d.size() > 2 ? d.size() - 2 : 0;
  if (d.size() > kMaxAccessUnitBytes) {
    orvaDbgLog(TRACE, 3, "H264: track %d NAL unit above %I64u bytes dropped", static_cast<int>(pending_->track),
               static_cast<std::uint64_t>(kMaxAccessUnitBytes));
    // With its start code gone, the rest of the oversized unit is skipped until the next code
    // appears.
    d.clear();
    searchFrom_ = 0;
  }
  return result;
}

void CMpegSplitterOutputPin::BeginAccessUnit(NalUnit* nal) {
  auto unit = std::make_unique<Packet>();
  unit->track = pending_->track;
  unit->discontinuity = nal->discontinuity;
  unit->syncPoint = nal->syncPoint;
  unit->start = nal->start;
  unit->stop = nal->stop;
  unit->mediaType = std::move(nal->mediaType);
  // The last unit's size is the guess for this one, which saves regrowing the buffer for each NAL
  // unit.
  unit->data = Buffers().TakeEmpty(std::max(lastUnitBytes_, 4 + nal->length));
  // A unit is still here only when it is being dropped; a delivered one was moved out before.
  if (accessUnit_) Buffers().Give(std::move(accessUnit_->data));
  accessUnit_ = std::move(unit);
  AppendNalUnit(*nal);
}

void CMpegSplitterOutputPin::AppendNalUnit(const NalUnit& nal) {
  std::vector<BYTE>& data = accessUnit_->data;
  const std::size_t size = data.size() + 4 + nal.length;
  // Doubling keeps the number of copies low when a unit has many slices.
  if (data.capacity() < size) data.reserve(2 * size);
  WriteLength(&data, nal.length);
  data.insert(data.end(), nal.bytes, nal.bytes + nal.length);
}

// An access unit begins at a delimiter, or before any delimiter was seen at a timed NAL unit;
// one that would grow beyond the bound is dropped and the NAL unit begins the next.
HRESULT CMpegSplitterOutputPin::AddNalUnit(NalUnit nal) {
  if (!accessUnit_) {
    BeginAccessUnit(&nal);
    return S_OK;
  }
  const bool delimiter = nal.length > 0 && (nal.bytes[0] & 0x1F) == 9;
  delimiterSeen_ = delimiterSeen_ || delimiter;
  // Once a delimiter was seen, only delimiters divide units, so a timed slice in mid-picture is
  // appended too.
  if (!delimiter && (delimiterSeen_ || nal.start == kNoPacketTime)) {
    if (accessUnit_->data.size() + 4 + nal.length <= kMaxAccessUnitBytes) {
      AppendNalUnit(nal);
      return S_OK;
    }
    orvaDbgLog(TRACE, 3, "H264: track %d access unit above %I64u bytes dropped", static_cast<int>(pending_->track),
               static_cast<std::uint64_t>(kMaxAccessUnitBytes));
    BeginAccessUnit(&nal);
    return S_OK;
  }
  // Moving the unit out first keeps BeginAccessUnit from recycling its buffer. The next unit is in
  // place before delivery, so a failed delivery does not lose the NAL unit.
  std::unique_ptr<Packet> unit = std::move(accessUnit_);
  lastUnitBytes_ = unit->data.size();
  BeginAccessUnit(&nal);
  return DeliverReframed(std::move(unit));
}

HRESULT CMpegSplitterOutputPin::SendLastAccessUnit() {
  if (pending_) {
    // The pending bytes begin with the start code of the last NAL unit; it ends with the stream.
    const std::vector<BYTE>& d = pending_->data;
    const StartCode s = NextStartCode(d, 0, 0);
    // A stream that ends right behind a start code has no unit to add.
    if (s.at != std::string::npos && s.payload < d.size()) {
      NalUnit nal{d.data() + s.payload, d.size() - s.payload};
      nal.discontinuity = pending_->discontinuity;
      nal.syncPoint = pending_->syncPoint;
      nal.start = pending_->start;
      nal.stop = pending_->stop;
      if (accessUnit_) {
        AppendNalUnit(nal);
      } else {
        BeginAccessUnit(&nal);
      }
    }
    // This must come last: the NAL unit points into these bytes, and BeginAccessUnit reads the
    // track from them.
    pending_.reset();
  }
  if (!accessUnit_) return S_OK;
  return DeliverReframed(std::move(accessUnit_));
}

HRESULT CMpegSplitterOutputPin::DeliverEndOfStream() {
  {
    std::lock_guard lock(lock_);
    // The result is not used; the end of stream follows even if this delivery failed.
    if (IsH264()) SendLastAccessUnit();
    pending_.reset();
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    std::lock_guard lock(lock_);
    // Times of the new segment must not be pulled towards the last time of the old one.
    previousStart_ = kNoPacketTime;
    timeOffset_ = 0;
  }
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush() {
  {
    std::lock_guard lock(lock_);
    // Bytes from before a flush must not be joined to those after it.
    pending_.reset();
    accessUnit_.reset();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}
