// The V4L2 backend through its ioctl seam, replaying the answers of a USB
// camera (YUYV at 640x480 and 1280x720, MJPG at 1920x1080): listing, the
// capabilities it maps them to, format negotiation, streaming, and a busy device.
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "capture/capture_filter.h"
#include "capture/v4l2_devices.h"
#include "capture_fixture.h"
#include "support/grabber_callback.h"
#include "video/video_format.h"
#include "winbase/waitable.h"

namespace capturetest {
namespace {

// One pixel format at one size, with the rates the scripted driver reports for it in whole frames
// a second.
struct Mode {
  uint32_t fourcc;
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> fps;
};
// The order matters: Nth counts the entries of a fourcc in this order to answer a frame size
// index, and the capabilities test expects its results in the same order. The interval lookup
// compares fourcc and width but not height, so two modes of one format must differ in width.
const std::vector<Mode> kModes = {{V4L2_PIX_FMT_YUYV, 640, 480, {30, 15}},
                                  {V4L2_PIX_FMT_YUYV, 1280, 720, {10}},
                                  {V4L2_PIX_FMT_MJPEG, 1920, 1080, {30}},
                                  {V4L2_PIX_FMT_H264, 1920, 1080, {30}}};  // not taken
// Open must give a non-negative descriptor to count as a success. The other calls ignore the
// number, so it need not name a real file.
constexpr int kFd = 7;

// Plays the driver with a single buffer whose memory is `frame`. The public fields are both script
// and record: a test sets openError, frame and inputs, then reads back what the backend asked for
// in setFourcc, setWidth and setInput. The tests declare the camera before the stream or graph
// that uses it, so it is destroyed after them.
class RecordedCamera final : public capture::V4l2Io {
 public:
  int openError = 0;  // errno of Open, 0: opens
  uint32_t setFourcc = 0;
  uint32_t setWidth = 0;
  // One YUYV picture of 640x480 at two bytes a pixel, 614400 bytes. The vector's size is also the
  // buffer length and the bytes used that the ioctls report.
  std::vector<BYTE> frame = std::vector<BYTE>(640 * 480 * 2);
  std::vector<std::pair<std::string, uint32_t>> inputs;  // name and V4L2 type; none: no ENUMINPUT
  // Stays -1 until VIDIOC_S_INPUT arrives, which tells "never selected" from input 0.
  int setInput = -1;

  std::vector<std::string> DevicePaths() override { return {"/dev/video0"}; }
  int Open(const std::string&) override {
    errno = openError;
    return openError ? -1 : kFd;
  }
  int Close(int) override { return 0; }
  // A mapping is the vector's own memory, so Unmap has nothing to free, and `frame` must not be
  // resized while a stream has it mapped.
  void* Map(int, size_t, off_t) override { return frame.data(); }
  int Unmap(void*, size_t) override { return 0; }
  // A frame is ready at once, so the stream runs as fast as it is read and no test waits for a
  // camera's pace.
  int WaitReadable(int, int) override { return 1; }

  // Follows the ioctl convention: 0 for success, or -1 with the reason in errno, which Fail sets.
  // A request without a case gets ENOTTY, as from a driver that lacks it.
  int Ioctl(int, unsigned long request, void* argument) override {
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(argument);
        std::strcpy(reinterpret_cast<char*>(caps->card), "HD Pro Webcam C920");
        std::strcpy(reinterpret_cast<char*>(caps->bus_info), "usb-0000:00:14.0-1");
        caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* format = static_cast<v4l2_fmtdesc*>(argument);
        const uint32_t fourccs[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_H264};
        // EINVAL is how V4L2 ends an enumeration; indices 0 to 2 name formats and 3 is past the
        // end.
        if (format->index >= 3) return Fail(EINVAL);
        format->pixelformat = fourccs[format->index];
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        // The index counts sizes within one format: for YUYV, 0 gives 640x480, 1 gives 1280x720
        // and 2 finds nothing, which ends the list.
        const Mode* mode = Nth(size->pixel_format, size->index);
        if (!mode) return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete = {mode->width, mode->height};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        for (const Mode& mode : kModes) {
          if (mode.fourcc != interval->pixel_format || mode.width != interval->width) continue;
          if (interval->index >= mode.fps.size()) return Fail(EINVAL);
          interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          // V4L2 states an interval as a fraction of a second, so 30 frames a second is 1/30.
          interval->discrete = {1, mode.fps[interval->index]};
          return 0;
        }
        return Fail(EINVAL);
      }
      case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        setFourcc = format->fmt.pix.pixelformat;
        setWidth = format->fmt.pix.width;
        // The stride is two bytes a pixel, 1280 for a width of 640. The rest of the request is
        // left as it came, which tells the caller that its format was accepted unchanged.
        format->fmt.pix.bytesperline = format->fmt.pix.width * 2;
        return 0;
      }
      case VIDIOC_REQBUFS:
        // One buffer is granted whatever number was asked for, which is why VIDIOC_DQBUF can
        // answer index 0 each time.
        static_cast<v4l2_requestbuffers*>(argument)->count = 1;
        return 0;
      case VIDIOC_QUERYBUF:
        static_cast<v4l2_buffer*>(argument)->length = static_cast<uint32_t>(frame.size());
        return 0;
      case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        buffer->index = 0;
        buffer->bytesused = static_cast<uint32_t>(frame.size());
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* input = static_cast<v4l2_input*>(argument);
        // With `inputs` empty even index 0 fails, so the device looks like one that lists no
        // inputs.
        if (input->index >= inputs.size()) return Fail(EINVAL);
        std::strcpy(reinterpret_cast<char*>(input->name), inputs[input->index].first.c_str());
        input->type = inputs[input->index].second;
        return 0;
      }
      case VIDIOC_G_INPUT:
        if (inputs.empty()) return Fail(ENOTTY);
        *static_cast<int*>(argument) = 0;
        return 0;
      case VIDIOC_S_INPUT:
        // Only recorded: VIDIOC_G_INPUT goes on answering 0, so a route to input 1 that is read
        // back later cannot come from the camera.
        setInput = *static_cast<int*>(argument);
        return 0;
      case VIDIOC_S_PARM:
      case VIDIOC_QBUF:
      case VIDIOC_STREAMON:
      case VIDIOC_STREAMOFF:
        return 0;
      default:
        return Fail(ENOTTY);
    }
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static const Mode* Nth(uint32_t fourcc, uint32_t index) {
    for (const Mode& mode : kModes) {
      // The && leaves the index alone for other formats, so it counts down only on matches. For
      // YUYV and index 1, the first match lowers it to 0 and the second is returned.
      if (mode.fourcc == fourcc && index-- == 0) return &mode;
    }
    return nullptr;
  }
};

