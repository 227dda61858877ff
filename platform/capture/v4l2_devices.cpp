// Listing runs on the enumerating thread; a stream's Start, Read and Stop run
// on the capture pin's worker thread. Each stream opens the device only
// between Start and Stop.
#include "capture/v4l2_devices.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "capture/capabilities.h"
#include "capture/mjpeg_decoder.h"
#include "strmbase/reftime.h"
#include "strmbase/uuids.h"
#include "video/video_format.h"
#include "winbase/error.h"
#include "winbase/text.h"
#include "winbase/waitable.h"

namespace capture {
namespace {

// Only a request: the driver may grant another number, and MapBuffers goes by the count it
// returns.
constexpr int kBufferCount = 4;
constexpr int kPollSliceMs = 20;  // how often a waiting read looks for a command

// The camera's pixel formats the backend takes, and what the pin delivers for them.
struct PixelFormatMapping {
  uint32_t fourcc;
  GUID subtype;
};
constexpr PixelFormatMapping kPixelFormats[] = {
    {V4L2_PIX_FMT_YUYV, MEDIASUBTYPE_YUY2},
    {V4L2_PIX_FMT_NV12, MEDIASUBTYPE_NV12},
    {V4L2_PIX_FMT_YUV420, MEDIASUBTYPE_I420},
    {V4L2_PIX_FMT_MJPEG, MEDIASUBTYPE_I420},  // decoded
};

// Null for a format that isn't in the table. QueryModes drops those, so the stream's constructor
// may use the result unchecked.
const PixelFormatMapping* MappingOf(uint32_t fourcc) {
  for (const auto& mapping : kPixelFormats) {
    if (mapping.fourcc == fourcc) return &mapping;
  }
  return nullptr;
}

// Seconds per frame as a fraction, turned into 100 ns units: 1/30 gives 10000000 / 30 = 333333. A
// zero denominator gives 0, which QueryIntervals removes.
REFERENCE_TIME IntervalOf(const v4l2_fract& fraction) {
  return fraction.denominator ? static_cast<REFERENCE_TIME>(fraction.numerator) * UNITS / fraction.denominator : 0;
}

// What the camera offers in one of its pixel formats at one size range.
struct CameraMode {
  uint32_t fourcc;
  SizeRange sizes;
  std::vector<REFERENCE_TIME> intervals;  // fastest first
};

// Asks index by index until the ioctl fails. A stepwise or continuous answer describes the whole
// range in one entry, so just its two ends are kept. The ascending sort puts the shortest interval
// first, which Start uses as the default.
std::vector<REFERENCE_TIME> QueryIntervals(V4l2Io& io, int fd, uint32_t fourcc, uint32_t width, uint32_t height) {
  std::vector<REFERENCE_TIME> intervals;
  v4l2_frmivalenum entry{};
  entry.pixel_format = fourcc;
  entry.width = width;
  entry.height = height;
  for (entry.index = 0; io.Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &entry) == 0; ++entry.index) {
    if (entry.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.push_back(IntervalOf(entry.discrete));
      continue;
    }
    intervals.push_back(IntervalOf(entry.stepwise.min));
    intervals.push_back(IntervalOf(entry.stepwise.max));
    break;
  }
  std::erase(intervals, 0);
  std::sort(intervals.begin(), intervals.end());
  return intervals;
}

std::vector<CameraMode> QueryModes(V4l2Io& io, int fd) {
  std::vector<CameraMode> modes;
  v4l2_fmtdesc format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (format.index = 0; io.Ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
    if (!MappingOf(format.pixelformat)) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = format.pixelformat;
    for (size.index = 0; io.Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      CameraMode mode{format.pixelformat, {}, {}};
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        const SIZE one{static_cast<LONG>(size.discrete.width), static_cast<LONG>(size.discrete.height)};
        mode.sizes = SizeRange{one, one, {1, 1}};
      } else {
        const auto& s = size.stepwise;
        mode.sizes = SizeRange{{static_cast<LONG>(s.min_width), static_cast<LONG>(s.min_height)},
                               {static_cast<LONG>(s.max_width), static_cast<LONG>(s.max_height)},
                               {static_cast<LONG>(s.step_width), static_cast<LONG>(s.step_height)}};
      }
      // A range is asked at its largest size, and the answer stands for all sizes in it. A mode
      // without a usable interval is dropped, so intervals.front() is valid for every mode kept.
      mode.intervals = QueryIntervals(io, fd, format.pixelformat, mode.sizes.max.cx, mode.sizes.max.cy);
      if (!mode.intervals.empty()) modes.push_back(mode);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  return modes;
}

bool SameSizes(const SizeRange& a, const SizeRange& b) {
  return a.min.cx == b.min.cx && a.min.cy == b.min.cy && a.max.cx == b.max.cx && a.max.cy == b.max.cy;
}

// Decoded MJPG modes are left out where the camera delivers I420 itself at that size.
bool HasNativeTwin(const std::vector<CameraMode>& modes, const CameraMode& mode) {
  if (mode.fourcc != V4L2_PIX_FMT_MJPEG) return false;
  return std::any_of(modes.begin(), modes.end(), [&](const CameraMode& other) {
    return other.fourcc == V4L2_PIX_FMT_YUV420 && SameSizes(other.sizes, mode.sizes);
  });
}

// The device's inputs as crossbar connector types, and the one selected now.
struct CameraInputs {
  // A position in this list is the driver's input index: SelectInput's index goes to
  // VIDIOC_S_INPUT unchanged.
  std::vector<long> types;
  long selected = -1;
};

// V4L2 has no input type for S-Video, so the name decides: an input named "S-Video 1" becomes 3
// unless it is a tuner, and what is neither counts as composite.
CameraInputs QueryInputs(V4l2Io& io, int fd) {
  CameraInputs inputs;
  v4l2_input input{};
  for (input.index = 0; io.Ioctl(fd, VIDIOC_ENUMINPUT, &input) == 0; ++input.index) {
    const std::string name(reinterpret_cast<const char*>(input.name), strnlen(reinterpret_cast<const char*>(input.name),
                                                                              sizeof input.name));
    long type = 2;  // composite
    if (input.type == V4L2_INPUT_TYPE_TUNER) {
      type = 1;
    } else if (name.find("S-Video") != std::string::npos || name.find("SVideo") != std::string::npos ||
               name.find("S-video") != std::string::npos) {
      type = 3;
    }
    inputs.types.push_back(type);
  }
  int current = -1;
  if (io.Ioctl(fd, VIDIOC_G_INPUT, &current) == 0) inputs.selected = current;
  return inputs;
}

class V4l2Stream final : public Stream {
 public:
  // capabilities_ and modes_ are filled together, so an index means the same mode in both; ModeFor
  // depends on that. `io` is kept by reference and must outlive the stream.
  V4l2Stream(V4l2Io& io, std::string path, const std::vector<CameraMode>& modes, CameraInputs inputs)
      : io_(io), path_(std::move(path)), inputTypes_(std::move(inputs.types)), selected_(inputs.selected) {
    for (const CameraMode& mode : modes) {
      if (HasNativeTwin(modes, mode)) continue;
      capabilities_.push_back(VideoCapability(MappingOf(mode.fourcc)->subtype, mode.sizes, mode.intervals));
      modes_.push_back(mode);
    }
  }
  ~V4l2Stream() override { Stop(); }

  bool IsVideo() const override { return true; }
  const std::vector<Capability>& Capabilities() const override { return capabilities_; }
  LONG SampleBytes(const CMediaType& format, LONG) const override {
    const auto frame = video::FrameFormatOf(format);
    return frame ? video::ImageSize(frame->subtype, frame->width, frame->height) : 0;
  }
  std::vector<long> InputTypes() const override { return inputTypes_; }
  // Just notes the choice. RouteInput carries it out at the next Start, so a running stream keeps
  // its input. The index is stored before the flag, so a thread that sees the flag set also sees
  // the index.
  HRESULT SelectInput(long index) override {
    if (index < 0 || index >= static_cast<long>(inputTypes_.size())) return E_INVALIDARG;
    selected_.store(index);
    routePending_.store(true);
    return S_OK;
  }
  long SelectedInput() const override { return selected_.load(); }

  // Expects a stopped stream, since fd_ is overwritten. The order of the steps matters: the input
  // comes before the format, the format fixes the size of the buffers, and those are queued before
  // streaming begins.
  HRESULT Start(const CMediaType& format, LONG) override {
    const auto frame = video::FrameFormatOf(format);
    const CameraMode* mode = frame ? ModeFor(*frame) : nullptr;
    if (!mode) return VFW_E_INVALIDMEDIATYPE;
    format_ = *frame;
    fourcc_ = mode->fourcc;
    interval_ = frame->interval > 0 ? frame->interval : mode->intervals.front();
    fd_ = io_.Open(path_);
    if (fd_ < 0) return ErrorOf(errno);
    HRESULT hr = RouteInput();
    if (SUCCEEDED(hr)) hr = Configure();
    if (SUCCEEDED(hr)) hr = MapBuffers();
    if (SUCCEEDED(hr)) hr = StartStreaming();
    // Stop copes with a start that got only part of the way: it unmaps the buffers mapped so far
    // and closes the device.
    if (FAILED(hr)) Stop();
    return hr;
  }

  // S_FALSE means that no sample was delivered, without a device error: the wake event, an empty
  // queue, a damaged frame or a clock that isn't running.
  HRESULT Read(BYTE* buffer, LONG size, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop, RunClock& clock,
               HANDLE wake) override {
    const LONG bytes = video::ImageSize(format_.subtype, format_.width, format_.height);
    if (size < bytes) return E_UNEXPECTED;
    for (;;) {
      // Looked at before each slice, so a command is noticed within about 20 ms even if the camera
      // sends nothing.
      if (WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return S_FALSE;
      const int ready = io_.WaitReadable(fd_, kPollSliceMs);
      if (ready < 0 && errno != EINTR) return ErrorOf(errno);
      if (ready > 0) break;
    }
    v4l2_buffer dequeued{};
    dequeued.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dequeued.memory = V4L2_MEMORY_MMAP;
    if (io_.Ioctl(fd_, VIDIOC_DQBUF, &dequeued) < 0) return errno == EAGAIN ? S_FALSE : ErrorOf(errno);
    // The copy must be finished before the buffer is queued again, as the driver may then
    // overwrite it.
    const bool copied = dequeued.index < buffers_.size() && CopyFrame(buffers_[dequeued.index], dequeued.bytesused, buffer);
    // Done for a damaged frame too; otherwise each one would take a buffer out of circulation
    // until the driver had none to fill.
    io_.Ioctl(fd_, VIDIOC_QBUF, &dequeued);
    REFERENCE_TIME now = 0;
    if (!copied || !clock.Now(&now)) return S_FALSE;  // a damaged frame, or one taken while not running
    *start = std::max(now, lastStart_ + 1);
    // Start times strictly increase even if the clock doesn't: after a start of 5000000, a clock
    // reading of 4999000 gives 5000001.
    lastStart_ = *start;
    *stop = *start + interval_;
    *length = bytes;
    return S_OK;
  }

  // A second call does nothing, as fd_ is -1 by then. Streaming ends before the unmapping so that
  // the driver no longer fills the buffers, and the descriptor goes last because the ioctl needs
  // it.
  void Stop() override {
    if (fd_ < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    io_.Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (const Mapped& mapped : buffers_) io_.Unmap(mapped.address, mapped.length);
    buffers_.clear();
    io_.Close(fd_);
    fd_ = -1;
  }

 private:
  struct Mapped {
    void* address;
    size_t length;
  };

  static HRESULT ErrorOf(int error) {
    return error == EBUSY ? HRESULT_FROM_WIN32(ERROR_BUSY) : HRESULT_FROM_WIN32(winbase::Win32ErrorFromErrno(error));
  }

  // A range matches by its bounds alone; Configure refuses a size the driver had to round. If the
  // camera has I420 at 640x480 and MJPG at 1280x720, a 1280x720 I420 request finds the MJPG mode.
  const CameraMode* ModeFor(const video::FrameFormat& frame) const {
    for (size_t i = 0; i < modes_.size(); ++i) {
      const SizeRange& sizes = modes_[i].sizes;
      if (capabilities_[i].type.subtype == frame.subtype && frame.width >= sizes.min.cx &&
          frame.width <= sizes.max.cx && frame.height >= sizes.min.cy && frame.height <= sizes.max.cy) {
        return &modes_[i];
      }
    }
    return nullptr;
  }

  // VIDIOC_S_INPUT for an input the crossbar routed, before the format is set.
  HRESULT RouteInput() {
    // Without a choice by SelectInput the device keeps the input it has. The flag is cleared only
    // after the ioctl succeeds, so a failed routing is tried again at the next Start.
    if (!routePending_.load()) return S_OK;
    int index = static_cast<int>(selected_.load());
    if (io_.Ioctl(fd_, VIDIOC_S_INPUT, &index) < 0) return ErrorOf(errno);
    routePending_.store(false);
    return S_OK;
  }

  HRESULT Configure() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(format_.width);
    format.fmt.pix.height = static_cast<uint32_t>(format_.height);
    format.fmt.pix.pixelformat = fourcc_;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (io_.Ioctl(fd_, VIDIOC_S_FMT, &format) < 0) return ErrorOf(errno);
    // VIDIOC_S_FMT can succeed with values the driver has adjusted. The samples are sized for
    // format_, so any change of size or pixel format ends the start.
    if (format.fmt.pix.width != static_cast<uint32_t>(format_.width) ||
        format.fmt.pix.height != static_cast<uint32_t>(format_.height) || format.fmt.pix.pixelformat != fourcc_) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    bytesPerLine_ = format.fmt.pix.bytesperline;
    if (fourcc_ == V4L2_PIX_FMT_MJPEG && !decoder_.Open(format_.width, format_.height)) return E_FAIL;
    v4l2_streamparm rate{};
    rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval in 100 ns units over UNITS is already the fraction wanted: 333333/10000000 s.
    rate.parm.capture.timeperframe = v4l2_fract{static_cast<uint32_t>(interval_), static_cast<uint32_t>(UNITS)};
    io_.Ioctl(fd_, VIDIOC_S_PARM, &rate);  // a camera without rate control keeps its own
    return S_OK;
  }

  HRESULT MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_.Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0) return ErrorOf(errno);
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (io_.Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return ErrorOf(errno);
      void* address = io_.Map(fd_, buffer.length, buffer.m.offset);
      if (address == MAP_FAILED) return ErrorOf(errno);
      // Noted before the buffer is queued, so that Stop unmaps it if the queueing fails.
      buffers_.push_back(Mapped{address, buffer.length});
      if (io_.Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return ErrorOf(errno);
    }
    return S_OK;
  }

  HRESULT StartStreaming() {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Far below the stream times, so the first frame keeps its own; a leftover from the previous
    // run would push the new times up.
    lastStart_ = -MAX_TIME;
    return io_.Ioctl(fd_, VIDIOC_STREAMON, &type) < 0 ? ErrorOf(errno) : S_OK;
  }

  // The frame into the sample: decoded, or copied row by row when the
  // camera pads its rows.
  bool CopyFrame(const Mapped& mapped, uint32_t used, BYTE* out) {
    const auto* in = static_cast<const BYTE*>(mapped.address);
    // The compressed size varies from frame to frame; it is capped at the mapping so that the
    // decoder isn't sent past its end.
    if (fourcc_ == V4L2_PIX_FMT_MJPEG) return decoder_.Decode(in, std::min<size_t>(used, mapped.length), out);
    const int rowBytes = fourcc_ == V4L2_PIX_FMT_YUYV ? format_.width * 2 : format_.width;
    // A reported row length shorter than the pixels need, such as 0, is replaced by the packed
    // length. For YUYV at width 640 that is 1280 bytes; a camera that pads to 1344 has 64 skipped
    // after each row.
    const uint32_t stride = std::max<uint32_t>(bytesPerLine_, rowBytes);
    const int rows = fourcc_ == V4L2_PIX_FMT_YUYV ? format_.height : format_.height * 3 / 2;
    if (static_cast<size_t>(stride) * rows > mapped.length) return false;
    for (int y = 0; y < rows; ++y) {
      // Chroma rows of I420 are half as wide as the luma rows.
      const bool chroma = fourcc_ == V4L2_PIX_FMT_YUV420 && y >= format_.height;
      const int bytes = chroma ? rowBytes / 2 : rowBytes;
      const size_t from = chroma ? static_cast<size_t>(stride) * format_.height +
                                       static_cast<size_t>(stride / 2) * (y - format_.height)
                                 : static_cast<size_t>(stride) * y;
      const size_t to = chroma ? static_cast<size_t>(rowBytes) * format_.height +
                                     static_cast<size_t>(rowBytes / 2) * (y - format_.height)
                               : static_cast<size_t>(rowBytes) * y;
      std::memcpy(out + to, in + from, bytes);
    }
    return true;
  }

  V4l2Io& io_;
  const std::string path_;
  std::vector<Capability> capabilities_;
  std::vector<CameraMode> modes_;  // the camera mode of each capability
  const std::vector<long> inputTypes_;
  std::atomic<long> selected_;
  std::atomic<bool> routePending_{false};
  video::FrameFormat format_;
  uint32_t fourcc_ = 0;
  uint32_t bytesPerLine_ = 0;
  REFERENCE_TIME interval_ = 0;
  REFERENCE_TIME lastStart_ = 0;
  int fd_ = -1;
  std::vector<Mapped> buffers_;
  MjpegDecoder decoder_;
};

bool IsCamera(const v4l2_capability& caps) {
  // `capabilities` covers the whole physical device, `device_caps` this node alone. Without the
  // distinction a camera's metadata node could pass as a second camera.
  const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  return (device & V4L2_CAP_VIDEO_CAPTURE) && (device & V4L2_CAP_STREAMING);
}

std::string Text(const uint8_t* field, size_t size) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
}

}  // namespace

