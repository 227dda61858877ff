// CNetTSSink: open and close, the output, track selection and the output
// packet. The writing of one pass is in ts_sink_packetize.cpp.
#include "core/plugins/tspush/sink/net_ts_sink.h"

#include <cerrno>
#include <cmath>
#include <utility>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "common/string_utils.h"
#include "core/plugins/tspush/mux/ts_packet.h"
#include "core/plugins/tspush/parsers/parser_choice.h"
#include "winbase/error.h"
#include "writer/parsers/base_parser.h"

namespace {

constexpr size_t kMaxServiceName = 255;
// Files take the stream in blocks of about 1 MiB: each write call has a cost
// of its own in the file system beside the bytes' (64 KB blocks made the
// muxing half as fast). At a variable rate what is written does not depend
// on where the buffers end, and a buffer goes out once it holds a second of
// the stream, so a crash loses no more than that of a low-rate stream. At a
// constant rate the null and PCR-only packets due at a full buffer go in the
// next pass, so the stream depends on where buffers end: those files keep
// the 64 KB blocks they were always cut into.
constexpr LONG kFileBufferBytes = 5577 * kTsPacketSize;
constexpr LONG kConstantRateFileBufferBytes = 348 * kTsPacketSize;
constexpr double kFileBufferSeconds = 1.0;

// The track's transport stream data, made when the writer gave it none.
MPEG2TSSpecificData& EnsureTsData(BS::track_t& track) {
  auto* data = dynamic_cast<MPEG2TSSpecificData*>(track.track_data.get());
  if (!data) {
    data = new MPEG2TSSpecificData;
    track.track_data.reset(data);
  }
  return *data;
}

std::string ServiceNameFromRegistry(const wchar_t* value) {
  wchar_t text[kMaxServiceName + 1] = {};
  if (getRegistryKey(kTsWriterRegistryKey, value, text, sizeof text, nullptr) != 0) return std::string();
  return WideToUtf8(text);
}

bool IsVideoCodec(LONG codecId) { return codecId == BS::kCodecMpeg2Video || codecId == BS::kCodecH264; }

}  // namespace

CNetTSSink::CNetTSSink() = default;

CNetTSSink::~CNetTSSink() {
  Cleanup();
  if (open_) CloseWriter();
}

void CNetTSSink::SetOutputFailureHandler(OutputFailureHandler handler) {
  COwnedLockGuard guard(sink_lock_);
  failureHandler_ = std::move(handler);
}

bool CNetTSSink::Close() {
  BS::CBaseSink::Close();
  CloseWriter();
  return true;
}

bool CNetTSSink::Flush(bool drain, bool reset) {
  BS::CBaseSink::Flush(drain, reset);
  if (!reset) return true;
  COwnedLockGuard guard(sink_lock_);
  for (auto& track : tracks_) {
    if (track->parser) SwitchOnAccessUnitDelimiters(track->parser.get());
  }
  // The next pass drops them: a pass may be writing one now.
  unitsFlushed_ = true;
  return true;
}

BS::CBaseParser* CNetTSSink::CreateParser(BS::track_t* track) {
  BS::CBaseParser* parser = CreateTransportStreamParser(track->format);
  if (!parser) return nullptr;
  MPEG2TSSpecificData& data = EnsureTsData(*track);
  const bool video = IsVideoCodec(track->format.codec_id);
  bool videoBefore = false;
  for (const auto& other : tracks_) videoBefore = videoBefore || IsVideoCodec(other->format.codec_id);
  data.pid = video ? ids_.video_pid : params_.audio_pid;
  // Without video the audio track carries the PCR, so the program stays decodable.
  data.pcr_carrier = video || !videoBefore;
  return parser;
}

bool CNetTSSink::OpenWriter(void* params) {
  params_ = *static_cast<const NetSinkOpenParams*>(params);
  destination_ = params_.destination ? params_.destination : "";
  interface_ = params_.interface_address ? params_.interface_address : "";
  // The texts belong to the caller; the copies above are used from here on.
  params_.destination = params_.interface_address = nullptr;
  ids_ = {params_.transport_stream_id, params_.program_number, params_.pmt_pid, params_.video_pid};
  ReadTunables();
  CreateTables();
  ResetStream();
  const LONG fileBufferBytes = params_.mux_rate > 0 ? kConstantRateFileBufferBytes : kFileBufferBytes;
  const LONG bufferBytes = params_.output_kind == kOutputNetwork ? params_.datagram_size : fileBufferBytes;
  const TsPacketizerSettings settings{bufferBytes, params_.pcr_interval, params_.mux_rate, muxRateScopeMs_};
  if (!packetizer_.Open(settings)) {
    orvaDbgLog(ERROR, 0, L"CNetTSSink::OpenWriter: Error: no output buffer of %d bytes", bufferBytes);
    FreeTables();
    return false;
  }
  open_ = OpenOutput();
  if (!open_) {
    packetizer_.Close();
    FreeTables();
  }
  return open_;
}