// Keeps the first frame a grabber shows it.
class FirstFrame final : public orvatest::GrabberCallback {
 public:
  // The event is manual-reset, so it stays set after the test's wait and BufferCB can keep polling
  // it.
  FirstFrame() : taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FirstFrame() { CloseHandle(taken_); }
  HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
  HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
    // A zero timeout only polls. Later frames are passed over so that `frame` does not change
    // while the test reads it.
    if (WaitForSingleObject(taken_, 0) == WAIT_OBJECT_0) return S_OK;
    // The copy must be complete before the event is set, since the waiting test reads `frame` as
    // soon as it wakes.
    frame.assign(buffer, buffer + length);
    SetEvent(taken_);
    return S_OK;
  }
  HANDLE Taken() const { return taken_; }
  std::vector<BYTE> frame;  // read after Taken

 private:
  HANDLE taken_;
};

using V4l2BackendTest = ComTest;

TEST_F(V4l2BackendTest, ListsTheCameraByCardAndBus) {
  RecordedCamera camera;
  const auto devices = capture::ListV4l2Devices(camera);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, L"HD Pro Webcam C920");
  EXPECT_EQ(devices[0].devicePath, L"usb-0000:00:14.0-1");
  EXPECT_EQ(devices[0].displayName.find(L"@device:sw:"), std::wstring::npos);
}

// Intervals are in units of 100 ns: 10000000 / 30 gives 333333, / 15 gives 666666 and / 10 gives
// 1000000. A mode with several rates becomes one capability whose range runs from the fastest to
// the slowest.
TEST_F(V4l2BackendTest, MapsFormatsSizesAndIntervalsToCapabilities) {
  RecordedCamera camera;
  auto stream = capture::MakeV4l2Stream(camera, "/dev/video0");
  ASSERT_TRUE(stream);
  const auto& capabilities = stream->Capabilities();
  ASSERT_EQ(capabilities.size(), 3u);  // H.264 is not taken
  struct Case {
    GUID subtype;
    LONG width;
    REFERENCE_TIME fastest;
    REFERENCE_TIME slowest;
  };
  const Case cases[] = {{MEDIASUBTYPE_YUY2, 640, 333333, 666666},
                        {MEDIASUBTYPE_YUY2, 1280, 1000000, 1000000},
                        {MEDIASUBTYPE_I420, 1920, 333333, 333333}};  // MJPG, decoded
  for (size_t i = 0; i < capabilities.size(); ++i) {
    EXPECT_EQ(capabilities[i].type.subtype, cases[i].subtype) << i;
    EXPECT_EQ(capabilities[i].video.MaxOutputSize.cx, cases[i].width) << i;
    EXPECT_EQ(capabilities[i].video.MinFrameInterval, cases[i].fastest) << i;
    EXPECT_EQ(capabilities[i].video.MaxFrameInterval, cases[i].slowest) << i;
  }
}

