#include "core/plugins/splitters/mpgreader/mpeg_output_pin.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "strmbase/uuids.h"
#include "winbase/hresult.h"

namespace {

constexpr REFERENCE_TIME kOffsetJump = 60000000;

bool IsAdtsSync(BYTE first, BYTE second) { return first == 0xFF && (second & 0xF6) == 0xF0; }

// A start code 00 00 01 at or after `from`: where it begins (one zero byte before it belongs
// to it) and where the NAL unit behind it begins; npos when there is none.
struct StartCode {
  std::size_t at = std::string::npos;
  std::size_t payload = std::string::npos;
};

// The search begins at `from`; the zero byte before a code is taken only after `floor`.
StartCode NextStartCode(const std::vector<BYTE>& data, std::size_t from, std::size_t floor) {
  for (std::size_t i = from; i + 3 <= data.size(); ++i) {
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      return {i > floor && data[i - 1] == 0 ? i - 1 : i, i + 3};
    }
  }
  return {};
}

// The NAL unit in bytes [from, to) behind its 4-byte big-endian length.
std::unique_ptr<Packet> LengthPrefixedNal(const std::vector<BYTE>& d, std::size_t from, std::size_t to, DWORD track) {
  auto nal = std::make_unique<Packet>();
  nal->track = track;
  const auto length = static_cast<std::uint32_t>(to - from);
  nal->data.resize(4 + length);
  for (int i = 0; i < 4; ++i) nal->data[i] = static_cast<BYTE>(length >> (24 - 8 * i));
  std::copy(d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(to),
            nal->data.begin() + 4);
  return nal;
}

void TakeTimes(Packet* to, Packet* from) {
  to->start = std::exchange(from->start, kNoPacketTime);
  to->stop = std::exchange(from->stop, kNoPacketTime);
}

}  // namespace

