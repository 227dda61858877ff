/*
 * Detects which MPEG container a source holds and scans samples of it for streams, times and data
 * rate. The constructor runs the whole scan: detection sets `type`, which selects the parser for
 * each range, and each parser passes payloads to RegisterStream and times to NoteTime. Classify
 * tries the format readers on a payload, and Insert files a recognised stream in its group. The
 * stream groups and the program tables are shared state, each under its own lock. The program time
 * bases and FindNextTimeStamp serve reading and seeking after the scan.
 */
#include "core/plugins/splitters/mpgreader/mpeg_splitter_file.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace {

constexpr std::int64_t kEndRangeBytes = 5242880;
constexpr std::int64_t kMiddleRangeBytes = 128000;
constexpr std::int64_t kFirstTimeReach = 5242880;
constexpr std::int64_t kCompletionScanBytes = 512000;
// Times are in units of 100 ns: a step of more than five seconds counts as a jump, and one second
// is left in its place.
constexpr REFERENCE_TIME kProgramJump = 50000000;
constexpr REFERENCE_TIME kProgramJumpGap = 10000000;
// The largest value makes the first real time compare as smaller.
constexpr REFERENCE_TIME kNoFirstTime = INT64_MAX;
// The reads of the source: large, since the transport demultiplexer parses runs of packets in
// place in the cache.
constexpr std::int64_t kCacheBytes = 256 * 1024;

bool IsPesCode(BYTE code) { return code >= 0xBD && code <= 0xEF; }
bool IsAudioCode(BYTE code) { return code >= 0xC0 && code <= 0xDF; }
bool IsVideoCode(BYTE code) { return code >= 0xE0 && code <= 0xEF; }

}  // namespace

CMpegSplitterFile::CMpegSplitterFile(IAsyncReader* source, HRESULT* result)
    : CBaseSplitterFileEx(source, result, kCacheBytes, false, true) {
  // The scan runs only on a source the base class has accepted, and its failure becomes the
  // constructor's result.
  if (SUCCEEDED(*result)) *result = ScanFile();
}

std::int64_t CMpegSplitterFile::MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c <= 0) return 0;
  // The 128-bit product cannot overflow, and a quotient outside 64 bits is clamped, not wrapped.
  const __int128 value = static_cast<__int128>(a) * b / c;
  return static_cast<std::int64_t>(std::clamp<__int128>(value, INT64_MIN, INT64_MAX));
}

// Detection.

bool CMpegSplitterFile::ProbeTransport() {
  Seek(0);
  if (ReadBits(32, true) == 0x54467263) Seek(1660);  // "TFrc" recorder header
  TsHeader header;
  // Four headers in a row are asked for, since a single sync byte may well be chance.
  for (int i = 0; i < 4; ++i) {
    if (!ReadTsHeader(&header)) return false;
    Seek(header.next);
  }
  return true;
}

bool CMpegSplitterFile::ProbePva() {
  Seek(0);
  PvaHeader header;
  for (int i = 0; i < 4; ++i) {
    if (!ReadPvaHeader(&header)) return false;
    Skip(header.length);
  }
  return true;
}

bool CMpegSplitterFile::ProbeProgramOrPes() {
  Seek(0);
  BYTE code = 0;
  for (int looked = 0; type == kNoContainer; ++looked) {
    // At least four start codes are looked at, even beyond the budget; after that the position
    // decides.
    if (looked >= 4 && GetPosition() >= kStartCodeBudget) break;
    if (!FindStartCode(&code, kStartCodeBudget)) break;
    if (code == 0xBA) {
      PackHeader pack;
      // The pack header also supplies a first byte rate, which the measured one may replace after
      // the scan.
      if (ReadPackHeader(&pack)) {
        type = kProgramStream;
        byteRate = static_cast<DWORD>(std::min<std::int64_t>(pack.bitrate / 8, UINT32_MAX));
      }
    } else if (IsAudioCode(code) || IsVideoCode(code) || code == 0xBD) {
      PesHeader pes;
      // A PES header alone is weak evidence, so another start-code prefix must follow it directly.
      if (ReadPesHeader(&pes, code) && ReadBits(24, true) == 0x000001) type = kPesStream;
    }
  }
  return type != kNoContainer;
}