// Opens the device only to read its modes and inputs and closes it again, so it isn't held until
// Start. Null if it can't be opened or offers no usable mode.
std::unique_ptr<Stream> MakeV4l2Stream(V4l2Io& io, const std::string& path) {
  const int fd = io.Open(path);
  if (fd < 0) return nullptr;
  const std::vector<CameraMode> modes = QueryModes(io, fd);
  CameraInputs inputs = QueryInputs(io, fd);
  io.Close(fd);
  if (modes.empty()) return nullptr;
  return std::make_unique<V4l2Stream>(io, path, modes, std::move(inputs));
}

// Modes aren't looked at here, so a listed camera can still give a null stream later. A path that
// can't be opened is left out.
std::vector<DeviceInfo> ListV4l2Devices(V4l2Io& io) {
  std::vector<DeviceInfo> devices;
  for (const std::string& path : io.DevicePaths()) {
    const int fd = io.Open(path);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool camera = io.Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && IsCamera(caps);
    io.Close(fd);
    if (!camera) continue;
    // The factory holds a bare pointer, so `io` must outlive the list and the streams made from
    // it; the path is copied.
    V4l2Io* shared = &io;
    devices.push_back(DeviceInfo{CLSID_VideoInputDeviceCategory, winbase::ToWide(Text(caps.card, sizeof caps.card)),
                                 winbase::ToWide(Text(caps.bus_info, sizeof caps.bus_info)),
                                 L"@device:pnp:v4l2:" + winbase::ToWide(path),
                                 [shared, path] { return MakeV4l2Stream(*shared, path); }});
  }
  return devices;
}

}  // namespace capture