// The registry's tunables; a missing value keeps the one of the previous open.
void CNetTSSink::ReadTunables() {
  muxRateScopeMs_ = getRegistryKey(kTsWriterRegistryKey, L"MUX_RATE_SCOPE_MS", muxRateScopeMs_);
  discontinuityMode_ = getRegistryKey(kTsWriterRegistryKey, L"discontinuityMode", discontinuityMode_);
  providerName_ = ServiceNameFromRegistry(L"ServiceProviderName");
  serviceName_ = ServiceNameFromRegistry(L"ServiceName");
  orvaDbgLog(TRACE, 2, L"CNetTSSink::OpenWriter: PMT %d VID %d AUD %d TSID %d PROG %d", params_.pmt_pid,
             params_.video_pid, params_.audio_pid, params_.transport_stream_id, params_.program_number);
  orvaDbgLog(TRACE, 2, L"CNetTSSink::OpenWriter: PSI Interval %I64f PCR Interval %I64f PCR Mode %d",
             params_.psi_interval, params_.pcr_interval, params_.pcr_mode);
  orvaDbgLog(TRACE, 2, L"CNetTSSink::OpenWriter: MuxRate %d  Scope %d", params_.mux_rate, muxRateScopeMs_);
}

// The PAT, PMT and SDT tracks, with new continuity counters.
void CNetTSSink::CreateTables() {
  const LONG tablePids[kTableCount] = {kPatPid, params_.pmt_pid, kSdtPid};
  for (int i = 0; i < kTableCount; ++i) {
    auto* data = new MPEG2TSSpecificData;
    data->pid = tablePids[i];
    tables_[i] = std::make_unique<BS::track_t>(0, BS::TrackFormat{}, this, -1 - i, data);
  }
}

// Every open starts a new stream.
void CNetTSSink::ResetStream() {
  lastPsiTime_ = -1.0;
  paceOrigin_ = BS::kNoTime;
  segmentStart_ = -1.0;
  segmentSwitch_ = false;
  videoBridge_ = DecodeTimeBridge();
  audioBridge_ = DecodeTimeBridge();
  unitsFlushed_ = false;
  outputFailed_ = false;
}

bool CNetTSSink::OpenOutput() {
  if (params_.output_kind == kOutputNetwork) {
    const bool opened = udp_.Init(interface_.c_str(), destination_.c_str(), params_.port);
    orvaDbgLogA(TRACE, 1, "Open Network %s:%d, Result = %d", destination_.c_str(), params_.port, opened ? 1 : 0);
    if (!opened) SetOpenFailure(udp_.Failure());
    return opened;
  }
  const bool opened = file_.Open(destination_, params_.segment_size > 0, params_.segments_kept);
  if (!opened) SetOpenFailure(file_.Failure());
  return opened;
}

void CNetTSSink::CloseWriter() {
  COwnedLockGuard interleave(interleave_lock_);
  COwnedLockGuard guard(sink_lock_);
  if (!open_) return;
  WriteLastPackets();
  FreeTables();
  packetizer_.Close();
  orvaDbgLog(TRACE, 1, L"Closing ...");
  if (params_.output_kind == kOutputNetwork) {
    udp_.Close();
  } else if (!file_.Close()) {
    OutputFailed(L"the file cannot be finished", errno);
  }
  open_ = false;
}

// The packets still in the output buffer go out at every close.
void CNetTSSink::WriteLastPackets() {
  if (packetizer_.PacketsInBuffer() == 0 || outputFailed_) return;
  const auto size = static_cast<size_t>(packetizer_.PacketsInBuffer()) * kTsPacketSize;
  if (!WriteBuffer(packetizer_.Buffer(), size)) OutputFailed(L"the last packets cannot be written", errno);
  packetizer_.EmptyBuffer();
}

void CNetTSSink::FreeTables() {
  for (auto& table : tables_) table.reset();
}

bool CNetTSSink::IsOutputReady() {
  COwnedLockGuard guard(sink_lock_);
  if (outputFailed_ || !open_) return false;
  return params_.output_kind == kOutputNetwork ? udp_.IsOpen() : file_.IsOpen();
}

