// CMP4Sink: opening and closing files, the writer's tracks, and the status
// the sink reports.
#include <algorithm>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "winbase/text.h"

namespace {

constexpr int kFileModeCreate = 3;
const LONG kStatusValues[] = {kMP4StatusOpened, kMP4StatusFailed, kMP4StatusSegmentDone};

}  // namespace

bool CMP4Sink::OpenNextSegment(const BS::track_t* track, const BS::MediaPacket* current) {
  const std::optional<std::string> name = names_->Name(segmentCounter_);
  if (!name) {
    orvaDbgLog(ERROR, 0, L"MP4Sink: Error: segment %d has no name within the path limit", segmentCounter_);
    return false;
  }
  if (!OpenNamedFile(*name, track, current)) return false;
  ++segmentCounter_;
  return true;
}

// Tracks, then the file: the writer's settings, the rename of an existing
// file when due, the file itself and its head.
bool CMP4Sink::OpenNamedFile(const std::string& name, const BS::track_t* track, const BS::MediaPacket* current) {
  PrepareWriter();
  CreateTracks(track, current);
  SetAudioFrameBytes();
  orvaDbgLogA(TRACE, 1, "MP4: OpenWriter %s", name.c_str());
  const bool rename = RenameDue();
  orvaDbgLogA(TRACE, 1, "Check rename existing file %s", rename ? "true" : "false");
  std::string taken = name;
  bool opened = rename ? hugefile::renameIfExists(name.c_str()) && file_.Open(name.c_str(), kFileModeCreate)
                : timeStamped_ ? file_.OpenUnused(name.c_str(), &taken)
                               : file_.Open(name.c_str(), kFileModeCreate);
  if (opened && taken != name) {
    orvaDbgLogA(ERROR, 0, "MP4Sink: \"%s\" exists already: this recording goes to \"%s\"", name.c_str(),
                taken.c_str());
  }
  const std::wstring wide = winbase::ToWide(taken);
  if (opened) {
    fileName_ = taken;
    OnEvent(L"info", L"File recording starts to: %s", wide.c_str());
    opened = MP4Writer_Begin(&writer_, static_cast<uint32_t>(settings_.muxMode), settings_.resyncVideoToAudio) == S_OK;
    if (!opened) file_.Close();
    if (opened && !moovInAdvance_ && journal_.Open(MP4Journal_PathFor(taken), writer_, settings_.resyncVideoToAudio)) {
      writer_.journal = &journal_;
    }
  }
  if (!opened) {
    OnEvent(L"error", L"Unable to write to file \"%s\"", wide.c_str());
    MP4Writer_Reset(&writer_);
    trackMap_.clear();
    metadataTracks_.clear();
    outputFailed_ = true;
  }
  SendStatus(opened ? kMP4StatusOpened : kMP4StatusFailed);
  return opened;
}

// The writer's settings for the next file (MP4Writer_Reset clears them).
void CMP4Sink::PrepareWriter() {
  MP4Writer_Reset(&writer_);
  writer_.fastStart = segmentMode_ == SegmentMode::kNumbered;
  writer_.writeTimecodeTrack = settings_.writeTimecodeTrack ? 1 : 0;
  writer_.timecodeOverride = settings_.startTimecodeGiven ? 1 : 0;
  writer_.firstTimecode = static_cast<uint32_t>(settings_.firstTimecode);
  writer_.timecodeRate = static_cast<uint32_t>(settings_.timecodeRate);
  writer_.timecodeDropFrame = static_cast<uint32_t>(settings_.dropFrame);
  writer_.moovInAdvance = moovInAdvance_;
  writer_.advanceDuration = static_cast<uint32_t>(settings_.advanceDuration);
  writer_.maxVideoFrameSize = static_cast<uint32_t>(maxVideoFrameSize_);
  writer_.broadcastAudioMode = static_cast<uint32_t>(settings_.broadcastAudioMode);
  writer_.frameDuration = frameDuration_;
  ApplyGop(gop_, &writer_);
}

