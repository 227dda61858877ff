/*
 * Extends the base renderer with a second route for audio. PrepareRendering decides whether to
 * split: with two or more audio pins, their samples go to audio_sink_, which merges them into one
 * PCM track of data_sink_. From then on AudioTrackIndex is the switch that each per-pin call asks:
 * -1 means the main sink, any other value is the track in the audio sink. Stopping closes the
 * audio sink first, since it feeds the main one.
 */
#include "writer/adv_renderer.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/debuglog.h"
#include "strmbase/evcode.h"

namespace BS {
namespace {

// Holds a sink's lock for a scope.
class SinkLock {
 public:
  explicit SinkLock(CPureSink& sink) : sink_(sink) { sink_.Lock(); }
  ~SinkLock() { sink_.Unlock(); }
  SinkLock(const SinkLock&) = delete;
  SinkLock& operator=(const SinkLock&) = delete;

 private:
  CPureSink& sink_;
};

}  // namespace

// Video pins take the first indexes and audio pins follow. With 2 video pins, "Audio 0" is pin 2.
CAdvRenderer::CAdvRenderer(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result, int videoPins,
                           int audioPins)
    : CBaseRenderer(objectName, outer, clsid, result) {
  CreatePins(videoPins, 0, L"Video ", result);
  CreatePins(audioPins, videoPins, L"Audio ", result);
}

// Numbers in the names restart at 0 for each kind, while the pin index goes on from firstIndex.
// All pins share the filter's two locks. When memory runs out, the error is noted in *result and
// the loop goes on.
void CAdvRenderer::CreatePins(int count, int firstIndex, const wchar_t* namePrefix, HRESULT* result) {
  for (int i = 0; i < count; ++i) {
    const std::wstring name = namePrefix + std::to_wstring(i);
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CAdvInputPin(L"CAdvInputPin", this, &hr, name.c_str(), firstIndex + i, &filter_lock_,
                                                &receive_lock_, timeouts_);
    if (!pin) {
      if (result) *result = E_OUTOFMEMORY;
      continue;
    }
    pins_.push_back(pin);
  }
}

HRESULT CAdvRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_ISinkMode) return GetInterface(static_cast<ISinkMode*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAdvRenderer::SetLiveMode(BOOL live) {
  live_mode_ = live != FALSE;
  return S_OK;
}

HRESULT CAdvRenderer::SetAudioDelay(LONG milliseconds) {
  orvaDbgLog(TRACE, 3, L"SetAudioDelay %d", milliseconds);
  audio_delay_ = milliseconds;
  return S_OK;
}

void CAdvRenderer::SetTimeoutParams(const TimeoutParams& params) {
  timeouts_ = params;
  for (CInputPin* pin : pins_) pin->SetTimeoutParams(params);
}

// Counts the audio pins in front of this one, which is the order in which AddMergedAudioTracks
// adds them. With one video pin and audio pins 1 to 3, pin 3 gives track 2. While audio is not
// split, every pin gives -1.
int CAdvRenderer::AudioTrackIndex(int pinIndex) {
  CInputPin* pin = PinAt(pinIndex);
  if (!split_audio_ || !pin || !pin->IsAudio()) return -1;
  int track = 0;
  for (int i = 0; i < pinIndex; ++i) {
    if (pins_[i]->IsAudio()) ++track;
  }
  return track;
}

HRESULT CAdvRenderer::Receive(IMediaSample* sample, int pinIndex) {
  HRESULT result = S_OK;
  MediaPacket packet;
  if (!PacketToReceive(sample, pinIndex, &packet, &result)) return result;
  CInputPin* pin = PinAt(pinIndex);
  if (pin && pin->IsAudio()) {
    if (packet.dts != kNoTime && packet.dts < 0) {
      orvaDbgLog(TRACE, 4, L"CAdvRenderer::Receive  pin %d  dts %I64d  size %d", pinIndex, packet.dts, packet.size);
    }
    AddAudioDelay(&packet);
  }
  if (packet.dts != kNoTime) {
    orvaDbgLog(TRACE, 4, L"CAdvRenderer::Receive  pin %d  time %lf  size %d", pinIndex, packet.dts / 1000.0,
               packet.size);
  } else {
    orvaDbgLog(TRACE, 4, L"CAdvRenderer::Receive  pin %d  time NONE  size %d", pinIndex, packet.size);
  }
  const int audioTrack = AudioTrackIndex(pinIndex);
  if (audioTrack < 0) {
    // Skipping split audio pins in the main sink does not shift the video track numbers, because
    // the video pins come before the audio pins.
    data_sink_->PutData(&packet, GetTrackIndex(pinIndex), false);
  } else if (audio_sink_) {
    audio_sink_->PutData(&packet, audioTrack, false);
  }
  OnReceived();
  return ReceivedAnswer(L"CAdvRenderer::Receive EC_ERRORABORT: data_sink->GetNetworkStatus() %d");
}

int CAdvRenderer::GetPinQueuedCount(int pinIndex) {
  if (!PinAt(pinIndex)) return 0;
  const int audioTrack = AudioTrackIndex(pinIndex);
  // The base method is named explicitly: the GetQueuedCount override calls this method, so an
  // unqualified call would recurse without end.
  if (audioTrack < 0) return CBaseRenderer::GetQueuedCount(pinIndex);
  return IsAudioSinkOpen() ? audio_sink_->GetQueuedCount(audioTrack) : 0;
}

void CAdvRenderer::SetTrackActive(int pinIndex, bool active) {
  const int audioTrack = AudioTrackIndex(pinIndex);
  if (audioTrack < 0) {
    CBaseRenderer::SetTrackActive(pinIndex, active);
  } else if (IsAudioSinkOpen()) {
    audio_sink_->SetTrackActive(audioTrack, active);
  }
}

void CAdvRenderer::WaitForTrack(int pinIndex, CEventHandle* event) {
  const int audioTrack = AudioTrackIndex(pinIndex);
  if (audioTrack >= 0 && IsAudioSinkOpen()) audio_sink_->WaitForTrack(audioTrack, event);
  CBaseRenderer::WaitForTrack(pinIndex, event);
}

HRESULT CAdvRenderer::EndOfStream(int pinIndex) {
  orvaDbgLog(TRACE, 3, L"CAdvRenderer::EndOfStream: Received EOS on pin %d", pinIndex);
  const int audioTrack = AudioTrackIndex(pinIndex);
  if (audioTrack < 0) return CBaseRenderer::EndOfStream(pinIndex);
  if (IsAudioSinkOpen()) audio_sink_->SetEndOfStream(audioTrack);
  // Split audio pins count down the same streaming_pins_ as the others, so the end of the stream
  // is written after the last pin of either kind.
  PinStreamEnded();
  return S_OK;
}

HRESULT CAdvRenderer::PrepareRendering() {
  orvaDbgLog(TRACE, 3, L"CAdvRenderer::StartRendering");
  int audioPins = 0;
  for (CInputPin* pin : pins_) {
    if (pin->IsAudio()) ++audioPins;
  }
  // Decided before any track is added, because AddTracks and the routing of samples must agree on
  // it. A single audio pin needs no merging and goes straight to the main sink.
  split_audio_ = split_audio_allowed_ && audioPins > 1;
  if (IsSinkOpen()) return S_OK;
  try {
    const int opened = OpenSink();
    // Zero stops here. Any other value lets the tracks be added, but only 1 lets the start
    // succeed.
    if (opened == 0 || !data_sink_) {
      FailRendering();
      return E_FAIL;
    }
    if (!AddTracks()) {
      orvaDbgLog(ERROR, 0, L"ERROR: CAdvRenderer::StartRendering: a track could not be added");
      FailRendering();
      return E_FAIL;
    }
    return opened == 1 ? S_OK : E_FAIL;
  } catch (...) {
    FailRendering();
    return E_FAIL;
  }
}

bool CAdvRenderer::AddTracks() {
  // Held until all tracks are in, including the merged one and those of the audio sink. The audio
  // sink's lock is taken inside this one, and other code must keep that order.
  SinkLock lock(*data_sink_);
  int videoTracks = 0;
  for (int i = 0; i < static_cast<int>(pins_.size()); ++i) {
    TrackFormat format;
    if ((split_audio_ && pins_[i]->IsAudio()) || !GetPinTrackFormat(&format, i)) continue;
    if (format.kind != kTrackVideo && format.kind != kTrackAudio) continue;
    if (!data_sink_->AddTrack(format, format.kind, nullptr)) return false;
    if (format.kind == kTrackVideo) ++videoTracks;
  }
  return !split_audio_ || AddMergedAudioTracks(videoTracks);
}

// Describes the merged track with the highest sample size and rate among the audio pins and the
// sum of their channels. Two 16-bit stereo pins at 44100 and 48000 Hz give 16 bits, 48000 Hz and 4
// channels.
bool CAdvRenderer::AddMergedAudioTracks(int videoTracks) {
  TrackFormat merged;
  merged.kind = kTrackAudio;
  merged.codec_id = kCodecPcm;
  for (int i = 0; i < static_cast<int>(pins_.size()); ++i) {
    TrackFormat format;
    if (!pins_[i]->IsAudio() || !GetPinTrackFormat(&format, i)) continue;
    merged.audio.bits_per_sample = std::max(merged.audio.bits_per_sample, format.audio.bits_per_sample);
    merged.audio.sample_rate = std::max(merged.audio.sample_rate, format.audio.sample_rate);
    merged.audio.channels += format.audio.channels;
  }
  // The merged track is added after the video tracks, so videoTracks tells the audio sink how many
  // stand before it.
  if (!data_sink_->AddTrack(merged, kTrackAudio, nullptr)) return false;
  if (!OpenAudioSink(data_sink_.get(), merged.audio.bits_per_sample, merged.audio.sample_rate, videoTracks,
                     merged.audio.channels) ||
      !audio_sink_) {
    return false;
  }
  SinkLock audioLock(*audio_sink_);
  for (int i = 0; i < static_cast<int>(pins_.size()); ++i) {
    TrackFormat format;
    if (!pins_[i]->IsAudio() || !GetPinTrackFormat(&format, i)) continue;
    if (!audio_sink_->AddTrack(format, kTrackAudio, CreateAudioTrackData())) return false;
  }
  return true;
}

// The flag makes PacketToReceive answer S_FALSE to later samples until Stop clears it.
void CAdvRenderer::FailRendering() {
  rendering_failed_ = true;
  if (data_sink_) data_sink_->Close();
  if (audio_sink_) audio_sink_->Close();
}

bool CAdvRenderer::StopRendering(bool sendEndOfStream) {
  orvaDbgLog(TRACE, 3, L"CAdvRenderer::StopRendering");
  bool failed = false;
  if (IsAudioSinkOpen()) {
    // Flushed while the main sink is still open, so the remaining merged audio has somewhere to
    // go.
    audio_sink_->Flush(sendEndOfStream, true);
    failed = SinkFailed(audio_sink_.get());
    audio_sink_->Close();
  }
  if (IsSinkOpen()) {
    data_sink_->Flush(sendEndOfStream, true);
    // The main sink's check stands first so that it is made even when the audio sink has failed.
    // Either failure counts.
    failed = SinkFailed(data_sink_.get()) || failed;
    data_sink_->Close();
    if (sendEndOfStream) {
      orvaDbgLog(TRACE, 3, L"CAdvRenderer::StopRendering EC_COMPLETE");
      NotifyStreamEnd(failed);
    }
  }
  return true;
}

}  // namespace BS