HRESULT CMpegSplitterFile::DetectContainer() {
  // The first probe that fits decides. Each one seeks to the start itself, so a failed probe does
  // not disturb the next.
  if (ProbeTransport()) {
    type = kTransportStream;
  } else if (ProbePva()) {
    type = kPvaStream;
  } else if (!ProbeProgramOrPes()) {
    return E_FAIL;
  }
  return S_OK;
}

// Scanning.

std::vector<CMpegSplitterFile::Range> CMpegSplitterFile::SearchRanges(std::int64_t length) {
  std::vector<Range> ranges;
  std::int64_t previousEnd = 0;
  for (int i = 0; i <= 5; ++i) {
    const std::int64_t size = (i == 0 || i == 5) ? kEndRangeBytes : kMiddleRangeBytes;
    std::int64_t start = i == 5 ? length - kEndRangeBytes : MulDiv(length, i, 5);
    std::int64_t end = start + size;
    if (i == 5) end = length;
    // Ranges do not overlap, so no packet is scanned twice; one that would overlap is moved behind
    // its predecessor.
    if (!ranges.empty() && start < previousEnd) {
      start = previousEnd;
      end = start + size;
    }
    if (start >= length) break;
    // A range that reaches into the last 5,242,880 bytes takes in the rest of the file. With
    // 12,000,000 bytes the one at 7,200,000 runs to the end, and the next step stops the loop.
    if (end > length || end > length - kEndRangeBytes) end = length;
    if (end <= start) break;
    orvaDbgLog(TRACE, 1, "Search Range %I64d: %I64d-%I64d  %I64d", static_cast<std::int64_t>(i), start, end,
               end - start);
    ranges.push_back({start, end});
    previousEnd = end;
  }
  return ranges;
}

DWORD CMpegSplitterFile::ChooseByteRate(DWORD current, double measured) {
  // The negated comparison also turns away NaN.
  if (!(measured > 0) || measured > UINT32_MAX) return current;
  // A lower measured rate replaces the stated one; a higher one does so only when it is less than
  // 10% or 51,200 above it. Against 1,000,000, a measured 1,050,000 is taken and 1,200,000 is not.
  if (current == 0 || measured / current < 1.1 || std::fabs(measured - current) < 51200) {
    return static_cast<DWORD>(measured);
  }
  return current;
}

void CMpegSplitterFile::ResetStatistics() {
  // First values start at the maximum and last values at zero, so the first time noted becomes the
  // first and a later one the last.
  firstTime = kNoFirstTime;
  firstPosition = INT64_MAX;
  lastTime = 0;
  lastPosition = 0;
  videoFirstTime = audioFirstTime = kNoFirstTime;
  videoFirstPosition = audioFirstPosition = INT64_MAX;
  videoLastTime = audioLastTime = 0;
  videoLastPosition = audioLastPosition = 0;
  videoByteRate = audioByteRate = 0;
}

HRESULT CMpegSplitterFile::ScanFile() {
  HRESULT hr = DetectContainer();
  if (FAILED(hr)) return hr;
  ResetStatistics();
  if (IsStreaming()) RefreshLength();
  if (IsRandomAccess() || IsStreaming()) {
    if (IsStreaming()) {
      // At most 30 waits let a growing source gather data before its length is used to place the
      // ranges.
      for (int i = 0; i < 30 && WaitForData(102400, 100) != S_OK; ++i) {
      }
    }
    const std::int64_t length = GetLength();
    orvaDbgLog(TRACE, 1, "File Size: %I64d", length);
    for (const Range& range : SearchRanges(length)) {
      hr = ScanRange(range.start, range.end);
      if (FAILED(hr)) return hr;
    }
  } else {
    // A source that can neither seek freely nor is streaming is read only at its beginning.
    hr = ScanRange(0, kMiddleRangeBytes);
    if (FAILED(hr)) return hr;
  }
  // Rate and duration need two different times at two different positions, so a file with fewer is
  // refused.
  if (lastPosition <= firstPosition || lastTime <= firstTime) return E_FAIL;
  ApplyMeasuredRate();
  if (videoLastPosition > videoFirstPosition && videoLastTime > videoFirstTime) {
    videoByteRate = static_cast<DWORD>(std::min<std::int64_t>(
        MulDiv(10000000, videoLastPosition - videoFirstPosition, videoLastTime - videoFirstTime), UINT32_MAX));
  }
  if (audioLastPosition > audioFirstPosition && audioLastTime > audioFirstTime) {
    audioByteRate = static_cast<DWORD>(std::min<std::int64_t>(
        MulDiv(10000000, audioLastPosition - audioFirstPosition, audioLastTime - audioFirstTime), UINT32_MAX));
  }
  // The scan leaves the position anywhere in the file; reading is to begin at the start.
  Seek(0);
  return S_OK;
}

