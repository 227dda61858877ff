// PulseAudio capture against a real daemon the test starts in a temp folder
// (its own runtime folder, a sine source and a null sink) and stops.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "support/grabber_callback.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "winbase/waitable.h"

namespace capturetest {
namespace {

constexpr int kSineHz = 440;
constexpr int kRate = 48000;

// Collects one second of 16-bit stereo samples.
class SecondOfAudio final : public orvatest::GrabberCallback {
 public:
  // Manual reset, so the signal is kept if the second is full before the test starts to wait.
  SecondOfAudio() : full_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~SecondOfAudio() { CloseHandle(full_); }
  HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
  // The length is in bytes and the values alternate left and right. Eight bytes are four values,
  // so i takes 0 and 2 and two left values are kept. An incomplete pair at the end is dropped, and
  // collecting stops at 48,000 values.
  HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
    std::lock_guard guard(lock_);
    const auto* values = reinterpret_cast<const int16_t*>(buffer);
    for (LONG i = 0; i + 1 < length / 2 && left_.size() < kRate; i += 2) left_.push_back(values[i]);
    if (left_.size() >= kRate) SetEvent(full_);
    return S_OK;
  }
  HANDLE Full() const { return full_; }
  // Rising zero crossings in the second.
  int Frequency() {
    std::lock_guard guard(lock_);
    int crossings = 0;
    // A sine rises through zero once per cycle, so the count over one second is its frequency in
    // hertz, give or take one for where the second begins.
    for (size_t i = 1; i < left_.size(); ++i) crossings += left_[i - 1] < 0 && left_[i] >= 0;
    return crossings;
  }

 private:
  HANDLE full_;
  std::mutex lock_;
  std::vector<int16_t> left_;
};

class PulseCaptureTest : public ComTest {
 protected:
  // The order matters: the script is written, the daemon started and PULSE_SERVER set before the
  // COM part of the fixture is set up, so that what runs in the test finds this daemon.
  void SetUp() override {
    const auto dir = folder_.path();
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // on disk before the daemon reads it.
    std::ofstream(dir / "default.pa") << "load-module module-native-protocol-unix socket=" << (dir / "native").string()
                                       << " auth-anonymous=1\n"
                                       << "load-module module-null-sink sink_name=silence\n"
                                       << "load-module module-sine-source source_name=testsine rate=" << kRate
                                       << " frequency=" << kSineHz << "\n";
    // Points the home, runtime and state folders at the temp folder, which keeps the daemon apart
    // from one the user may be running and from that user's settings.
    const std::string env = "HOME=" + dir.string() + " XDG_RUNTIME_DIR=" + dir.string() +
                            " PULSE_RUNTIME_PATH=" + dir.string() + " PULSE_STATE_PATH=" + dir.string();
    ASSERT_TRUE(daemon_.Start("env " + env + " pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 "
                              "--disable-shm=yes --use-pid-file=no --log-target=file:" + (dir / "log").string() +
                              " -F " + (dir / "default.pa").string(), 120));
    setenv("PULSE_SERVER", ("unix:" + (dir / "native").string()).c_str(), 1);
    // The socket appears once the daemon has loaded its modules (at most 10 s).
    for (int i = 0; i < 200 && !std::filesystem::exists(dir / "native"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "native")) << "pulseaudio did not start";
    ComTest::SetUp();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the COM side goes first, while the daemon is still there to answer.
    ComTest::TearDown();
    daemon_.Stop(SIGTERM);
    unsetenv("PULSE_SERVER");
  }

  // Declared before daemon_ and so destroyed after it, since the daemon keeps its socket and log
  // in this folder.
  orvatest::TempDir folder_{"orva-pulse"};
  orvatest::PeerProcess daemon_;
};

// Finds an audio source by its device path and binds it to a filter. The result is null when the
// category is empty or no path matches.
CComPtr<IBaseFilter> SourceAt(const std::wstring& devicePath) {
  auto enumerator = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
  CComPtr<IEnumMoniker> monikers;
  if (enumerator->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers, 0) != S_OK) return nullptr;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IMoniker> held;
    // Owns the reference from Next, so a moniker that is passed over by the continue below is
    // released too.
    held.Attach(moniker);
    if (ReadProperty(held, L"DevicePath") != devicePath) continue;
    CComPtr<IBaseFilter> filter;
    held->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
  }
  return nullptr;
}

TEST_F(PulseCaptureTest, CapturesTheDaemonsSine) {
  SecondOfAudio audio;  // outlives the grabber, which holds it
  // The device path is the source_name that SetUp wrote into default.pa.
  CComPtr<IBaseFilter> source = SourceAt(L"testsine");
  ASSERT_TRUE(source) << "the sine source is not listed";
  auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
  auto grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber);
  auto renderer = Create<IBaseFilter>(CLSID_NullRenderer);
  CComQIPtr<ISampleGrabber> grabber(grabberFilter.p);
  // The 1 selects BufferCB, the callback that SecondOfAudio implements.
  ASSERT_HR_OK(grabber->SetCallback(&audio, 1));
  ASSERT_HR_OK(graph->AddFilter(source, L"Audio Capture Source"));
  ASSERT_HR_OK(graph->AddFilter(grabberFilter, L"Grabber"));
  ASSERT_HR_OK(graph->AddFilter(renderer, L"Null Renderer"));
  CComQIPtr<IAMStreamConfig> config(PinNamed(source, L"Capture").p);
  ASSERT_TRUE(config);
  AM_MEDIA_TYPE* format = nullptr;
  ASSERT_HR_OK(config->GetFormat(&format));
  // The collector takes 48,000 values to be one second, which holds only at this rate. At 44,100
  // Hz the same count would span more time and show about 440 * 48000 / 44100 = 479 crossings.
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(format->pbFormat)->nSamplesPerSec, static_cast<DWORD>(kRate));
  DeleteMediaType(format);
  ASSERT_HR_OK(graph->Connect(PinNamed(source, L"Capture"), PinNamed(grabberFilter, L"Input")));
  ASSERT_HR_OK(graph->Connect(PinNamed(grabberFilter, L"Output"), PinNamed(renderer, L"Input 1")));
  CComQIPtr<IMediaControl> control(graph.p);
  ASSERT_HR_OK(control->Run());
  ASSERT_EQ(WaitForSingleObject(audio.Full(), 60'000), WAIT_OBJECT_0);
  control->Stop();
  // Accepts 435 to 445, which leaves room for the cut at both ends of the second and a small
  // disturbance at the start.
  EXPECT_NEAR(audio.Frequency(), kSineHz, 5);
}

}  // namespace
}  // namespace capturetest