bool CNetTSSink::WriteBuffer(const BYTE* data, size_t size) {
  if (params_.output_kind == kOutputNetwork) {
    orvaDbgLog(TRACE, 7, L"Writing to Network %d", static_cast<int>(size));
    return udp_.Send(data, static_cast<int>(size), params_.datagram_size);
  }
  orvaDbgLog(TRACE, 7, L"Writing to File %d", static_cast<int>(size));
  return file_.Write(data, size);
}

// The bytes go out without the sink lock, so a streaming thread queueing its
// units is not held up by the write; only the multiplex pass, under the
// interleave lock, writes the output or moves its buffer (see the header).
void CNetTSSink::WritePacket(BS::MediaPacket* packet) {
  bool switchSegment = false;
  {
    COwnedLockGuard guard(sink_lock_);
    switchSegment = std::exchange(segmentSwitch_, false);
    if (outputFailed_) return;
  }
  const bool written = packet->size <= 0 || WriteBuffer(packet->data, static_cast<size_t>(packet->size));
  const int error = errno;
  COwnedLockGuard guard(sink_lock_);
  if (!written) {
    OutputFailed(params_.output_kind == kOutputNetwork ? L"a datagram cannot be sent" : L"the file cannot be written",
                 error);
  } else if (switchSegment && !file_.NextSegment()) {
    OutputFailed(L"the next segment file cannot be opened", errno);
  }
}

// `error` is the errno of the failed call: it tells the graph why (a full disk).
void CNetTSSink::OutputFailed(const wchar_t* what, int error) {
  if (outputFailed_) return;
  outputFailed_ = true;
  orvaDbgLog(ERROR, 0, L"CNetTSSink: Error: %s; the output stops", what);
  const DWORD mapped = error != 0 ? winbase::Win32ErrorFromErrno(error) : ERROR_INVALID_FUNCTION;
  if (failureHandler_) failureHandler_(mapped != ERROR_INVALID_FUNCTION ? HRESULT_FROM_WIN32(mapped) : E_FAIL);
}

const BS::MediaPacket* CNetTSSink::HeadUnit(const BS::track_t& track) {
  const auto* data = static_cast<const MPEG2TSSpecificData*>(track.track_data.get());
  if (data->unit) return data->unit.get();
  return track.queue.empty() ? nullptr : track.queue.front();
}

BS::track_t* CNetTSSink::SelectNextTrack(bool final) {
  COwnedLockGuard guard(sink_lock_);
  if (!open_ || tracks_.empty()) return nullptr;
  DropFlushedUnits();
  for (const auto& track : tracks_) {
    if (!final && !HeadUnit(*track) && !track->end_of_stream) return nullptr;
  }
  BS::track_t* next = nullptr;
  const BS::MediaPacket* nextUnit = nullptr;
  for (const auto& track : tracks_) {
    const BS::MediaPacket* unit = HeadUnit(*track);
    if (unit && (!nextUnit || unit->dts < nextUnit->dts)) {
      next = track.get();
      nextUnit = unit;
    }
  }
  return next;
}

bool CNetTSSink::GetOutputPacket(BS::MediaPacket** packet) {
  COwnedLockGuard guard(sink_lock_);
  if (!open_ || (!packetizer_.IsBufferFull() && !segmentSwitch_ && !FileBufferDue())) return false;
  outputPacket_ = BS::MediaPacket{};
  outputPacket_.data = const_cast<BYTE*>(packetizer_.Buffer());
  outputPacket_.size = packetizer_.PacketsInBuffer() * kTsPacketSize;
  outputPacket_.capacity = outputPacket_.size;
  outputPacket_.dts = outputPacket_.pts = std::llround(packetizer_.BufferTime() * 1000.0);
  // Pacing counts from the first buffer's time, whatever the source's times start at.
  if (paceOrigin_ == BS::kNoTime) paceOrigin_ = timer_.GetTime() - outputPacket_.dts;
  outputPacket_.position_time = BS::kNoTime;
  outputPacket_.duration = INT32_MAX;
  packetizer_.EmptyBuffer();
  *packet = &outputPacket_;
  return true;
}

bool CNetTSSink::FileBufferDue() const {
  return params_.output_kind == kOutputFile && !packetizer_.IsConstantRate() && packetizer_.PacketsInBuffer() > 0 &&
         packetizer_.MuxClock() - packetizer_.BufferTime() >= kFileBufferSeconds;
}

LONGLONG CNetTSSink::GetPacketTime(const BS::MediaPacket* packet) {
  if (params_.output_kind != kOutputNetwork || !packet || packet->dts == BS::kNoTime || paceOrigin_ == BS::kNoTime) {
    return BS::kNoTime;
  }
  return packet->dts + paceOrigin_;
}