void CMpegSplitterFile::ApplyMeasuredRate() {
  // RunCompletionScan comes here without the check in ScanFile, and the division needs a positive
  // time span.
  if (lastTime <= firstTime || lastPosition <= firstPosition) return;
  // Bytes per second from 100 ns units: 10,000,000 bytes over 200,000,000 units, which is 20 s,
  // give 500,000.
  const double measured =
      10000000.0 * static_cast<double>(lastPosition - firstPosition) / static_cast<double>(lastTime - firstTime);
  byteRate = ChooseByteRate(byteRate, measured);
}

void CMpegSplitterFile::NoteTime(REFERENCE_TIME t, std::int64_t p, int group, bool limitFirst) {
  if (t < firstTime) {
    // With the limit, a smaller time found far behind the first position is ignored, so a clock
    // that restarts late in the file does not move the start.
    if (!limitFirst || firstPosition == INT64_MAX || p <= firstPosition + kFirstTimeReach) {
      firstTime = t;
      firstPosition = p;
    }
  } else if (t > firstTime && t > lastTime) {
    lastTime = t;
    lastPosition = p;
  }
  auto note = [t, p](REFERENCE_TIME* first, std::int64_t* firstAt, REFERENCE_TIME* last, std::int64_t* lastAt) {
    if (t < *first) {
      *first = t;
      *firstAt = p;
    } else if (t > *first && t > *last) {
      *last = t;
      *lastAt = p;
    }
  };
  // The groups keep their own extremes, without the reach limit, for the separate video and audio
  // rates.
  if (group == kVideo) note(&videoFirstTime, &videoFirstPosition, &videoLastTime, &videoLastPosition);
  if (group == kAudio) note(&audioFirstTime, &audioFirstPosition, &audioLastTime, &audioLastPosition);
}

HRESULT CMpegSplitterFile::ScanProgramUnit(BYTE code) {
  if (code == 0xBA) {
    PackHeader pack;
    // The header is read only to move past it; its rate was taken during detection.
    ReadPackHeader(&pack);
    return S_OK;
  }
  if (code == 0xBB) {
    SystemHeader system;
    ReadSystemHeader(&system);
    return S_OK;
  }
  if (!IsPesCode(code)) return S_OK;
  PesHeader pes;
  if (!ReadPesHeader(&pes, code)) return S_OK;
  // One scrambled unit fails the whole scan, and with it the opening of the file.
  if (pes.type == 2 && pes.scrambling) return E_FAIL;
  const std::int64_t p = GetPosition();
  // Registering comes before the lookup below, which would otherwise miss the group of a stream
  // first met here.
  const DWORD track = RegisterStream(0, code, pes.len);
  // Classifying may stop anywhere in the payload, so the position is set to its end. Without a
  // stated length, the search for the next code goes on from where it stopped.
  if (pes.len) Seek(p + pes.len);
  if (pes.fpts) {
    const auto stream = FindStream(track);
    // A stream that was not recognised still counts for the overall times, but for neither group.
    NoteTime(pes.pts, p, stream ? stream->group : static_cast<int>(kNoGroup), false);
  }
  return S_OK;
}

