// Listing runs on the caller's thread with a private main loop that gives up
// after kListTimeoutMs; capturing runs on the capture pin's worker thread
// through the blocking simple API.
#include "capture/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "capture/capabilities.h"
#include "strmbase/reftime.h"
#include "strmbase/uuids.h"
#include "winbase/text.h"
#include "winbase/waitable.h"

namespace capture {
namespace {

constexpr int kListTimeoutMs = 1000;
constexpr const char* kClientName = "orvantis";

struct SourceEntry {
  std::string name;
  std::string description;
};

struct Listing {
  std::vector<SourceEntry> sources;
  bool done = false;
};

// `eol` is nonzero at the end of the list and also on an error, and `info` must not be read then.
// Both cases set `done`, so a failed query does not wait for the deadline.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (eol) {
    listing->done = true;
    return;
  }
  // A monitor source records what a sink plays; only real inputs are listed.
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  listing->sources.push_back({info->name, info->description ? info->description : info->name});
}

// Runs the main loop until `done` or the deadline; false on time-out or failure.
template <class Done>
bool RunUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The timeout is in microseconds: polling returns after 20 ms without events, so the deadline
    // is checked even when the server is silent.
    if (pa_mainloop_prepare(loop, 20'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
      return false;
    }
  }
  return true;
}

// Connects to the server (never starting one) and runs `work` on the ready
// context within kListTimeoutMs; false when no server answered.
template <class Work>
bool WithServer(Work work) {
  // Connecting and `work` share one deadline: if the connection takes 300 ms, `work` has 700 ms
  // left. The result tells whether the context became ready, not whether `work` succeeded.
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListTimeoutMs);
  bool ready = false;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto settled = [context] {
      const pa_context_state_t state = pa_context_get_state(context);
      // A failed or terminated context also ends the wait, so a missing server need not cost the
      // full time. The state is therefore read again afterwards to tell the two outcomes apart.
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    ready = RunUntil(loop, deadline, settled) && pa_context_get_state(context) == PA_CONTEXT_READY;
    if (ready) work(loop, context, deadline);
    pa_context_disconnect(context);
  }
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

std::vector<SourceEntry> QuerySources() {
  Listing listing;
  WithServer([&listing](pa_mainloop* loop, pa_context* context, std::chrono::steady_clock::time_point deadline) {
    // The callback writes to `listing` on this stack frame. That holds because the loop is
    // dispatched only inside WithServer, which disconnects before it returns.
    pa_operation* operation = pa_context_get_source_info_list(context, &OnSource, &listing);
    if (!operation) return;
    RunUntil(loop, deadline, [&listing] { return listing.done; });
    pa_operation_unref(operation);
  });
  // A list cut short by the time-out is dropped whole, not returned in part.
  return listing.done ? listing.sources : std::vector<SourceEntry>{};
}

// Records one PulseAudio source in blocks of fixed size. Start fixes the block size and rate that
// Read relies on, and Read derives its time stamps from a running frame count tied to the stream
// clock.
class PulseStream final : public Stream {
 public:
  explicit PulseStream(std::string source) : source_(std::move(source)) {
    // The order matters, since the pin falls back to the first capability: 48 kHz stereo, then 48
    // kHz mono, then the same pair at 44.1 kHz.
    for (DWORD rate : {48000u, 44100u}) {
      for (WORD channels : {2, 1}) capabilities_.push_back(AudioCapability(rate, channels));
    }
  }
  ~PulseStream() override { Stop(); }

  bool IsVideo() const override { return false; }
  const std::vector<Capability>& Capabilities() const override { return capabilities_; }
  LONG SampleBytes(const CMediaType& format, LONG suggested) const override {
    return suggested > 0 ? suggested : AudioBytes(format, kDefaultAudioBlockMs);
  }