// One writer track per framework track, in order; a track the writer refuses
// is logged and its units are dropped, so it never shifts the tracks after it.
void CMP4Sink::CreateTracks(const BS::track_t* track, const BS::MediaPacket* current) {
  trackMap_.assign(tracks_.size(), nullptr);
  metadataTracks_.clear();
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const BS::track_t& source = *tracks_[i];
    const BS::MediaPacket* first = &source == track ? current : source.queue.empty() ? nullptr : source.queue.front();
    MP4TrackDescription desc;
    MP4Track_FromFormat(&desc, source.format, first ? first->data : nullptr,
                        first ? static_cast<size_t>(first->size) : 0);
    const HRESULT added = MP4Writer_AddTrack(&writer_, &desc, &trackMap_[i]);
    if (added != S_OK) {
      orvaDbgLog(ERROR, 0, L"MP4Sink: Error: track %d (codec %d, sample entry 0x%08X) refused by the box writer: 0x%X",
                 static_cast<int>(i), source.format.codec_id, desc.fourcc, static_cast<unsigned>(added));
      trackMap_[i] = nullptr;
    }
    MP4Track_Free(&desc);
  }
  if (settings_.amf0TimecodeTrack == 0) return;
  MP4TrackDescription amf0;
  MP4Track_Init(&amf0, MP4TRACK_METADATA, MP4_FOURCC('a', 'm', 'f', '0'));
  MP4Track* metadata = nullptr;
  if (MP4Writer_AddTrack(&writer_, &amf0, &metadata) == S_OK) metadataTracks_.push_back(metadata);
  MP4Track_Free(&amf0);
}

// A reserved audio slot holds one video frame of the first PCM track.
void CMP4Sink::SetAudioFrameBytes() {
  for (const MP4Track* track : writer_.tracks) {
    if (track->desc.fourcc != MP4_FOURCC('a', 'r', 'a', 'w')) continue;
    writer_.audioFrameBytes = static_cast<uint32_t>(track->desc.blockAlign * track->desc.sampleRate * frameDuration_);
    return;
  }
}

bool CMP4Sink::RenameDue() const {
  return settings_.fileNameMode == 2 || (settings_.fileNameMode == 1 && segmentMode_ == SegmentMode::kNumbered) ||
         settings_.recordOnTheFly;
}

// Writes the pending PCM, finishes the movie and closes the file. A write
// the file layer could not complete (a full disk) ends the recording: the
// file is finished with the samples it took (the room for the movie box was
// kept as they came; a movie box reserved in advance is whole already), it
// is reported, and nothing more is written.
void CMP4Sink::CloseFile() {
  orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal:+");
  bool failed = file_.IsOpen() && file_.IsError();  // finishing clears it
  orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal: Flushing streams");
  for (MP4Track* track : writer_.tracks) {
    SampleBlock* pending = track->pendingPcm;
    track->pendingPcm = nullptr;
    if (pending) MP4Writer_WriteSample(&writer_, track, pending, true);
  }
  orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal: Finishing MP4 file");
  if (!writer_.tracks.empty()) MP4Writer_Finish(&writer_, false, settings_.fastStart, settings_.resyncVideoToAudio);
  orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal: Finished MP4 file");
  MP4Writer_Reset(&writer_);
  trackMap_.clear();
  metadataTracks_.clear();
  failed = failed || (file_.IsOpen() && file_.IsError());
  const bool finished = !file_.IsError();  // the movie box is written: the journal has done its work
  if (file_.IsOpen()) {
    orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal: Closing file");
    OnEvent(L"info", L"File recording ends");
    file_.Close();
  }
  if (finished) {
    journal_.Remove();
  } else {
    journal_.Close();
  }
  if (failed) ReportWriteFailure();
  orvaDbgLog(TRACE, 3, L"CMP4Sink::CloseWriterInternal:-");
}

void CMP4Sink::ReportWriteFailure() {
  if (outputFailed_.exchange(true)) return;
  orvaDbgLogA(ERROR, 0, "MP4Sink: Error: writing %s failed: the recording stops", fileName_.c_str());
  OnEvent(L"error", L"Unable to write to file \"%s\"", winbase::ToWide(fileName_).c_str());
  SendStatus(kMP4StatusFailed);
}

void CMP4Sink::SendStatus(LONG status, const std::wstring& finishedName) {
  finishedSegmentName_ = finishedName;
  const auto param1 = reinterpret_cast<LONG_PTR>(&kStatusValues[status]);
  const auto param2 = status == kMP4StatusSegmentDone ? reinterpret_cast<LONG_PTR>(finishedSegmentName_.c_str()) : 0;
  const HRESULT hr = notifier_ ? notifier_(EC_ORVA_MP4_MUX_STATUS, param1, param2) : E_FAIL;
  if (FAILED(hr))
    orvaDbgLog(TRACE, 1, L"MP4Sink: Error: NotifyEvent failed with code: 0x%X", static_cast<unsigned>(hr));
}
