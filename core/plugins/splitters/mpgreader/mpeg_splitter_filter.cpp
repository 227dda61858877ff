/*
 * Turns the streams that CMpegSplitterFile found into output pins, estimates duration and seek
 * positions, and moves packets from the source to the pins. BuildOutputs creates file_, which
 * seeking and demultiplexing then use unchecked; PrepareDemux refuses to start without it.
 * SeekDemux sets the read position and sometimes startTimeOffset_, which RunDemux reads once on
 * entry and the program, PES and PVA readers subtract from each PTS. Transport streams go through
 * transport_, built on a raw pointer to file_ and therefore reset before it. Stream selection
 * works on copies of the groups and moves existing pins to other tracks.
 */
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "com/taskmem.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/mpgreader/mpeg_output_pin.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace {

constexpr std::int64_t kDemuxReadAhead = 512000;
constexpr std::int64_t kStreamingSeekBack = 102400;
constexpr REFERENCE_TIME kOneSecond = 10000000;

// The names follow the order of CMpegSplitterFile::Group, so a change to that enum must be
// repeated here.
const wchar_t* GroupName(int group) {
  static const wchar_t* const names[] = {L"Video", L"Audio", L"Subtitle", L"PSI"};
  return group >= 0 && group < 4 ? names[group] : L"Unknown";
}

bool IsVideoFormat(const CMediaType& mt) {
  // The size check is what allows FrameDuration to read the block as a VIDEOINFOHEADER; a shorter
  // or missing block must be turned away here.
  return mt.majortype == MEDIATYPE_Video &&
         (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2 ||
          mt.formattype == FORMAT_MPEG2Video) &&
         mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

// AvgTimePerFrame sits at the same offset in every video format block named above.
REFERENCE_TIME FrameDuration(const CMediaType& mt) {
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

}  // namespace

CMpegSplitterFilter::CMpegSplitterFilter(IUnknown* outer, HRESULT* result)
    : CBaseSplitterFilter(kMpegSplitterName, outer, result, CLSID_MpegSplitter) {}

CMpegSplitterFilter::~CMpegSplitterFilter() = default;

CUnknown* CMpegSplitterFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CMpegSplitterFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT CMpegSplitterFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), object);
  return CBaseSplitterFilter::NonDelegatingQueryInterface(iid, object);
}

// Outputs.

REFERENCE_TIME CMpegSplitterFilter::EstimateDuration(std::int64_t length, DWORD byteRate, REFERENCE_TIME frame,
                                                     REFERENCE_TIME videoRange) {
  // Time is length over byte rate: 10,000,000 bytes at 1,000,000 per second give 100,000,000
  // units, or 10 s. MulDiv returns 0 for a zero rate.
  REFERENCE_TIME duration = CMpegSplitterFile::MulDiv(kOneSecond, length, byteRate);
  if (frame > 0) {
    const REFERENCE_TIME difference = videoRange > duration ? videoRange - duration : duration - videoRange;
    // The range between the first and last video time stamps leaves out the last frame's own
    // duration, so one frame is added. With a frame of 400,000 and an estimate of 100,000,000, a
    // range of 99,700,000 is close enough and gives 100,100,000.
    if (videoRange > 0 && difference < frame) {
      duration = videoRange + frame;
    } else if (duration % frame) {
      // Otherwise the estimate is rounded up to a whole frame: 100,100,000 with a frame of 400,000
      // leaves a remainder of 100,000, so 300,000 is added.
      duration += frame - duration % frame;
    }
  }
  return duration;
}