  HRESULT Start(const CMediaType& format, LONG sampleBytes) override {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
    if (!wave || wave->nBlockAlign == 0) return VFW_E_INVALIDMEDIATYPE;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, wave->nSamplesPerSec, static_cast<uint8_t>(wave->nChannels)};
    pa_buffer_attr attributes{};
    // The maximum value leaves the buffer length to the server, while `fragsize` asks for data in
    // pieces of one sample, which keeps the latency near one block.
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(sampleBytes);
    int error = 0;
    simple_ = pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD, source_.c_str(), "capture", &spec, nullptr,
                            &attributes, &error);
    if (!simple_)
      return error == PA_ERR_BUSY ? HRESULT_FROM_WIN32(ERROR_BUSY) : HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    rate_ = wave->nSamplesPerSec;
    blockAlign_ = wave->nBlockAlign;
    // Cut to whole frames, or the next block would begin in the middle of one: 4,410 bytes at 4
    // per frame become 4,408.
    bytes_ = sampleBytes - sampleBytes % blockAlign_;
    anchored_ = false;
    return S_OK;
  }

  HRESULT Read(BYTE* buffer, LONG size, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop, RunClock& clock,
               HANDLE wake) override {
    if (size < bytes_) return E_UNEXPECTED;
    // Checked before the read because pa_simple_read blocks and does not watch `wake`; a signal
    // that comes during the read is noticed on the next call.
    if (WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return S_FALSE;
    int error = 0;
    // Read even while the filter is not running, so old audio does not pile up and come out late
    // once it runs.
    if (pa_simple_read(simple_, buffer, static_cast<size_t>(bytes_), &error) < 0) return E_FAIL;
    REFERENCE_TIME now = 0;
    if (!clock.Now(&now)) {  // recorded while not running: dropped
      anchored_ = false;
      return S_FALSE;
    }
    // The block has just ended, so it began its own length ago: 1,920 bytes at 4 per frame are 480
    // frames, or 10 ms at 48 kHz, and a block read at 5.000 s starts at 4.990 s.
    const LONGLONG frames = bytes_ / blockAlign_;
    // Times follow the sample count from the first block, so they are
    // continuous; they are anchored anew when the clock drifts away.
    const REFERENCE_TIME measured = now - frames * UNITS / rate_;
    // Jitter below the limit is ignored: a block measured 60 ms off keeps its counted time, one
    // 110 ms off starts a new count at the measured time.
    if (!anchored_ || std::llabs(measured - TimeOf(position_)) > kMaxDrift) {
      anchorTime_ = measured;
      position_ = 0;
      anchored_ = true;
    }
    *start = TimeOf(position_);
    // Advanced between the two stamps, so this block's stop equals the next one's start unless the
    // count is anchored anew.
    position_ += frames;
    *stop = TimeOf(position_);
    *length = bytes_;
    return S_OK;
  }

  // Clearing the pointer lets the destructor call this again after an earlier Stop without a
  // second free.
  void Stop() override {
    if (simple_) pa_simple_free(simple_);
    simple_ = nullptr;
  }

 private:
  static constexpr REFERENCE_TIME kMaxDrift = 100 * 10'000;  // 100 ms
  // Computed from the anchor each time so rounding does not add up: at 44.1 kHz 100 frames give
  // 22,675 units, where 100 single frames of 226 would give 22,600.
  REFERENCE_TIME TimeOf(LONGLONG frame) const { return anchorTime_ + frame * UNITS / rate_; }

  const std::string source_;
  std::vector<Capability> capabilities_;
  pa_simple* simple_ = nullptr;
  DWORD rate_ = 48000;
  WORD blockAlign_ = 4;
  LONG bytes_ = 0;
  bool anchored_ = false;
  REFERENCE_TIME anchorTime_ = 0;
  LONGLONG position_ = 0;
};

}  // namespace

bool PulseServerReachable() {
  // The empty work makes this a bare connection test, which can block the caller for up to about
  // kListTimeoutMs.
  return WithServer([](pa_mainloop*, pa_context*, std::chrono::steady_clock::time_point) {});
}

std::vector<DeviceInfo> ListPulseSources() {
  std::vector<DeviceInfo> devices;
  for (const SourceEntry& source : QuerySources()) {
    // The factory outlives this loop and its entries, so it captures its own copy of the name. It
    // uses the server's source name, not the description shown to users.
    const std::string name = source.name;
    devices.push_back(DeviceInfo{CLSID_AudioInputDeviceCategory, winbase::ToWide(source.description),
                                 winbase::ToWide(source.name), L"@device:cm:pulse:" + winbase::ToWide(source.name),
                                 [name] { return std::make_unique<PulseStream>(name); }});
  }
  return devices;
}

}  // namespace capture