CMpegSplitterOutputPin::CMpegSplitterOutputPin(std::vector<CMediaType> mediaTypes, LPCWSTR name,
                                               CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseSplitterOutputPin(std::move(mediaTypes), name, filter, lock, result), previousStart_(kNoPacketTime) {}

bool CMpegSplitterOutputPin::IsH264() const {
  return m_mt.subtype == MEDIASUBTYPE_AVC1 || m_mt.subtype == FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1'));
}

HRESULT CMpegSplitterOutputPin::DeliverReframed(std::unique_ptr<Packet> packet) {
  return CBaseSplitterOutputPin::SendPacket(std::move(packet));
}

void CMpegSplitterOutputPin::CorrectOffset(Packet* packet) {
  if (!offsetCorrection_ || packet->start == kNoPacketTime) return;
  const REFERENCE_TIME x = packet->start + timeOffset_;
  if (previousStart_ != kNoPacketTime && (x - previousStart_ > kOffsetJump || previousStart_ - x > kOffsetJump)) {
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
  pending_.reset();
  nalUnits_.clear();
  return DeliverReframed(std::move(packet));
}

// ADTS in, raw AAC frames out.
HRESULT CMpegSplitterOutputPin::ReframeAdts(std::unique_ptr<Packet> packet) {
  std::vector<BYTE>& in = packet->data;
  if (pending_ && pending_->data.size() == 1 && (in.empty() || (in[0] & 0xF6) != 0xF0)) pending_.reset();
  bool takenOver = false;
  if (pending_) {
    pending_->Append(in.data(), in.size());
  } else {
    std::size_t i = 0;
    while (i < in.size() && !(in[i] == 0xFF && (i + 1 == in.size() || (in[i + 1] & 0xF6) == 0xF0))) ++i;
    if (i == in.size()) return S_OK;
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
    pending_ = std::move(packet);
    takenOver = true;
  }
  while (pending_ && pending_->data.size() >= 10) {
    const std::vector<BYTE>& d = pending_->data;
    const std::size_t frame = static_cast<std::size_t>((d[3] & 3) << 11 | d[4] << 3 | d[5] >> 5);
    const std::size_t header = (d[1] & 1) ? 7 : 9;
    const std::size_t after = d.size() - header;
    if (frame <= header) {
      pending_.reset();
      break;
    }
    const std::size_t payload = frame - header;
    if (after < payload) break;
    if (after >= payload + 2 && !IsAdtsSync(d[frame], d[frame + 1])) {
      orvaDbgLog(TRACE, 3, "ADTS: track %d lost frame sync, bytes dropped", static_cast<int>(pending_->track));
      pending_.reset();
      break;
    }
    auto out = std::make_unique<Packet>();
    out->track = pending_->track;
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
  if (!pending_) {
    pending_ = std::make_unique<Packet>();
    searchFrom_ = 0;
    pending_->track = packet->track;
    pending_->discontinuity = std::exchange(packet->discontinuity, FALSE);
    pending_->syncPoint = std::exchange(packet->syncPoint, FALSE);
    TakeTimes(pending_.get(), packet.get());
  }
  pending_->Append(packet->data.data(), packet->data.size());
  CutNalUnits(packet.get());
  return SendAccessUnits();
}

void CMpegSplitterOutputPin::CutNalUnits(Packet* incoming) {
  std::vector<BYTE>& d = pending_->data;
  StartCode s = NextStartCode(d, 0, 0);
  if (s.at == std::string::npos) {
    // Keep the last bytes, which may begin a start code.
    if (d.size() > 3) d.erase(d.begin(), d.end() - 3);
    searchFrom_ = 0;
    return;
  }
  // The bytes before searchFrom_ were searched already: a NAL unit growing over many packets is
  // not searched again from its start each time.
  auto next = [&] { return NextStartCode(d, std::max(s.payload, searchFrom_), s.payload); };
  for (StartCode e = next(); e.at != std::string::npos; e = next()) {
    auto nal = LengthPrefixedNal(d, s.payload, e.at, pending_->track);
    nal->discontinuity = std::exchange(pending_->discontinuity, FALSE);
    nal->syncPoint = std::exchange(pending_->syncPoint, FALSE);
    TakeTimes(nal.get(), pending_.get());
    nal->mediaType = std::move(pending_->mediaType);
    nalUnits_.push_back(std::move(nal));
    if (incoming->start != kNoPacketTime) TakeTimes(pending_.get(), incoming);
    if (incoming->discontinuity) pending_->discontinuity = std::exchange(incoming->discontinuity, FALSE);
    if (incoming->syncPoint) pending_->syncPoint = std::exchange(incoming->syncPoint, FALSE);
    if (incoming->mediaType) pending_->mediaType = std::move(incoming->mediaType);
    s = e;
    searchFrom_ = 0;
  }
  d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(s.at));
  // A start code that ends in the next packet begins in the last two bytes at the earliest.
  searchFrom_ = d.size() > 2 ? d.size() - 2 : 0;
  if (d.size() > kMaxAccessUnitBytes) {
    orvaDbgLog(TRACE, 3, "H264: track %d NAL unit above %I64u bytes dropped", static_cast<int>(pending_->track),
               static_cast<std::uint64_t>(kMaxAccessUnitBytes));
    d.clear();
    searchFrom_ = 0;
  }
}

HRESULT CMpegSplitterOutputPin::SendAccessUnits() {
  std::size_t bytes = nalUnits_.empty() ? 0 : nalUnits_.front()->data.size();
  for (std::size_t i = 1; i < nalUnits_.size(); ++i) {
    const Packet& entry = *nalUnits_[i];
    const bool delimiter = entry.data.size() > 4 && (entry.data[4] & 0x1F) == 9;
    delimiterSeen_ = delimiterSeen_ || delimiter;
    if (!delimiter && (delimiterSeen_ || entry.start == kNoPacketTime)) {
      bytes += entry.data.size();
      if (bytes > kMaxAccessUnitBytes) {
        orvaDbgLog(TRACE, 3, "H264: track %d access unit above %I64u bytes dropped", static_cast<int>(entry.track),
                   static_cast<std::uint64_t>(kMaxAccessUnitBytes));
        nalUnits_.erase(nalUnits_.begin(), nalUnits_.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
        bytes = nalUnits_.front()->data.size();
      }
      continue;
    }
    std::unique_ptr<Packet> unit = std::move(nalUnits_.front());
    for (std::size_t j = 1; j < i; ++j) unit->Append(nalUnits_[j]->data.data(), nalUnits_[j]->data.size());
    nalUnits_.erase(nalUnits_.begin(), nalUnits_.begin() + static_cast<std::ptrdiff_t>(i));
    const HRESULT hr = DeliverReframed(std::move(unit));
    if (FAILED(hr)) return hr;
    i = 0;
    bytes = nalUnits_.front()->data.size();
  }
  return S_OK;
}

HRESULT CMpegSplitterOutputPin::SendLastAccessUnit() {
  if (pending_) {
    // The pending bytes begin with the start code of the last NAL unit; it ends with the stream.
    const StartCode s = NextStartCode(pending_->data, 0, 0);
    if (s.at != std::string::npos && s.payload < pending_->data.size()) {
      auto nal = LengthPrefixedNal(pending_->data, s.payload, pending_->data.size(), pending_->track);
      nal->discontinuity = pending_->discontinuity;
      nal->syncPoint = pending_->syncPoint;
      TakeTimes(nal.get(), pending_.get());
      nalUnits_.push_back(std::move(nal));
    }
    pending_.reset();
  }
  if (nalUnits_.empty()) return S_OK;
  std::unique_ptr<Packet> unit = std::move(nalUnits_.front());
  for (std::size_t j = 1; j < nalUnits_.size(); ++j) unit->Append(nalUnits_[j]->data.data(), nalUnits_[j]->data.size());
  nalUnits_.clear();
  return DeliverReframed(std::move(unit));
}

HRESULT CMpegSplitterOutputPin::DeliverEndOfStream() {
  {
    std::lock_guard lock(lock_);
    if (IsH264()) SendLastAccessUnit();
    pending_.reset();
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    std::lock_guard lock(lock_);
    previousStart_ = kNoPacketTime;
    timeOffset_ = 0;
  }
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush() {
  {
    std::lock_guard lock(lock_);
    pending_.reset();
    nalUnits_.clear();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}