HRESULT CMpegSplitterFile::ScanTransportPacket() {
  TsHeader header;
  if (!ReadTsHeader(&header)) return S_OK;
  if (header.payload) {
    // Tables come first, because reading them returns the position to the payload for the PES
    // check below.
    if (header.payloadstart) ReadProgramTables(header);
    if (IsStreamPid(header.pid)) {
      const std::int64_t payload = GetPosition();
      BYTE code = 0;
      PesHeader pes;
      // The start code must lie within the first four bytes; otherwise the payload is taken as a
      // continuation.
      if (header.payloadstart && FindStartCode(&code, 4) && ReadPesHeader(&pes, code)) {
        if (pes.type == 2 && pes.scrambling) return E_FAIL;
        const std::int64_t p = GetPosition();
        const DWORD track = RegisterStream(header.pid, code, PayloadEnd(header) - p);
        if (pes.fpts) {
          const auto stream = FindStream(track);
          NoteTime(pes.pts, p, stream ? stream->group : static_cast<int>(kNoGroup), true);
        }
      } else {
        Seek(payload);
        // Code 0 makes RegisterStream use the stream code remembered for this PID, so a format
        // header that comes later in the PES packet is still found.
        RegisterStream(header.pid, 0, PayloadEnd(header) - payload);
      }
    }
  }
  // Whatever was parsed, the scan goes on at the next packet.
  Seek(header.next);
  return S_OK;
}

bool CMpegSplitterFile::IsRegistered(WORD pid) {
  // The table is indexed by PID, so callers must first make sure that it is a stream PID.
  if (registered_.empty()) registered_.resize(kLastStreamPid + 1);
  // A stream once in a group stays there.
  if (!registered_[pid]) {
    // The lock and the search are needed only until the stream is found; later calls answer from
    // the table.
    std::lock_guard lock(streamsLock_);
    for (const auto& streams : groups_) {
      for (const Stream& s : streams) registered_[pid] = registered_[pid] || s.TrackId() == pid;
    }
  }
  return registered_[pid];
}

// Moves over packets that have nothing new for the scan, parsing them in place. It stops at a
// payload start, which may carry times or tables, and at a PID whose stream is still unknown.
bool CMpegSplitterFile::SkipKnownTransportPackets(std::int64_t end) {
  const int size = TsPacketSize();
  // Without a packet size there is no step to take, so the full parser handles this packet.
  if (size == 0) return false;
  const std::int64_t start = GetPosition();
  const std::span<const BYTE> run = Peek(size);
  std::int64_t at = 0;
  // Only whole packets inside the run are looked at, and none that begins at or after `end`.
  for (; at + size <= static_cast<std::int64_t>(run.size()) && start + at < end; at += size) {
    const BYTE* packet = run.data() + at;
    TsHeader header;
    int headerBytes = 0;
    if (packet[0] != kTsSyncByte || !ParseTsHeader({packet, kTsPacketBytes}, &header, &headerBytes)) break;
    if (header.payload && (header.payloadstart || (IsStreamPid(header.pid) && !IsRegistered(header.pid)))) break;
  }
  // False hands the current packet to ScanTransportPacket, which also deals with a bad sync byte.
  if (at == 0) return false;
  Seek(start + at);
  return true;
}

void CMpegSplitterFile::ScanPvaPacket() {
  PvaHeader header;
  if (!ReadPvaHeader(&header)) return;
  const std::int64_t p = GetPosition();
  if (header.fpts) {
    // Here the first time is the first one read, not the smallest.
    if (firstTime == kNoFirstTime) {
      firstTime = header.pts;
      firstPosition = p;
    } else if (header.pts > firstTime && header.pts > lastTime) {
      lastTime = header.pts;
      lastPosition = p;
    }
  }
  // PVA packets carry a stream number and no PES code, so a video or audio code is supplied to
  // make Classify choose the right readers.
  if (header.streamid == 1) RegisterStream(1, 0xE0, header.length);
  if (header.streamid == 2) RegisterStream(2, 0xC0, header.length);
  if (header.length) Seek(p + header.length);
}

HRESULT CMpegSplitterFile::ScanRange(std::int64_t start, std::int64_t end) {
  Seek(start);
  if (IsStreaming()) RefreshLength();
  // The length is asked for again, since a streaming source may have grown since the ranges were
  // laid out.
  end = std::min(end, GetLength());
  while (GetPosition() < end) {
    const std::int64_t before = GetPosition();
    if (type == kProgramStream || type == kPesStream) {
      BYTE code = 0;
      if (FindStartCode(&code, kStartCodeBudget)) {
        const HRESULT hr = ScanProgramUnit(code);
        if (FAILED(hr)) return hr;
      }
    } else if (type == kTransportStream) {
      // Skipping counts as a successful step; only a packet that could tell something gets the
      // full parse.
      const HRESULT hr = SkipKnownTransportPackets(end) ? S_OK : ScanTransportPacket();
      if (FAILED(hr)) return hr;
    } else if (type == kPvaStream) {
      ScanPvaPacket();
    }
    // A step that could not move (no header, nothing left to read) ends the range.
    if (GetPosition() <= before) break;
  }
  return S_OK;
}

