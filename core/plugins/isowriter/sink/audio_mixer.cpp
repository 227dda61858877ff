/*
 * Joins the front PCM units of the tracks into one packet a pass and sends a copy of it to the
 * target sink. SelectNextTrack decides whether a pass can run, PacketizeTrack builds the packet in
 * merged_, GetOutputPacket gives it away and WritePacket copies it to the target. Each track's
 * byte offset into its front unit lives in its track data, while framesMerged_ carries the output
 * clock from pass to pass.
 */
#include "core/plugins/isowriter/sink/audio_mixer.h"

#include <cstring>
#include <vector>

#include "core/plugins/isowriter/sink/audio_merge.h"
#include "writer/parsers/parser_pass.h"

namespace {

constexpr LONG kParserBufferBytes = 0x20000;

// The unchecked cast relies on CreateParser, which gives a track an AudioTrackData if it has none.
LONG& MergedBytes(BS::track_t& track) { return static_cast<AudioTrackData*>(track.track_data.get())->merged; }

// Moves the track past `frames` merged sample frames; a unit without a whole
// frame left (or without a usable format) is done.
void ConsumeFrames(BS::track_t& track, const MergeInput& input, LONG frames) {
  const LONG frameBytes = input.channels * input.bitsPerSample / 8;
  LONG& offset = MergedBytes(track);
  offset += frames * frameBytes;
  // A 10-byte unit of 16-bit stereo with 2 frames merged has 2 bytes left, less than a frame of 4,
  // so it is freed and its tail dropped. The offset then restarts at 0 because it counts within
  // the front unit.
  if (frameBytes > 0 && track.queue.front()->size - offset >= frameBytes) return;
  BS::FreeMediaPacket(track.queue.front());
  track.queue.pop_front();
  offset = 0;
}

}  // namespace

CAudioMixer::~CAudioMixer() {
  Cleanup();
  CloseWriter();
  BS::FreeMediaPacket(merged_);
}

bool CAudioMixer::Close() {
  BS::CBaseSink::Close();
  CloseWriter();
  return true;
}

BS::CBaseParser* CAudioMixer::CreateParser(BS::track_t* track) {
  // Every track keeps its merged offset in its track data.
  if (!dynamic_cast<AudioTrackData*>(track->track_data.get())) track->track_data = std::make_unique<AudioTrackData>();
  auto parser = std::make_unique<BS::CParserPass>();
  return parser->Initialize(kParserBufferBytes) ? parser.release() : nullptr;
}

bool CAudioMixer::OpenWriter(void* params) {
  const AudioMixerOpenParams& open = *static_cast<const AudioMixerOpenParams*>(params);
  // Nothing is stored before these checks pass, so a refused open leaves params_ and the frame
  // count as they were.
  if (!open.target || (open.bitsPerSample != 16 && open.bitsPerSample != 24) || open.channels < 1) return false;
  params_ = open;
  framesMerged_ = 0;
  return true;
}

void CAudioMixer::CloseWriter() {
  COwnedLockGuard guard(sink_lock_);
  // Without a target IsOutputReady answers false and WritePacket returns at once.
  params_.target = nullptr;
}

BS::track_t* CAudioMixer::SelectNextTrack(bool final) {
  bool any = false;
  bool all = !tracks_.empty();
  for (const auto& track : tracks_) {
    any = any || !track->queue.empty();
    all = all && !track->queue.empty();
  }
  // The track returned is just a sign that a pass can run, since PacketizeTrack ignores its
  // argument and visits the whole list. With `final` one filled queue is enough, which drains what
  // is left.
  return (final ? any : all) ? tracks_.front().get() : nullptr;
}

bool CAudioMixer::PacketizeTrack(BS::track_t*) {
  std::vector<MergeInput> inputs;
  std::vector<BS::track_t*> merging;
  for (const auto& track : tracks_) {
    if (track->queue.empty()) continue;
    const BS::MediaPacket& unit = *track->queue.front();
    const LONG offset = MergedBytes(*track);
    inputs.push_back(
        {unit.data + offset, unit.size - offset, track->format.audio.channels, track->format.audio.bits_per_sample});
    merging.push_back(track.get());
  }
  const LONG frames = MergeableFrames(inputs);
  BS::MediaPacket* merged = nullptr;
  if (frames > 0) {
    const LONGLONG time = MergedTimeMs(framesMerged_, params_.sampleRate);
    merged = BS::NewMediaPacket(frames * params_.channels * params_.bitsPerSample / 8, time, time, BS::kNoTime);
    // Leaving before ConsumeFrames keeps the offsets and the clock unchanged, so the frames stay
    // queued.
    if (!merged) return false;
    // Output channels that no input fills stay silent.
    std::memset(merged->data, 0, static_cast<size_t>(merged->size));
    MergeFrames(inputs, frames, params_.channels, params_.bitsPerSample, merged->data);
  }
  // Runs for 0 frames too: a front unit too short for one frame is dropped here, so the next pass
  // can go on with the unit behind it. With fronts of 1000 and 600 frames, 600 are merged and the
  // first keeps 400.
  for (size_t i = 0; i < merging.size(); ++i) ConsumeFrames(*merging[i], inputs[i], frames);
  framesMerged_ += frames;
  BS::FreeMediaPacket(merged_);
  merged_ = merged;
  return true;
}

bool CAudioMixer::GetOutputPacket(BS::MediaPacket** packet) {
  if (!packet || !merged_) return false;
  *packet = merged_;
  // The caller owns the packet from here on; clearing the member keeps the next pass and the
  // destructor from freeing it again.
  merged_ = nullptr;
  return true;
}

void CAudioMixer::WritePacket(BS::MediaPacket* packet) {
  if (!params_.target || !packet) return;
  // The target gets a copy of its own, because ReleaseOutputPacket frees the original.
  BS::MediaPacket* copy = BS::NewMediaPacket(packet->size, packet->dts, packet->pts, BS::kNoTime);
  if (!copy) return;
  std::memcpy(copy->data, packet->data, static_cast<size_t>(packet->size));
  params_.target->PutData(copy, params_.targetTrack, true);
}