// A graph of the camera's filter and a grabber; the grabber keeps samples.
struct CameraGraph {
  explicit CameraGraph(RecordedCamera& camera) {
    capture::CCaptureFilter::Create(capture::MakeV4l2Stream(camera, "/dev/video0"), &filter);
    graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber);
    renderer = Create<IBaseFilter>(CLSID_NullRenderer);
    graph->AddFilter(filter, L"Camera");
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(renderer, L"Null Renderer");
    // The 1 selects BufferCB, the method FirstFrame implements; 0 would select SampleCB.
    CComQIPtr<ISampleGrabber>(grabberFilter.p)->SetCallback(&first, 1);
  }
  HRESULT Connect() {
    HRESULT hr = graph->Connect(PinNamed(filter, L"Capture"), PinNamed(grabberFilter, L"Input"));
    return FAILED(hr) ? hr : graph->Connect(PinNamed(grabberFilter, L"Output"), PinNamed(renderer, L"Input 1"));
  }
  // Members are destroyed in reverse order, so this one, declared first, goes last and the
  // grabber's callback pointer stays valid until then.
  FirstFrame first;  // outlives the grabber
  CComPtr<IBaseFilter> filter;
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> grabberFilter;
  CComPtr<IBaseFilter> renderer;
};

TEST_F(V4l2BackendTest, NegotiatesTheFormatAndStreamsFrames) {
  RecordedCamera camera;
  // Neighbouring bytes differ and the values repeat after 256, so a blank picture or one shifted
  // by a few bytes fails the final comparison.
  for (size_t i = 0; i < camera.frame.size(); ++i) camera.frame[i] = static_cast<BYTE>(i * 7);
  CameraGraph graph(camera);
  ASSERT_TRUE(graph.filter);
  CComQIPtr<IAMStreamConfig> config(PinNamed(graph.filter, L"Capture").p);
  CMediaType format = video::VideoMediaType({MEDIASUBTYPE_YUY2, 640, 480, false, 666666});
  // The format is set before the pins connect, so that the connection is made with it. Its size
  // matches camera.frame, which lets the test compare the two byte for byte.
  ASSERT_HR_OK(config->SetFormat(&format));
  ASSERT_HR_OK(graph.Connect());
  CComQIPtr<IMediaControl> control(graph.graph.p);
  ASSERT_HR_OK(control->Run());
  EXPECT_EQ(camera.setFourcc, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
  EXPECT_EQ(camera.setWidth, 640u);
  // The limit makes a stalled graph fail the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(graph.first.Taken(), 60'000), WAIT_OBJECT_0);
  control->Stop();
  EXPECT_EQ(graph.first.frame, camera.frame);
}

TEST_F(V4l2BackendTest, ABusyCameraFailsTheStartAsBusy) {
  RecordedCamera camera;
  CameraGraph graph(camera);
  ASSERT_HR_OK(graph.Connect());
  // Set after the graph is connected, so that it is the start that meets EBUSY and not the
  // building of the graph.
  camera.openError = EBUSY;
  CComQIPtr<IMediaControl> control(graph.graph.p);
  EXPECT_EQ(control->Pause(), HRESULT_FROM_WIN32(ERROR_BUSY));
}

TEST_F(V4l2BackendTest, ADeviceWithSeveralInputsIsACrossbar) {
  RecordedCamera camera;
  // The first two inputs have the same V4L2 type, so the different connector types expected below
  // must come from their names.
  camera.inputs = {{"Composite1", V4L2_INPUT_TYPE_CAMERA}, {"S-Video", V4L2_INPUT_TYPE_CAMERA},
                   {"Television", V4L2_INPUT_TYPE_TUNER}};
  CameraGraph graph(camera);
  CComQIPtr<IAMCrossbar> crossbar(graph.filter.p);
  ASSERT_TRUE(crossbar);
  LONG outputs = 0, inputs = 0;
  ASSERT_HR_OK(crossbar->get_PinCounts(&outputs, &inputs));
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(inputs, 3);
  const LONG types[] = {2, 3, 1};  // composite, S-Video, tuner
  for (LONG i = 0; i < 3; ++i) {
    LONG related = 0, type = 0;
    ASSERT_HR_OK(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type));
    EXPECT_EQ(type, types[i]) << i;
  }
  // Neither an input index nor the -1 of an unrouted pin, so the check below proves that the call
  // wrote a value.
  LONG routed = -2;
  ASSERT_HR_OK(crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(routed, 0);
  // Three inputs are numbered 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(crossbar->CanRoute(0, 3), E_INVALIDARG);
  ASSERT_HR_OK(crossbar->CanRoute(0, 1));
  ASSERT_HR_OK(crossbar->Route(0, 1));
  EXPECT_EQ(camera.setInput, -1);  // not before the device opens
  ASSERT_HR_OK(graph.Connect());
  CComQIPtr<IMediaControl> control(graph.graph.p);
  // Pause may return S_FALSE while the change of state is still under way, so any success code is
  // accepted.
  EXPECT_TRUE(SUCCEEDED(control->Pause()));
  control->Stop();
  EXPECT_EQ(camera.setInput, 1);
  ASSERT_HR_OK(crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(routed, 1);
}

// The single input is listed without error, yet leaves nothing to route, so the filter must not
// answer for IAMCrossbar.
TEST_F(V4l2BackendTest, ADeviceWithOneInputHasNoCrossbar) {
  RecordedCamera camera;
  camera.inputs = {{"Camera 1", V4L2_INPUT_TYPE_CAMERA}};
  CameraGraph graph(camera);
  EXPECT_FALSE(CComQIPtr<IAMCrossbar>(graph.filter.p));
}

}  // namespace
}  // namespace capturetest