void CMpegSplitterFile::RunCompletionScan() {
  // The exchange clears the request as it is tested, so one request runs one scan.
  if (!completionPending_.exchange(false)) return;
  const std::int64_t kept = GetPosition();
  const std::int64_t length = GetLength(true);
  // Only the tail is read and the statistics are not reset, so the earlier first time stays and
  // the new last time widens the measured span.
  if (SUCCEEDED(ScanRange(std::max<std::int64_t>(0, length - kCompletionScanBytes), length))) ApplyMeasuredRate();
  // The caller's reading goes on where it was interrupted.
  Seek(kept);
}

// Streams.

bool CMpegSplitterFile::InGroup(int group, WORD track) {
  std::lock_guard lock(streamsLock_);
  const auto& streams = groups_[group];
  return std::any_of(streams.begin(), streams.end(), [track](const Stream& s) { return s.TrackId() == track; });
}

void CMpegSplitterFile::Insert(Stream stream) {
  std::lock_guard lock(streamsLock_);
  const WORD track = stream.TrackId();
  for (const auto& streams : groups_) {
    for (const Stream& s : streams) {
      // With a PID, a track may stand in one group only; without one, the same track id is a
      // duplicate only within its own group.
      if (s.TrackId() == track && (stream.pid || &streams == &groups_[stream.group])) return;
    }
  }
  auto& streams = groups_[stream.group];
  // The list stays sorted by track id, whatever order the streams were met in.
  const auto at =
      std::find_if(streams.begin(), streams.end(), [track](const Stream& s) { return s.TrackId() > track; });
  streams.insert(at, std::move(stream));
  // The number changes only when a stream was added, not for a duplicate.
  ++streamsVersion_;
}

void CMpegSplitterFile::ClassifyPrivateStream(Stream* c, std::int64_t budget) {
  // The next four bytes are looked at without being consumed; each case decides how many to skip.
  const std::uint64_t d = ReadBits(32, true);
  const auto b = static_cast<BYTE>(d >> 24);
  const auto w = static_cast<WORD>(d >> 16);
  auto known = [&](BYTE sub, int group) {
    // The sub-stream byte is set before the track id is asked for. It is also set for a known
    // stream, so the caller gets the right track.
    c->ps1id = sub;
    return InGroup(group, c->TrackId());
  };
  // This test must stand before the one for bytes below 0x10, since the sync word 0B 77 would
  // match that too. A payload that begins with the sync word is filed under 0x80.
  if ((b >= 0x80 && b <= 0x87) || w == 0x0B77) {
    if (b >= 0x80 && b <= 0x87) Skip(4);
    Ac3Header h;
    if (!known(w == 0x0B77 ? 0x80 : b, kAudio) && ReadAc3Header(&h, budget, &c->mt)) c->group = kAudio;
  } else if ((b >= 0x88 && b <= 0x8F) || d == 0x7FFE8001) {
    if (b >= 0x88 && b <= 0x8F) Skip(4);
    DtsHeader h;
    if (!known(d == 0x7FFE8001 ? 0x88 : b, kAudio) && ReadDtsHeader(&h, budget, &c->mt)) c->group = kAudio;
  } else if (b >= 0xA0 && b <= 0xA7) {
    Skip(4);
    LpcmHeader h;
    if (known(b, kAudio)) {
      // The header of a known stream is passed over without being parsed again.
      Skip(3);
    } else if (ReadLpcmHeader(&h, &c->mt)) {
      c->group = kAudio;
    }
  } else if (b >= 0x20 && b <= 0x3F) {
    Skip(1);
    SubpictureHeader h;
    if (!known(b, kSubtitle) && ReadDvdSubpictureHeader(&h, &c->mt)) c->group = kSubtitle;
  } else if (b >= 0x70 && b <= 0x7F) {
    Skip(1);
    SubpictureHeader h;
    if (!known(b, kSubtitle) && ReadSvcdSubpictureHeader(&h, &c->mt)) c->group = kSubtitle;
  } else if (b < 0x10) {
    Skip(1);
    SubpictureHeader h;
    if (!known(b, kSubtitle) && ReadCvdSubpictureHeader(&h, &c->mt)) c->group = kSubtitle;
  } else if (w == 0xFFA0 || w == 0xFFA1 || w == 0xFF90) {
    c->ps1id = static_cast<BYTE>(ReadBits(8));
    const auto x = static_cast<WORD>(ReadBits(8));
    const auto y = static_cast<WORD>(ReadBits(16));
    // The two bytes and the 16-bit value form a track number of their own: FF A0 00 01 gives
    // 0xA001.
    c->pid = static_cast<WORD>(x << 8 | y);
    if (w != 0xFF90) {
      Ps2AudioHeader h;
      if (!InGroup(kAudio, c->TrackId()) && ReadPs2AudioHeader(&h, &c->mt)) c->group = kAudio;
    } else if (ReadBits(16, true) == 0x0B77) {
      Ac3Header h;
      if (!InGroup(kAudio, c->TrackId()) && ReadAc3Header(&h, budget, &c->mt)) c->group = kAudio;
    } else if (ReadBits(16, true) == 0) {
      SubpictureHeader h;
      if (!InGroup(kSubtitle, c->TrackId()) && ReadPs2SubtitleHeader(&h, &c->mt)) c->group = kSubtitle;
    }
  }
}