HRESULT CMpegSplitterFilter::BuildOutputs(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  transport_.reset();
  file_.reset();
  HRESULT hr = S_OK;
  file_.reset(new (std::nothrow) CMpegSplitterFile(reader, &hr));
  if (!file_) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    orvaDbgLog(ERROR, 0, "BuildOutputs: no MPEG container with time stamps found - hr: 0x%08X",
               static_cast<unsigned>(hr));
    file_.reset();
    return hr;
  }
  if (file_->type == CMpegSplitterFile::kTransportStream)
    transport_ = std::make_unique<CTransportDemuxer>(this, file_.get());
  // Zero stands for an unknown duration and remains when the source is not random access or no
  // byte rate was measured; SeekDemux then goes back to the start of a non-streaming source.
  SetDuration(0);
  SetStopTimes(0);
  current_ = 0;

  REFERENCE_TIME frame = 0;
  int pins = 0;
  for (int group = 0; group < CMpegSplitterFile::kGroups; ++group) {
    for (const CMpegSplitterFile::Stream& stream : file_->GroupStreams(group)) {
      // With several video streams, the last one in a recognised format supplies the frame
      // duration used for rounding below.
      if (IsVideoFormat(stream.mt)) frame = FrameDuration(stream.mt);
      const auto program = file_->FindProgramOfPid(stream.pid);
      const int number = program ? program->number : 0;
      wchar_t name[64];
      std::swprintf(name, std::size(name), L"%ls (PID %i PRG %i)", GroupName(group), stream.pid, number);
      HRESULT pinResult = S_OK;
      auto* pin = new CMpegSplitterOutputPin({stream.mt}, name, this, FilterLock(), &pinResult);
      // Correction is turned off just for transport streams whose program has a nonzero number;
      // CMpegSplitterFile keeps a time base per program and moves it on time stamp jumps.
      pin->SetOffsetCorrection(!(file_->type == CMpegSplitterFile::kTransportStream && number != 0));
      if (SUCCEEDED(AddTrackPin(stream.TrackId(), pin))) ++pins;
    }
  }
  if (file_->IsRandomAccess() && file_->byteRate) {
    const REFERENCE_TIME duration = EstimateDuration(file_->GetLength(file_->IsStreaming()), file_->byteRate, frame,
                                                     file_->videoLastTime - file_->videoFirstTime);
    SetDuration(duration);
    SetStopTimes(duration);
    orvaDbgLog(TRACE, 1, "Duration: %I64d", duration);
  }
  if (pins == 0) {
    orvaDbgLog(ERROR, 0, "BuildOutputs: no elementary stream of a known kind in the container");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CMpegSplitterFilter::RetireOutputs() {
  const HRESULT hr = CBaseSplitterFilter::RetireOutputs();
  // The file and demuxer are released after the base class has retired the outputs; if that fails,
  // both stay in place.
  if (SUCCEEDED(hr)) {
    transport_.reset();
    file_.reset();
  }
  return hr;
}

bool CMpegSplitterFilter::PrepareDemux() {
  if (!file_) return false;
  // Zero means unset: RunDemux then falls back to firstTime, and SeekDemux may search by time
  // stamp.
  startTimeOffset_ = 0;
  ResetTransport();
  return true;
}

void CMpegSplitterFilter::ResetTransport() {
  if (!transport_) return;
  // A pushed or growing source would hold a PES packet back until the next one arrives.
  const bool pushed = InputPin() && InputPin()->IsPushMode();
  transport_->Reset(file_->IsRandomAccess() && !pushed);
}

// Seeking.

std::int64_t CMpegSplitterFilter::EstimatePosition(REFERENCE_TIME t) {
  const REFERENCE_TIME d = duration_;
  if (d <= 0 || t <= 0) return 0;
  // Assumes bytes are spread evenly over time: 25 s into a 100 s source of 1,000,000,000 bytes
  // gives 250,000,000. Working in double keeps length times t from overflowing 64 bits.
  return static_cast<std::int64_t>(static_cast<double>(file_->GetLength()) * (static_cast<double>(t) / d));
}

void CMpegSplitterFilter::SeekDemux(REFERENCE_TIME t) {
  ResetTransport();
  const int master = file_->GetMasterGroup();
  if (master == CMpegSplitterFile::kNoGroup) return;
  // front() relies on GetMasterGroup returning a group that is not empty.
  const DWORD masterTrack = file_->GroupStreams(master).front().TrackId();
  const std::int64_t length = file_->GetLength();

  if (file_->IsStreaming()) {
    file_->Seek(std::max<std::int64_t>(0, length - kStreamingSeekBack));
    // FindNextTimeStamp is relative to firstTime, so adding firstTime restores the PTS itself.
    // With that as offset, playback near the end of the stream starts at about zero.
    startTimeOffset_ = file_->firstTime + file_->FindNextTimeStamp(masterTrack);
    file_->ResetProgramTimes();
    return;
  }
  const REFERENCE_TIME d = duration_;
  if (t <= kOneSecond || d <= 0) {
    file_->Seek(0);
    file_->ResetProgramTimes();
    return;
  }
  // The search aims for a time stamp between 1.5 s and 1 s before t, so that delivery begins ahead
  // of the requested time. The byte estimate is just the first guess, corrected up to ten times
  // per connected stream.
  const std::int64_t s = EstimatePosition(t);
  const REFERENCE_TIME latest = t - kOneSecond;
  const REFERENCE_TIME earliest = t - 15000000;
  std::int64_t best = INT64_MAX;
  // A nonzero offset means output times no longer count from firstTime, so time stamps cannot be
  // compared with t and the byte estimate below is used instead.
  if (startTimeOffset_ == 0) {
    for (int group = CMpegSplitterFile::kVideo; group <= CMpegSplitterFile::kSubtitle; ++group) {
      for (const CMpegSplitterFile::Stream& stream : file_->GroupStreams(group)) {
        if (!HasConnectedPin(stream.TrackId())) continue;
        file_->Seek(s);
        REFERENCE_TIME previous = kNoMpegTime;
        for (int i = 0; i < 10; ++i) {
          const REFERENCE_TIME x = file_->FindNextTimeStamp(stream.TrackId());
          if (x < 0) break;
          REFERENCE_TIME delta = x - latest;
          // The same overshoot twice means the last step back did not reach an earlier time stamp,
          // so a full second is stepped instead.
          if (delta > 0 && delta == previous) delta = kOneSecond;
          // Besides a hit in the window, a stamp before it is accepted once the previous try
          // overshot, which stops the search from swinging around the target. The initial
          // kNoMpegTime is negative, so the first try cannot pass this way.
          if ((x >= earliest && x <= latest) || (previous > 0 && delta < 0)) {
            // The lowest position over the connected streams wins, so that a stream whose data
            // lies earlier in the file is not cut off.
            best = std::min(best, file_->GetPosition());
            break;
          }
          // The time error is converted to bytes: 2 s too late in a 100 s source of 100,000,000
          // bytes steps back 2,000,000. A negative delta moves forward.
          const auto step = static_cast<std::int64_t>(static_cast<double>(delta) / d * static_cast<double>(length));
          file_->Seek(file_->GetPosition() - step);
          previous = delta;
        }
      }
    }
    if (best != INT64_MAX) {
      file_->Seek(best);
      file_->ResetProgramTimes();
      return;
    }
  }
  const REFERENCE_TIME before = t - kOneSecond;
  const std::int64_t position = EstimatePosition(before);
  file_->Seek(position);
  // Chosen so that the first master time stamp found here comes out as t less one second. With
  // firstTime 5 s, a found time of 70 s and a target of 59 s, the offset is 16 s, and the PTS of
  // 75 s becomes 59 s.
  startTimeOffset_ = file_->firstTime + file_->FindNextTimeStamp(masterTrack) - before;
  // Looking for the time stamp moved the read position, so it is set again before delivery starts.
  file_->Seek(position);
  file_->ResetProgramTimes();
}

// Demultiplexing.

bool CMpegSplitterFilter::HasConnectedPin(DWORD track) {
  CBaseSplitterOutputPin* pin = FindTrackPin(track);
  return pin && pin->IsConnected();
}

bool CMpegSplitterFilter::RunDemux() {
  // Taken once per run, so a new offset from SeekDemux takes effect when RunDemux is entered
  // again.
  const REFERENCE_TIME startOffset = startTimeOffset_ ? startTimeOffset_ : file_->firstTime;
  HRESULT hr = S_OK;
  bool endOfStream = false;
  while (!CheckRequest(nullptr)) {
    file_->RunCompletionScan();
    hr = file_->WaitForData(kDemuxReadAhead, 1);
    if (hr == S_OK) {
      hr = ReadNextPacket(startOffset);
      // Nothing could be parsed at this position: queued packets are released and the read is
      // retried after a short pause, while a failure code ends the loop.
      if (hr == S_FALSE) {
        ReleaseDeliveryBatches();
        Sleep(1);
      }
      if (FAILED(hr)) break;
      continue;
    }
    // Waiting for data (a growing source): what is queued goes out meanwhile.
    ReleaseDeliveryBatches();
    if (InputPin() && InputPin()->IsPushMode() && InputPin()->IsEndOfStream()) {
      orvaDbgLog(TRACE, 1, "PushDemux: Exiting due to no more data and EndOfStream signalled");
      endOfStream = true;
      break;
    }
    if (FAILED(hr)) {
      endOfStream = true;
      break;
    }
  }
  // What waits to be joined goes out, unless a command (a seek, a stop) ended the loop.
  if (transport_ && !CheckRequest(nullptr)) transport_->Flush();
  orvaDbgLog(TRACE, 1, "Demux: Leaving demultiplex - hr: 0x%08X - EndOfStream: %d", static_cast<unsigned>(hr),
             endOfStream ? 1 : 0);
  return true;
}

HRESULT CMpegSplitterFilter::ReadNextPacket(REFERENCE_TIME startOffset) {
  switch (file_->type) {
    case CMpegSplitterFile::kProgramStream:
    case CMpegSplitterFile::kPesStream: return ReadProgramPacket(startOffset);
    // The transport demuxer gets start_ rather than startOffset, which just the other container
    // readers use.
    case CMpegSplitterFile::kTransportStream: return transport_->ReadPackets(start_);
    case CMpegSplitterFile::kPvaStream: return ReadPvaPacket(startOffset);
    default: return E_FAIL;
  }
}

HRESULT CMpegSplitterFilter::ReadProgramPacket(REFERENCE_TIME startOffset) {
  BYTE code = 0;
  if (!file_->FindStartCode(&code, CMpegSplitterFile::kStartCodeBudget)) return S_FALSE;
  if (code == 0xBA) {
    CBaseSplitterFileEx::PackHeader pack;
    return file_->ReadPackHeader(&pack) ? S_OK : S_FALSE;
  }
  if (code == 0xBB) {
    CBaseSplitterFileEx::SystemHeader system;
    return file_->ReadSystemHeader(&system) ? S_OK : S_FALSE;
  }
  // Other codes carry no elementary stream; the position is already past the start code, so the
  // next call looks for the following one.
  if (code < 0xBD || code > 0xEF) return S_OK;
  CBaseSplitterFileEx::PesHeader pes;
  if (!file_->ReadPesHeader(&pes, code) || pes.len == 0) return S_FALSE;
  if (pes.type == 2 && pes.scrambling) return E_FAIL;
  // Taken before RegisterStream, which may consume sub-stream header bytes. With p at 1000 and a
  // length of 2000 the packet ends at 3000, and if 4 bytes were consumed, 1996 are delivered.
  const std::int64_t p = file_->GetPosition();
  const DWORD track = file_->RegisterStream(0, code, pes.len);
  const std::int64_t end = p + pes.len;
  if (FindTrackPin(track) && end > file_->GetPosition()) {
    auto packet = std::make_unique<Packet>();
    packet->track = track;
    packet->syncPoint = pes.fpts;
    // A packet without a PTS continues the one before it and may be joined to it; one with a PTS
    // starts a new unit.
    packet->appendable = !pes.fpts;
    if (pes.fpts) {
      packet->start = pes.pts - startOffset;
      packet->stop = packet->start + 1;
    }
    packet->data =
        PacketBuffers().Take(static_cast<std::size_t>(std::min(end - file_->GetPosition(), file_->GetRemaining())));
    if (file_->ReadBytes(packet->data.data(), static_cast<std::int64_t>(packet->data.size())) != S_OK) return S_FALSE;
    const HRESULT hr = DeliverTrackPacket(std::move(packet));
    if (FAILED(hr)) return hr;
  }
  // Also skips the payload of tracks that have no pin, keeping the reader in step with the packet
  // boundaries.
  file_->Seek(end);
  return S_OK;
}

HRESULT CMpegSplitterFilter::ReadPvaPacket(REFERENCE_TIME startOffset) {
  CBaseSplitterFileEx::PvaHeader header;
  if (!file_->ReadPvaHeader(&header)) return S_FALSE;
  const std::int64_t p = file_->GetPosition();
  // The stream id serves directly as the track id, and nothing is registered here, so a stream
  // without a pin is skipped by the seek below.
  if (FindTrackPin(header.streamid) && header.length) {
    auto packet = std::make_unique<Packet>();
    packet->track = header.streamid;
    packet->syncPoint = header.fpts;
    packet->appendable = !header.fpts;
    if (header.fpts) {
      packet->start = header.pts - startOffset;
      packet->stop = packet->start + 1;
    }
    packet->data =
        PacketBuffers().Take(static_cast<std::size_t>(std::min<std::int64_t>(header.length, file_->GetRemaining())));
    if (file_->ReadBytes(packet->data.data(), static_cast<std::int64_t>(packet->data.size())) != S_OK) return S_FALSE;
    const HRESULT hr = DeliverTrackPacket(std::move(packet));
    if (FAILED(hr)) return hr;
  }
  file_->Seek(p + header.length);
  return S_OK;
}

// IAMStreamSelect

std::optional<CMpegSplitterFile::Stream> CMpegSplitterFilter::StreamAt(LONG index) {
  if (!file_ || index < 0) return std::nullopt;
  const auto all = file_->AllStreams();
  if (static_cast<std::size_t>(index) >= all.size()) return std::nullopt;
  return all[static_cast<std::size_t>(index)];
}

HRESULT CMpegSplitterFilter::Count(DWORD* streams) {
  if (!streams) return E_POINTER;
  *streams = file_ ? static_cast<DWORD>(file_->AllStreams().size()) : 0;
  return S_OK;
}

HRESULT CMpegSplitterFilter::Info(LONG index, AM_MEDIA_TYPE** mediaType, DWORD* flags, LCID* locale, DWORD* group,
                                  WCHAR** name, IUnknown** object, IUnknown** unknown) {
  const auto stream = StreamAt(index);
  if (!stream) return S_OK;
  if (name) {
    wchar_t text[64];
    // The result excludes the terminator, hence the extra character below: "Audio (0101,c0,00)"
    // has 18 characters and takes 19. The caller owns the copy and frees it with CoTaskMemFree.
    const int length = std::swprintf(text, std::size(text), L"%ls (%04x,%02x,%02x)", GroupName(stream->group),
                                     stream->pid, stream->pesid, stream->ps1id);
    *name = static_cast<WCHAR*>(CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
    if (!*name) return E_OUTOFMEMORY;
    std::wmemcpy(*name, text, static_cast<std::size_t>(length) + 1);
  }
  if (mediaType) *mediaType = CreateMediaType(&stream->mt);
  // A stream counts as enabled while a pin carries its track.
  if (flags) *flags = FindTrackPin(stream->TrackId()) ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (locale) *locale = 0;
  if (group) *group = stream->group;
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  return S_OK;
}

HRESULT CMpegSplitterFilter::Enable(LONG index, DWORD flags) {
  if (!(flags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
  const auto chosen = StreamAt(index);
  if (!chosen) return S_FALSE;
  // The first stream of the chosen kind that has a pin gives that pin up to the chosen stream; if
  // none has one, the result is S_FALSE.
  for (const CMpegSplitterFile::Stream& current : file_->GroupStreams(chosen->group)) {
    if (!FindTrackPin(current.TrackId())) continue;
    const HRESULT hr = MoveTrackPin(current.TrackId(), chosen->TrackId(), &chosen->mt);
    if (FAILED(hr)) return hr;
    const auto program = file_->FindProgramOfPid(chosen->pid);
    if (!program) return S_OK;
    // The other kinds follow to the same program.
    for (int group = 0; group < CMpegSplitterFile::kGroups; ++group) {
      if (group == chosen->group) continue;
      const auto streams = file_->GroupStreams(group);
      const CMpegSplitterFile::Stream* target = nullptr;
      for (WORD pid : program->pids) {
        for (const auto& s : streams) {
          // Zero marks an unused slot and is also the pid of streams outside a transport stream,
          // so it must not match. The first match in the program's PID order is kept.
          if (pid && s.pid == pid && !target) target = &s;
        }
      }
      if (!target) continue;
      for (const auto& s : streams) {
        if (FindTrackPin(s.TrackId()) && s.TrackId() != target->TrackId()) {
          // The result is not checked: the requested stream has already been switched, so a pin
          // that cannot follow does not fail the call.
          MoveTrackPin(s.TrackId(), target->TrackId(), &target->mt);
        }
      }
    }
    return S_OK;
  }
  return S_FALSE;
}
