/*
 * Builds the graph the mixer tests run in and the frames they push through it. A frame's number is
 * turned into a luma, spread flat over the frame and read back from a pixel of the mixed output,
 * which tells which input frame an output frame shows. SetUp puts a mixer into the graph, after
 * which sources and then a probe are connected to it. Pusher threads use the sources through plain
 * pointers, so TearDown stops the graph and joins the threads before it lets the sources go.
 */
#include "mixer_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "com/inprocserver.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "winbase/module.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace mixertest {
namespace {

// The distance between the lumas of neighbouring frame numbers, which leaves room for small errors
// in mixing. Number 59 gives 252; 60 would give 256 and wrap to 0 in a byte.
constexpr int kLumaStep = 4;

bool IsPlanar(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}

}  // namespace

CMediaType InputType(const GUID& subtype, int width, int height, REFERENCE_TIME interval) {
  const auto bytes = static_cast<DWORD>(framemix2::InputFrameBytes(subtype, width, height));
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = interval;
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : IsPlanar(subtype) ? 12 : 16;
  // The Data1 of a YUV subtype is its FOURCC, which is what biCompression holds for such formats;
  // RGB24 has no FOURCC and uses BI_RGB.
  header.biCompression = subtype == MEDIASUBTYPE_RGB24 ? BI_RGB : subtype.Data1;
  header.biSizeImage = bytes;
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetSampleSize(bytes);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  return type;
}

// Looks the subtype up in the mixer's own table so that the type matches what its output offers. A
// subtype that is not in the table gives an empty type and no error.
CMediaType OutputType(const GUID& subtype, int width, int height, LONGLONG duration) {
  CMediaType type;
  for (int position = 0; position < framemix2::kOutputFormatCount; ++position) {
    if (*framemix2::OutputFormatAt(position).subtype == subtype) {
      framemix2::BuildOutputType(position, width, height, duration, &type);
    }
  }
  return type;
}

std::vector<BYTE> FlatFrame(const GUID& subtype, int width, int height, BYTE luma) {
  // 128 is neutral chroma, so for the YUV formats only the luma bytes have to be overwritten
  // below.
  std::vector<BYTE> frame(framemix2::InputFrameBytes(subtype, width, height), 128);
  const size_t pixels = static_cast<size_t>(width) * height;
  if (IsPlanar(subtype)) {
    // The luma plane comes first with one byte per pixel: for 64 x 64 the first 4096 bytes are set
    // and the chroma after them stays at 128.
    std::fill_n(frame.begin(), pixels, luma);
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    // Grey of that video-range luma.
    const int grey = std::clamp((luma - 16) * 255 / 219, 0, 255);
    // Luma 16 gives grey 0, 235 gives 255 and 20 gives 1020 / 219 = 4. All three channels are
    // equal, so their order does not matter.
    std::fill(frame.begin(), frame.end(), static_cast<BYTE>(grey));
  } else {
    // In UYVY and HDYC the chroma byte comes first and luma sits at the odd offsets; in the other
    // packed formats luma is at the even ones.
    const size_t first = subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC ? 1 : 0;
    for (size_t i = first; i < frame.size(); i += 2) frame[i] = luma;
  }
  return frame;
}

BYTE LumaOfNumber(int number) { return static_cast<BYTE>(16 + kLumaStep * number); }

// Rounds to the nearest number, so a luma slightly off still counts: number 3 is written as 28,
// and 26 to 29 all read as 3.
int NumberOfLuma(BYTE luma) { return luma < 16 ? -1 : (luma - 16 + kLumaStep / 2) / kLumaStep; }

// Assumes rows without padding. Using at() makes a frame that is too short throw instead of being
// read past its end.
BYTE LumaAt(const std::vector<BYTE>& frame, const GUID& subtype, int width, int x, int y) {
  if (IsPlanar(subtype)) return frame.at(static_cast<size_t>(y) * width + x);
  const bool uyvy = subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC;
  return frame.at(2 * (static_cast<size_t>(y) * width + x) + (uyvy ? 1 : 0));
}