void CMpegSplitterFile::Classify(Stream* c, std::int64_t budget) {
  const std::int64_t start = GetPosition();
  if (IsVideoCode(c->pesid)) {
    // For a known stream nothing has been read yet, so the position needs no restoring.
    if (InGroup(kVideo, c->TrackId())) return;
    SequenceHeader seq;
    AvcHeader avc;
    if (ReadSequenceHeader(&seq, budget, &c->mt)) {
      c->group = kVideo;
    } else {
      // A reader that failed may have moved on, so the next one starts again at the payload.
      Seek(start);
      if (ReadAvcHeader(&avc, budget, &c->mt)) c->group = kVideo;
    }
  } else if (IsAudioCode(c->pesid)) {
    if (InGroup(kAudio, c->TrackId())) return;
    MpegAudioHeader mpa;
    AdtsHeader adts;
    if (ReadMpegAudioHeader(&mpa, budget, false, &c->mt)) {
      c->group = kAudio;
    } else {
      Seek(start);
      if (ReadAdtsHeader(&adts, budget, &c->mt)) c->group = kAudio;
    }
  } else if ((c->pesid == 0xBD || c->pesid == 0xFD) && c->pid == 0) {
    ClassifyPrivateStream(c, budget);
    return;  // the sub-stream bytes stay consumed
  } else if (c->pesid == 0xBD || c->pesid == 0xFD) {
    if (InGroup(kAudio, c->TrackId())) return;
    Ac3Header ac3;
    DtsHeader dts;
    if (ReadAc3Header(&ac3, budget, &c->mt)) {
      c->group = kAudio;
    } else {
      Seek(start);
      if (ReadDtsHeader(&dts, budget, &c->mt)) c->group = kAudio;
    }
  }
  // The payload is delivered from where it starts.
  Seek(start);
}

DWORD CMpegSplitterFile::RegisterStream(WORD pid, BYTE pesid, std::int64_t budget) {
  if (pid) {
    std::lock_guard lock(streamsLock_);
    // Only the packet that begins a PES unit shows the stream code, so it is kept for those that
    // continue it.
    if (pesid) {
      pidPesIds_[pid] = pesid;
    } else if (const auto found = pidPesIds_.find(pid); found != pidPesIds_.end()) {
      pesid = found->second;
    }
  }
  Stream candidate;
  candidate.pid = pid;
  candidate.pesid = pesid;
  Classify(&candidate, budget);
  // Known and unrecognised streams both come back without a group and are not inserted; the track
  // id is returned all the same.
  if (candidate.group != kNoGroup) Insert(candidate);
  return candidate.TrackId();
}

