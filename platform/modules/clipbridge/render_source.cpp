// The render graph's source filter of the clip bridge; threads, locks and
// timing: see render_source.h.
#include "platform/modules/clipbridge/render_source.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <set>

#include "strmbase/capture_interfaces.h"
#include "strmbase/uuids.h"

namespace clipbridge {
namespace {

// Plays whichever feeder is bridged as one continuous stream on the render graph's timeline.
// Feeder threads push samples, which are converted, shifted by an offset fixed once per bridging
// and queued; the output pins' threads pull them through NextVideoFrame and NextAudioBlock, which
// wait for the clock and fill gaps with the held picture or silence. lock_ guards the queues,
// feeders and flags, and changed_ wakes the pullers. Pausing from the stopped state resets the
// timeline, EndStreams lets the queues run out, and StopWaiting breaks off at once.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// How far behind now a newly bridged source starts at the earliest, and how
// long a switch may take without a gap between two sources.
constexpr REFERENCE_TIME kBridgeDelay = 10000000;
// That is 40 ms: a switch follows on directly when the last material ends at least this far ahead
// of now.
constexpr REFERENCE_TIME kSwitchMargin = 400000;
// How far the video output may fall behind the clock before it skips to the present: pictures come a
// bridge delay ahead of now, and the queue holds them for the delay and this lag at 30 frames/s.
constexpr REFERENCE_TIME kMaxOutputLag = kBridgeDelay / 2;
constexpr REFERENCE_TIME kDefaultFrameInterval = 333333;
// At 30 frames/s this is about 2.1 s of pictures, more than the 1.5 s of delay and lag together.
constexpr std::size_t kMaxQueuedFrames = 64;
constexpr int kAudioBlockMilliseconds = 10;
constexpr LONGLONG kMaxPendingSeconds = 4;

// Taken before a source's lock_ when walking the set, so it must not be requested while a lock_ is
// held.
std::mutex g_sourcesLock;
// Holds no references; the destructor takes a source out, and the lock keeps it from going away
// during a walk.
std::set<RenderSource*> g_sources;

// Rounds down. Callers pass a running frame count instead of adding up durations, so the rounding
// error doesn't grow.
REFERENCE_TIME SampleTime(LONGLONG frames, DWORD rate) {
  return static_cast<REFERENCE_TIME>(frames * kUnitsPerSecond / static_cast<LONGLONG>(rate));
}

// Rounds to the nearest frame, which undoes the rounding of SampleTime: at 48000 Hz frame 1 is
// time 208, and 208 gives 1 again where cutting off would give 0.
LONGLONG SampleFrames(REFERENCE_TIME time, DWORD rate) {
  return (time * static_cast<LONGLONG>(rate) + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

// Counts whole frames first, so a block never splits one: 44100 Hz stereo gives 441 frames of 4
// bytes, 1764 bytes.
LONG AudioBlockBytes(const WAVEFORMATEX& format) {
  return static_cast<LONG>(format.nSamplesPerSec * kAudioBlockMilliseconds / 1000) * format.nBlockAlign;
}

}  // namespace

// ---- the output pins

// An output that a stop can tell to end its stream (what is queued still goes out first).
class RenderSource::OutputPin : public CSourceStream, public IAMStreamControl {
 public:
  OutputPin(const wchar_t* objectName, RenderSource* filter, HRESULT* result, LPCWSTR name)
      : CSourceStream(objectName, result, filter, name), owner_(filter) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IAMStreamControl) return GetInterface(static_cast<IAMStreamControl*>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT StartAt(const REFERENCE_TIME*, DWORD) override { return S_OK; }
  // Only "now" (null) is offered: the render graph ends its streams to stop.
  HRESULT StopAt(const REFERENCE_TIME* stop, BOOL, DWORD) override {
    if (stop) return E_NOTIMPL;
    // Ends the streams of both outputs, whichever pin was asked.
    owner_->EndStreams();
    return S_OK;
  }
  HRESULT GetInfo(AM_STREAM_INFO* info) override {
    if (!info) return E_POINTER;
    *info = AM_STREAM_INFO{};
    return S_OK;
  }

 protected:
  // The base class waits for the streaming thread to finish, and that thread may be waiting for a
  // sample; it has to be woken first.
  HRESULT Inactive() override {
    owner_->StopWaiting();
    return CSourceStream::Inactive();
  }

  RenderSource* const owner_;
};

class RenderSource::VideoPin final : public OutputPin {
 public:
  VideoPin(RenderSource* filter, HRESULT* result) : OutputPin(L"Clip bridge video", filter, result, L"Video") {}

 protected:
  HRESULT CheckMediaType(const CMediaType* type) override {
    const CMediaType own = video::VideoMediaType(owner_->videoFormat_);
    return type->majortype == own.majortype && type->subtype == own.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = video::VideoMediaType(owner_->videoFormat_);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Keeps a larger buffer count if the downstream filter asked for one.
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer =
        video::ImageSize(owner_->videoFormat_.subtype, owner_->videoFormat_.width, owner_->videoFormat_.height);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    REFERENCE_TIME start = 0, stop = 0;
    // S_FALSE makes the base class send end of stream and leave its loop, so a false from
    // NextVideoFrame ends the output for good.
    if (!owner_->NextVideoFrame(bytes_, &start, &stop)) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Bounded by both sizes, so the copy neither overruns the sample nor reads past the picture.
    const LONG size = std::min<LONG>(sample->GetSize(), static_cast<LONG>(bytes_.size()));
    std::memcpy(data, bytes_.data(), static_cast<std::size_t>(size));
    sample->SetActualDataLength(size);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
};

class RenderSource::AudioPin final : public OutputPin {
 public:
  AudioPin(RenderSource* filter, HRESULT* result) : OutputPin(L"Clip bridge audio", filter, result, L"Audio") {}

 protected:
  HRESULT CheckMediaType(const CMediaType* type) override {
    // The length is checked before the format block is read as a WAVEFORMATEX.
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    return format->nSamplesPerSec == owner_->audioFormat_.nSamplesPerSec &&
                   format->nChannels == owner_->audioFormat_.nChannels && format->wBitsPerSample == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    // The bare structure is enough, because the constructor set cbSize to 0.
    type->SetFormat(reinterpret_cast<BYTE*>(&owner_->audioFormat_), sizeof(WAVEFORMATEX));
    type->SetSampleSize(owner_->audioFormat_.nBlockAlign);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 8);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, AudioBlockBytes(owner_->audioFormat_));
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG size = AudioBlockBytes(owner_->audioFormat_);
    REFERENCE_TIME start = 0, stop = 0;
    // The size is tested first, since NextAudioBlock writes a full block straight into the sample
    // and takes it off the queue.
    if (sample->GetSize() < size || !owner_->NextAudioBlock(data, size, &start, &stop)) return S_FALSE;
    sample->SetActualDataLength(size);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }
};

// ---- the filter

RenderSource::RenderSource(const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio, HRESULT* result)
    : CSource(L"Clip Bridge Source", nullptr, CLSID_ClipBridgeSource, result) {
  if (video) {
    if (std::optional<video::FrameFormat> format = video::FrameFormatOf(*video)) {
      videoFormat_ = *format;
      // The interval has to be positive: the frame grid divides by it in OffsetOf and
      // NextVideoFrame.
      if (videoFormat_.interval <= 0) videoFormat_.interval = kDefaultFrameInterval;
      hasVideo_ = true;
      videoPin_ = new VideoPin(this, result);
    }
  }
  if (audio && audio->pbFormat && audio->cbFormat >= sizeof(WAVEFORMATEX)) {
    audioFormat_ = *reinterpret_cast<const WAVEFORMATEX*>(audio->pbFormat);
    // Whatever the input's tag, the output is 16-bit PCM, and the dependent fields are worked out
    // again: 48000 Hz stereo gives 4 bytes a frame and 192000 bytes a second.
    audioFormat_.wFormatTag = WAVE_FORMAT_PCM;
    audioFormat_.wBitsPerSample = 16;
    audioFormat_.nBlockAlign = static_cast<WORD>(audioFormat_.nChannels * 2);
    audioFormat_.nAvgBytesPerSec = audioFormat_.nSamplesPerSec * audioFormat_.nBlockAlign;
    audioFormat_.cbSize = 0;
    hasAudio_ = audioFormat_.nSamplesPerSec > 0 && audioFormat_.nChannels > 0;
    if (hasAudio_) {
      audioConverter_.SetTarget(static_cast<int>(audioFormat_.nSamplesPerSec), audioFormat_.nChannels);
      audioPin_ = new AudioPin(this, result);
    }
  }
  // Registered last, so that DisconnectAll and RestartAll can't reach a source whose formats and
  // pins are still being set.
  std::lock_guard guard(g_sourcesLock);
  g_sources.insert(this);
}

RenderSource::~RenderSource() {
  std::lock_guard guard(g_sourcesLock);
  g_sources.erase(this);
}

void RenderSource::DisconnectAll() {
  std::lock_guard guard(g_sourcesLock);
  for (RenderSource* source : g_sources) source->Disconnect();
}

void RenderSource::RestartAll() {
  std::lock_guard guard(g_sourcesLock);
  for (RenderSource* source : g_sources) source->RestartSegment();
}

void RenderSource::Bridge(const void* feeder, const bool (&carried)[kStreamKinds], bool partial, NotifyTarget target) {
  std::lock_guard guard(lock_);
  target_ = target;
  for (int kind = 0; kind < kStreamKinds; ++kind) {
    if (carried[kind]) {
      feeder_[kind] = feeder;
    } else if (!partial) {
      // A full bridging also silences the kinds the new feeder lacks. A partial one leaves them
      // with their feeder: if A feeds both and B takes over audio only, A goes on feeding video
      // and both keep an entry.
      feeder_[kind] = nullptr;
    }
  }
  feeds_[feeder] = Feed{partial, true, false, 0};  // its stream starts again: a new offset
  // A feeder that lost both kinds loses its entry, so its later end of stream posts nothing.
  DropUnusedFeeds();
}

void RenderSource::Disconnect() {
  std::lock_guard guard(lock_);
  // Only new samples are cut off; what is already queued still plays.
  feeder_[kVideoStream] = feeder_[kAudioStream] = nullptr;
  feeds_.clear();
}

void RenderSource::RestartSegment() {
  std::lock_guard guard(lock_);
  // Offsets stay as they are; a new one comes only from Bridge or ResetTimeline.
  for (auto& [feeder, feed] : feeds_) feed.armed = true;
}

bool RenderSource::Feeds(const void* feeder) {
  std::lock_guard guard(lock_);
  return feeds_.count(feeder) != 0;
}

// The caller holds lock_.
void RenderSource::DropUnusedFeeds() {
  for (auto it = feeds_.begin(); it != feeds_.end();) {
    const bool used = feeder_[kVideoStream] == it->first || feeder_[kAudioStream] == it->first;
    it = used ? std::next(it) : feeds_.erase(it);
  }
}

// Gives the render graph's stream time, or false while it isn't running or has no clock.
bool RenderSource::Now(REFERENCE_TIME* now) {
  if (m_State != State_Running || !m_pClock) return false;
  REFERENCE_TIME clock = 0;
  m_pClock->GetTime(&clock);
  *now = clock - m_tStart;
  return true;
}

// Gives what to add to a feeder's times to get render times; the caller holds lock_. The first
// sample after a bridging fixes it, and audio and video of that feeder share it, which keeps them
// in step.
bool RenderSource::OffsetOf(const void* feeder, REFERENCE_TIME start, REFERENCE_TIME* offset) {
  auto found = feeds_.find(feeder);
  if (found == feeds_.end()) return false;
  Feed& feed = found->second;
  if (!feed.offsetSet) {
    REFERENCE_TIME now = 0;
    // The caller drops the sample in this case, and the feeder's next one tries again.
    if (!Now(&now)) return false;  // nothing is placed before the render graph runs
    // After what was shown last when the switch was quick enough, else a fixed delay after now.
    REFERENCE_TIME target = now + kBridgeDelay;
    REFERENCE_TIME follow = 0;
    bool follows = false;
    for (int kind = 0; kind < kStreamKinds; ++kind) {
      // Only kinds this feeder now supplies count, and the later end wins, so that neither stream
      // overlaps what came before it.
      if (feeder_[kind] == feeder && hasLastEnd_[kind] && (!follows || lastEnd_[kind] > follow)) {
        follow = lastEnd_[kind];
        follows = true;
      }
    }
    // With now at 50000000 and the last end at 54000000, the new source starts at 54000000; had
    // the last end been 50300000, it would start at 60000000.
    if (follows && follow >= now + kSwitchMargin) target = follow;
    if (feeder_[kVideoStream] == feeder && videoStarted_) {
      // On the output's frame grid, so pictures are neither shifted nor repeated unevenly.
      const REFERENCE_TIME interval = videoFormat_.interval;
      const REFERENCE_TIME ahead = target - nextTick_;
      // Rounds up to the next tick, so it never starts before the wanted time: with a tick at
      // 10000000, an interval of 400000 and a target of 10900000, three intervals give 11200000.
      target = nextTick_ + (ahead > 0 ? (ahead + interval - 1) / interval * interval : 0);
    }
    feed.offset = target - start;
    feed.offsetSet = true;
    if (feeder_[kAudioStream] == feeder)
      audioConverter_.SetTarget(static_cast<int>(audioFormat_.nSamplesPerSec), audioFormat_.nChannels);
  }
  *offset = feed.offset;
  return true;
}

void RenderSource::PushVideo(const void* feeder, const video::FrameFormat& format, const BYTE* data, LONG size,
                             REFERENCE_TIME start, REFERENCE_TIME stop) {
  std::lock_guard guard(lock_);
  REFERENCE_TIME offset = 0;
  // OffsetOf stands last because it may fix the offset, which a refused sample must not do.
  if (!hasVideo_ || ending_ || feeder_[kVideoStream] != feeder || !OffsetOf(feeder, start, &offset)) return;
  if (format.subtype != converterInput_.subtype || format.width != converterInput_.width ||
      format.height != converterInput_.height || format.bottomUp != converterInput_.bottomUp) {
    // On failure converterInput_ keeps its old value, so the next picture tries the setup again.
    if (!videoConverter_.Setup(format, videoFormat_)) return;
    converterInput_ = format;
  }
  // A buffer shorter than its format implies would make the converter read picture data that isn't
  // there.
  if (size < video::ImageSize(format.subtype, format.width, format.height)) return;
  // The converter reads a little past the frame's end.
  std::vector<BYTE> padded(static_cast<std::size_t>(size) + video::kConverterReadPadding);
  std::memcpy(padded.data(), data, static_cast<std::size_t>(size));
  Frame frame{start + offset, std::vector<BYTE>(static_cast<std::size_t>(
                                  video::ImageSize(videoFormat_.subtype, videoFormat_.width, videoFormat_.height)))};
  if (!videoConverter_.Convert(padded.data(), frame.bytes.data())) return;
  // A sample without a usable stop time counts as one frame interval long.
  lastEnd_[kVideoStream] = (stop > start ? stop : start + videoFormat_.interval) + offset;
  hasLastEnd_[kVideoStream] = true;
  // When the queue is full the oldest picture goes, so the feeder's thread never waits here.
  if (frames_.size() >= kMaxQueuedFrames) frames_.pop_front();
  frames_.push_back(std::move(frame));
  changed_.notify_all();
}

void RenderSource::PushAudio(const void* feeder, const WAVEFORMATEX& format, const BYTE* data, LONG size,
                             REFERENCE_TIME start) {
  std::lock_guard guard(lock_);
  REFERENCE_TIME offset = 0;
  // The block size is tested for zero because the frame count below divides by it.
  if (!hasAudio_ || ending_ || feeder_[kAudioStream] != feeder || format.nBlockAlign == 0 ||
      !OffsetOf(feeder, start, &offset)) {
    return;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = static_cast<int>(format.nSamplesPerSec);
  av_channel_layout_default(&frame->ch_layout, format.nChannels);
  frame->nb_samples = size / format.nBlockAlign;
  // The frame only borrows the caller's bytes, so they have to stay valid until Convert returns;
  // the pointer is cleared before the frame is freed.
  frame->data[0] = const_cast<BYTE*>(data);
  // Pointing at the frame's own array tells av_frame_free that there is no separate array to free.
  frame->extended_data = frame->data;
  std::vector<int16_t> samples;
  audioConverter_.Convert(frame, &samples);
  frame->data[0] = nullptr;
  av_frame_free(&frame);
  const int channels = audioFormat_.nChannels;
  const LONGLONG count = static_cast<LONGLONG>(samples.size()) / channels;
  LONGLONG at = SampleFrames(start + offset, audioFormat_.nSamplesPerSec);
  lastEnd_[kAudioStream] = SampleTime(at + count, audioFormat_.nSamplesPerSec);
  hasLastEnd_[kAudioStream] = true;
  // The first block sets where the audio timeline begins, so no silence is sent for the time
  // before it.
  if (!audioStarted_) {
    audioStarted_ = true;
    position_ = at;
    pending_.clear();
  }
  // With position_ at 48000, a 480-frame block at 47900 loses its first 100 frames, and the other
  // 380 go to the front of the queue.
  LONGLONG skip = std::max<LONGLONG>(0, position_ - at);  // samples already sent are not sent again
  if (skip >= count) return;
  at += skip;
  // The first value of pending_ belongs to frame position_, so an index is the distance from there
  // times the channels.
  const std::size_t from = static_cast<std::size_t>((at - position_) * channels);
  const std::size_t end = from + static_cast<std::size_t>((count - skip) * channels);
  // Drops a block ending more than 4 s ahead, which bounds the queue: 384000 values at 48000 Hz
  // stereo.
  if (end > static_cast<std::size_t>(kMaxPendingSeconds * audioFormat_.nSamplesPerSec * channels)) return;
  if (pending_.size() < end) pending_.resize(end, 0);  // silence fills a gap
  // Writes over what is there, so where blocks overlap the later push wins.
  std::copy(samples.begin() + skip * channels, samples.end(), pending_.begin() + static_cast<std::ptrdiff_t>(from));
  changed_.notify_all();
}

void RenderSource::FeederEnded(const void* feeder) {
  std::lock_guard guard(lock_);
  auto found = feeds_.find(feeder);
  // Disarming makes the message go out once per arming, even if the end is reported again; a
  // feeder no longer bridged is ignored.
  if (found == feeds_.end() || !found->second.armed) return;
  found->second.armed = false;
  if (target_.window) PostMessageW(target_.window, target_.message, 0, found->second.partial ? 1 : 0);
}

// Waits until the next tick of the frame grid is due and gives the picture for it, repeating the
// last one if no newer picture is due. False ends the output.
bool RenderSource::NextVideoFrame(std::vector<BYTE>& bytes, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  std::unique_lock guard(lock_);
  REFERENCE_TIME now = 0;
  for (;;) {
    if (stopping_) return false;
    const bool running = Now(&now);
    if (!videoStarted_ && !frames_.empty()) {
      videoStarted_ = true;
      // The first queued picture sets the grid that later ticks and newly bridged sources follow.
      nextTick_ = frames_.front().time;
    }
    if (ending_ && (!videoStarted_ || frames_.empty())) return false;  // all that was queued went out
    // While ending, queued pictures go out without waiting for their time, but the graph still has
    // to be running.
    if (running && videoStarted_ && (now >= nextTick_ || ending_)) break;
    // The wait is cut into slices because nothing signals that the clock has reached the tick.
    changed_.wait_for(guard, kWaitSlice);
  }
  // An output that fell behind the clock (the render graph took frames slower than they were due)
  // goes on at the current frame of its grid: else it fell further behind while pictures were
  // placed for now, and its queue lost them before their time came (a clip never went on air).
  const REFERENCE_TIME behind = now - nextTick_;
  // Skips whole intervals only, to stay on the grid: 5100000 behind at an interval of 400000 moves
  // on by 12 intervals, 4800000, and leaves 300000.
  if (!ending_ && behind >= kMaxOutputLag) nextTick_ += behind / videoFormat_.interval * videoFormat_.interval;
  // The latest picture due by this frame's time (the nearest one: up to half
  // a frame early), so a frame on the grid is never missed by rounding; the
  // one before is held otherwise.
  while (!frames_.empty() && frames_.front().time <= nextTick_ + videoFormat_.interval / 2) {
    // If several pictures are due, each replaces the one before and only the last is shown. For a
    // tick at 10000000 and an interval of 400000, a picture at 10150000 is taken and one at
    // 10250000 waits.
    heldFrame_ = std::move(frames_.front().bytes);
    frames_.pop_front();
  }
  // Copied, not moved, because the next tick may need the same picture again.
  bytes = heldFrame_;
  *start = nextTick_;
  nextTick_ += videoFormat_.interval;
  *stop = nextTick_;
  return !bytes.empty();
}

// Fills one block of fixed length, padded with silence. False ends the output.
bool RenderSource::NextAudioBlock(BYTE* bytes, LONG size, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  const std::size_t values = static_cast<std::size_t>(size / 2);
  const LONGLONG frames = static_cast<LONGLONG>(values / audioFormat_.nChannels);
  std::unique_lock guard(lock_);
  for (;;) {
    if (stopping_) return false;
    REFERENCE_TIME now = 0;
    if (ending_ && pending_.empty()) return false;
    // A block goes out when its end is due, not its start, which gives feeders until then to
    // supply it: 480 frames from position 48000 at 48000 Hz wait for 10100000.
    if (Now(&now) && audioStarted_ && (ending_ || now >= SampleTime(position_ + frames, audioFormat_.nSamplesPerSec))) {
      break;
    }
    changed_.wait_for(guard, kWaitSlice);
  }
  auto* out = reinterpret_cast<int16_t*>(bytes);
  const std::size_t taken = std::min(values, pending_.size());
  std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken), out);
  std::fill(out + taken, out + values, 0);  // silence where nothing was bridged
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  *start = SampleTime(position_, audioFormat_.nSamplesPerSec);
  // Moves on by the full block even where silence was sent, so PushAudio cuts off samples that
  // arrive late for that time.
  position_ += frames;
  *stop = SampleTime(position_, audioFormat_.nSamplesPerSec);
  return true;
}

// From here on pushes are refused, and each output ends once its queue is empty.
void RenderSource::EndStreams() {
  std::lock_guard guard(lock_);
  ending_ = true;
  changed_.notify_all();
}

// Unlike EndStreams, this leaves the queues unsent. The flag stays set until ResetTimeline, so a
// wait that begins later returns at once too.
void RenderSource::StopWaiting() {
  std::lock_guard guard(lock_);
  stopping_ = true;
  changed_.notify_all();
}

void RenderSource::ResetTimeline() {
  std::lock_guard guard(lock_);
  stopping_ = false;
  ending_ = false;
  frames_.clear();
  heldFrame_.clear();
  videoStarted_ = false;
  nextTick_ = 0;
  pending_.clear();
  audioStarted_ = false;
  position_ = 0;
  hasLastEnd_[kVideoStream] = hasLastEnd_[kAudioStream] = false;
  // Old offsets belong to the previous run's stream time. The feeders stay bridged and are placed
  // anew by their next sample.
  for (auto& [feeder, feed] : feeds_) feed.offsetSet = false;
}

HRESULT RenderSource::Pause() {
  // Only a start from stopped resets; pausing a running graph keeps its queues and timeline. It
  // has to come before the base call, which starts the threads that read this state.
  if (m_State == State_Stopped) ResetTimeline();
  return CSource::Pause();
}

HRESULT RenderSource::Stop() {
  // Wakes both outputs before the base class waits for their threads.
  StopWaiting();
  return CSource::Stop();
}

}  // namespace clipbridge