CComPtr<IBaseFilter> CreateMixer() {
  const std::wstring path = winbase::ToWide((std::filesystem::path(ORVA_BUILD_LIB_DIR) / "framemix2.so").string());
  // The module is not freed on any path, as the code of the filter it creates runs from it.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  // Registration has to precede CoCreateInstance, which finds the class by its CLSID. A failure at
  // any step yields a null pointer, which the callers check.
  auto registerServer = reinterpret_cast<com::DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
  if (!registerServer || registerServer() != S_OK) return nullptr;
  CComPtr<IBaseFilter> filter;
  CoCreateInstance(CLSID_VideoComposer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&filter));
  return filter;
}

void MixerGraphTest::SetUp() {
  GraphTest::SetUp();
  mixer = CreateMixer();
  ASSERT_TRUE(mixer);
  ASSERT_SUCCEEDED(mixer.QueryInterface(&placement));
  ASSERT_SUCCEEDED(Add(mixer, L"Video Mixer 2"));
}

// Call this before AddSource: sources connected to the old mixer stay in sources_, whose size
// picks the input pin for the next one.
void MixerGraphTest::UseNewMixer(IBaseFilter* replacement) {
  ASSERT_SUCCEEDED(graph->RemoveFilter(mixer));
  // The address of a CComPtr may only be taken while it is empty, and this reference would also
  // keep the old mixer alive.
  placement.Release();
  mixer = replacement ? CComPtr<IBaseFilter>(replacement) : CreateMixer();
  ASSERT_TRUE(mixer);
  ASSERT_SUCCEEDED(mixer.QueryInterface(&placement));
  ASSERT_SUCCEEDED(Add(mixer, L"Video Mixer 2"));
}

void MixerGraphTest::TearDown() {
  // Stopping first ends a Push that is still waiting for a buffer; otherwise the join below could
  // wait forever. The pointer is null when the set-up failed early.
  if (control) control->Stop();
  JoinPushers();
  placement.Release();
  mixer.Release();
  GraphTest::TearDown();
  sources_.clear();
  probes_.clear();
}

PushSource* MixerGraphTest::AddSource(const CMediaType& type, LONG buffers) {
  auto source = std::make_unique<Held<PushSource>>(
      new PushSource(type, std::max<LONG>(static_cast<LONG>(type.GetSampleSize()), 1), buffers));
  EXPECT_SUCCEEDED(Add(source->ref, L"Source"));
  // The mixer's pins: the output, then the inputs; the first free input
  // follows the connected ones.
  CComPtr<IPin> input = processingtest::PinAt(mixer, static_cast<int>(sources_.size()) + 1);
  EXPECT_TRUE(input);
  if (input) {
    EXPECT_SUCCEEDED(Connect((*source)->Output(), input));
  }
  // The fixture keeps the reference, so the plain pointer returned is valid until TearDown clears
  // the list.
  sources_.push_back(std::move(source));
  return sources_.back()->object;
}

ProbeRenderer* MixerGraphTest::ConnectProbe(const CMediaType& output, std::function<void()> afterSample) {
  processingtest::ProbeOptions options;
  options.exactType = output;
  options.afterSample = std::move(afterSample);
  auto probe = std::make_unique<Held<ProbeRenderer>>(new ProbeRenderer(options));
  EXPECT_SUCCEEDED(Add(probe->ref, L"Probe"));
  EXPECT_SUCCEEDED(Connect(processingtest::PinAt(mixer, 0), (*probe)->Input()));
  probes_.push_back(std::move(probe));
  return probes_.back()->object;
}

void MixerGraphTest::PushNumbered(PushSource* source, const GUID& subtype, int width, int height, int count,
                                  REFERENCE_TIME interval) {
  // Everything is captured by value because the thread outlives this call.
  pushers_.emplace_back([=] {
    for (int k = 0; k < count; ++k) {
      const REFERENCE_TIME start = k * interval;
      // Paced by the graph clock: the wait ends at the frame's time.
      CRefTime now;
      while (SUCCEEDED(source->StreamTime(now)) && now.m_time < start) Sleep(1);
      // At an interval of 400000, frame 3 is pushed at 1200000, which is 120 ms. Any result but
      // S_OK ends the thread, and that is how stopping the graph ends the pushing.
      if (source->Push(FlatFrame(subtype, width, height, LumaOfNumber(k)), start, start + interval) != S_OK) return;
    }
  });
}

void MixerGraphTest::JoinPushers() {
  for (std::thread& pusher : pushers_) pusher.join();
  // Emptied so that TearDown can call this again after a test has already joined its threads.
  pushers_.clear();
}

}  // namespace mixertest