std::vector<CMpegSplitterFile::Stream> CMpegSplitterFile::GroupStreams(int group) {
  std::lock_guard lock(streamsLock_);
  // Callers get a copy and can go through it without the lock.
  return groups_[group];
}

std::vector<CMpegSplitterFile::Stream> CMpegSplitterFile::AllStreams() {
  std::lock_guard lock(streamsLock_);
  std::vector<Stream> all;
  for (const auto& streams : groups_) all.insert(all.end(), streams.begin(), streams.end());
  return all;
}

std::optional<CMpegSplitterFile::Stream> CMpegSplitterFile::FindStream(DWORD track) {
  std::lock_guard lock(streamsLock_);
  for (const auto& streams : groups_) {
    for (const Stream& s : streams) {
      // The stream is copied under the lock, so later changes to the groups do not affect the
      // result.
      if (s.TrackId() == track) return s;
    }
  }
  return std::nullopt;
}

bool CMpegSplitterFile::CheckContinuity(DWORD track, BYTE counter, bool* discontinuous, bool* appendable) {
  std::lock_guard lock(streamsLock_);
  for (Stream& s : groups_[kAudio]) {
    if (s.TrackId() != track) continue;
    // The counter has four bits, so 0 follows 15. For 5, 7, 8, 9 the packet 7 is discontinuous, 8
    // clears the error but still may not be appended, and 9 is normal.
    if (counter != ((s.counter + 1) & 0x0F)) {
      *discontinuous = true;
      *appendable = false;
      s.error = true;
    } else if (s.error) {
      s.error = false;
      *appendable = false;
    }
    s.counter = counter;
    return true;
  }
  // False means that the track is not an audio stream and that neither flag was touched.
  return false;
}

int CMpegSplitterFile::GetMasterGroup() {
  std::lock_guard lock(streamsLock_);
  // The first group that holds a stream wins.
  for (int group = kVideo; group <= kSubtitle; ++group) {
    if (!groups_[group].empty()) return group;
  }
  return kNoGroup;
}

// Programs.

void CMpegSplitterFile::ReadPat() {
  PsiSectionHeader section;
  if (!ReadPsiSectionHeader(&section) || section.table_id != 0) return;
  std::set<WORD> present;
  // Nine bytes of the section length are not entries: five of header and four of CRC. A length of
  // 13 therefore means one program.
  for (int i = 0; i < (section.section_length - 9) / 4 && GetRemaining() >= 4; ++i) {
    const auto number = static_cast<WORD>(ReadBits(16));
    ReadBits(3);
    const auto pid = static_cast<WORD>(ReadBits(13));
    // Number 0 names the network table and not a program.
    if (number == 0) continue;
    // An entry already there is kept, so a repeated table does not lose the program's PIDs and
    // times.
    Program& program = programs_[pid];
    program.number = number;
    present.insert(pid);
  }
  // Programs the table no longer lists go, and their time bases with them.
  std::erase_if(programs_, [&present](const auto& entry) { return !present.contains(entry.first); });
}

void CMpegSplitterFile::ReadPmt(WORD pid) {
  PsiSectionHeader section;
  if (!ReadPsiSectionHeader(&section) || section.table_id != 2) return;
  Program& program = programs_[pid];
  // Slots not filled below stay 0, which the lookups treat as no PID.
  program.pids.fill(0);
  ReadBits(3);
  ReadBits(13);  // PCR PID
  ReadBits(4);
  const auto infoLength = static_cast<int>(ReadBits(12));
  Skip(infoLength);
  // The 13 bytes are five of header, two each for the PCR PID and the info length, and four of
  // CRC. A section length of 23 without program info leaves 10, which is two entries of five
  // bytes.
  int remaining = section.section_length - infoLength - 13;
  for (int n = 0; remaining > 4 && n < kMaxProgramPids && GetRemaining() >= 5; ++n) {
    ReadBits(8);
    ReadBits(3);
    program.pids[n] = static_cast<WORD>(ReadBits(13));
    ReadBits(4);
    const auto esInfo = static_cast<int>(ReadBits(12));
    Skip(esInfo);
    remaining -= esInfo + 5;
  }
}

