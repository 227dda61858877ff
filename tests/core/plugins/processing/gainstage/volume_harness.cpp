/*
 * Carries 16- or 8-bit test samples through the volume filter and gathers the levels it reports.
 * SetUp registers the recorder before a test begins, so levels from the first buffer on are kept.
 * Connect has to run before Process, because it creates the source that Process pushes into. The
 * recorder's mutex guards its two lists, since callbacks may arrive on another thread than the one
 * that waits for them or reads them.
 */
#include "volume_harness.h"

#include <chrono>
#include <cstring>

namespace processingtest {

CMediaType PcmType(int channels, int bitsPerSample, DWORD rate, bool extensible) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEXTENSIBLE format{};
  WAVEFORMATEX& wave = format.Format;
  wave.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = rate;
  wave.wBitsPerSample = static_cast<WORD>(bitsPerSample);
  // Bytes per frame: 2 channels of 16 bits give 4, which at 48000 Hz makes 192000 bytes per second
  // below.
  wave.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * rate;
  wave.cbSize = extensible ? sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) : 0;
  format.Samples.wValidBitsPerSample = static_cast<WORD>(bitsPerSample);
  format.dwChannelMask = channels == 2 ? 0x3 : 0x4;
  format.SubFormat = MEDIASUBTYPE_PCM;
  // SetFormat copies only the length given, so the plain form carries just the leading
  // WAVEFORMATEX and drops the extension fields filled above.
  type.SetFormat(reinterpret_cast<const BYTE*>(&format), extensible ? sizeof format : sizeof wave);
  type.SetSampleSize(wave.nBlockAlign);
  return type;
}

void LevelRecorder::Callback(void* context, AudioLevels levels) {
  // The context is the recorder itself, or for the duplicate check another one.
  auto* recorder = static_cast<LevelRecorder*>(context);
  std::lock_guard guard(recorder->mutex_);
  recorder->levels_.push_back(levels);
  recorder->contexts_.push_back(context);
  recorder->changed_.notify_all();
}

bool LevelRecorder::WaitForCalls(int count) {
  std::unique_lock lock(mutex_);
  // The count covers the recorder's whole life, not new calls only, so callbacks that came before
  // the wait satisfy it at once.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return static_cast<int>(levels_.size()) >= count; });
}

int LevelRecorder::Calls() {
  std::lock_guard guard(mutex_);
  return static_cast<int>(levels_.size());
}

AudioLevels LevelRecorder::Last() {
  std::lock_guard guard(mutex_);
  return levels_.empty() ? AudioLevels{} : levels_.back();
}

std::vector<void*> LevelRecorder::Contexts() {
  std::lock_guard guard(mutex_);
  return contexts_;
}

void VolumeGraphTest::SetUp() {
  GraphTest::SetUp();
  ASSERT_SUCCEEDED(volume->SetCallback(&levels, &LevelRecorder::Callback));
}

void VolumeGraphTest::TearDown() {
  if (volume.ref) volume->ClearCallback();
  GraphTest::TearDown();
}

void VolumeGraphTest::Connect(const CMediaType& input, LONG bufferBytes) {
  source = std::make_unique<Held<PushSource>>(new PushSource(input, bufferBytes));
  ASSERT_SUCCEEDED(Add(source->ref, L"Source"));
  ASSERT_SUCCEEDED(Add(volume.ref, L"Audio Volume"));
  ASSERT_SUCCEEDED(Add(renderer.ref, L"Renderer"));
  ASSERT_SUCCEEDED(GraphTest::Connect((*source)->Output(), PinAt(volume.ref, 0)));
  ASSERT_SUCCEEDED(GraphTest::Connect(PinAt(volume.ref, 1), renderer->Input()));
  ASSERT_SUCCEEDED(control->Pause());
}

namespace {

std::vector<BYTE> SampleBytes(const std::vector<int>& samples, int bitsPerSample) {
  std::vector<BYTE> bytes;
  for (int value : samples) {
    const auto sample = static_cast<int16_t>(value);
    const auto* raw = reinterpret_cast<const BYTE*>(&sample);
    // Relies on little-endian order: 200 is stored as C8 00, so the first byte alone is the 8-bit
    // sample.
    bytes.insert(bytes.end(), raw, raw + bitsPerSample / 8);  // 8-bit: the low byte
  }
  return bytes;
}

std::vector<int> SampleValues(const std::vector<BYTE>& bytes, int bitsPerSample) {
  std::vector<int> values;
  // Only whole samples are read; an odd byte at the end of 16-bit data is dropped.
  for (std::size_t i = 0; i + bitsPerSample / 8 <= bytes.size(); i += bitsPerSample / 8) {
    // An 8-bit sample stays unsigned, 0 to 255; for 16 bits the copy below replaces this value.
    int16_t sample = bytes[i];
    if (bitsPerSample == 16) std::memcpy(&sample, &bytes[i], 2);
    values.push_back(sample);
  }
  return values;
}

}  // namespace

std::vector<int> VolumeGraphTest::Process(const std::vector<int>& samples, int bitsPerSample) {
  // Taken before the push, so that the wait below is for this buffer and not for an earlier one.
  const std::size_t before = renderer->Received().size();
  const REFERENCE_TIME start = nextTime;
  // Each buffer is stamped 1 ms long (10,000 units of 100 ns) however many samples it holds, and
  // starts where the last one stopped.
  nextTime += 10'000;
  EXPECT_SUCCEEDED((*source)->Push(SampleBytes(samples, bitsPerSample), start, nextTime));
  if (!renderer->WaitForSamples(before + 1)) return {};
  return SampleValues(renderer->Received().back().payload, bitsPerSample);
}

}  // namespace processingtest