void CMpegSplitterFile::ReadProgramTables(const TsHeader& header) {
  const std::int64_t start = GetPosition();
  // ReadPat and ReadPmt change programs_ without locking, so they rely on this lock.
  std::lock_guard lock(programsLock_);
  if (header.pid == 0) {
    ReadPat();
  } else if (programs_.contains(header.pid)) {
    ReadPmt(header.pid);
  }
  // Only this packet's part of a section is read; the payload stays for the PES check.
  Seek(std::min(start, PayloadEnd(header)));
}

std::optional<CMpegSplitterFile::Program> CMpegSplitterFile::FindProgramOfPid(WORD pid) {
  std::lock_guard lock(programsLock_);
  for (const auto& [pmt, program] : programs_) {
    // PID 0 is excluded because it would match an unused slot.
    if (std::find(program.pids.begin(), program.pids.end(), pid) != program.pids.end() && pid != 0) return program;
  }
  return std::nullopt;
}

std::optional<REFERENCE_TIME> CMpegSplitterFile::ProgramTimeBase(WORD pid, REFERENCE_TIME pts) {
  std::lock_guard lock(programsLock_);
  for (auto& [pmt, program] : programs_) {
    if (pid == 0 || std::find(program.pids.begin(), program.pids.end(), pid) == program.pids.end()) continue;
    if (program.timeBase == kNoMpegTime) program.timeBase = pts;
    if (program.lastTime != kNoMpegTime) {
      const REFERENCE_TIME jump = pts - program.lastTime;
      // The base moves so that the time relative to it goes on one second after the last. With
      // base 100 s, last time 200 s and a new time of 10 s, the base becomes -91 s, and the
      // relative time goes from 100 s to 101 s.
      if (jump > kProgramJump || jump < -kProgramJump) program.timeBase += jump - kProgramJumpGap;
    }
    program.lastTime = pts;
    return program.timeBase;
  }
  return std::nullopt;
}

void CMpegSplitterFile::ResetProgramTimes() {
  std::lock_guard lock(programsLock_);
  // The next time met in a program becomes its base again, and no jump is measured against the old
  // position.
  for (auto& [pmt, program] : programs_) program.timeBase = program.lastTime = kNoMpegTime;
}

// Seeking.

REFERENCE_TIME CMpegSplitterFile::FindNextTimeStamp(DWORD track) {
  if (GetRemaining() == 0) return -1;
  std::int64_t noted = GetPosition();
  REFERENCE_TIME found = -1;
  bool have = false;
  while (!have && GetRemaining() > 0) {
    const std::int64_t before = GetPosition();
    if (type == kProgramStream || type == kPesStream) {
      BYTE code = 0;
      if (!FindStartCode(&code, kStartCodeBudget)) break;
      // Back over the four bytes of the start code, so the noted position is where the unit
      // begins.
      noted = GetPosition() - 4;
      PesHeader pes;
      if (IsPesCode(code) && ReadPesHeader(&pes, code) && pes.len) {
        const std::int64_t p = GetPosition();
        // Registering yields the track id and also files a stream that the scan had missed.
        if (pes.fpts && RegisterStream(0, code, pes.len) == track) {
          found = pes.pts;
          have = true;
        }
        Seek(p + pes.len);
      }
    } else if (type == kTransportStream) {
      TsHeader header;
      if (!ReadTsHeader(&header)) break;
      // The parser may have moved inside the packet, so its start is worked out from the next one.
      noted = header.next - TsPacketSize();
      BYTE code = 0;
      PesHeader pes;
      if (header.payloadstart && IsStreamPid(header.pid) && FindStartCode(&code, 4) && ReadPesHeader(&pes, code) &&
          pes.fpts && RegisterStream(header.pid, code, PayloadEnd(header) - GetPosition()) == track) {
        found = pes.pts;
        have = true;
      }
      Seek(header.next);
    } else if (type == kPvaStream) {
      PvaHeader header;
      if (!ReadPvaHeader(&header)) break;
      noted = before;
      if (header.fpts) {
        found = header.pts;
        have = true;
      }
      Skip(header.length);
    } else {
      break;
    }
    // A step without progress would repeat for ever.
    if (GetPosition() <= before) break;
  }
  // The position is left at the start of the unit found, so the next read delivers it whole.
  Seek(noted);
  // The result is relative to the first time of the file; -1 stands for none found.
  return have ? found - firstTime : -1;
}
