// V4L2 cameras (/dev/video*) as video capture devices: the card name is the
// friendly name, the bus info the device path. Their formats map YUYV to
// YUY2, NV12 to NV12 and YU12 to I420; MJPG frames are decoded (libavcodec)
// and delivered as I420 where the camera has no native format of that size.
// Frames are read through memory-mapped buffers; a camera that another
// program holds answers HRESULT_FROM_WIN32(ERROR_BUSY) when the filter starts.
// A device with several inputs (VIDIOC_ENUMINPUT) is a crossbar: the input
// routed is set with VIDIOC_S_INPUT when the device opens.
#pragma once

#include <memory>
#include <vector>

#include "capture/devices.h"
#include "capture/v4l2_io.h"

namespace capture {

std::vector<DeviceInfo> ListV4l2Devices(V4l2Io& io);
// A stream of the camera at `path`; null when it cannot be queried.
std::unique_ptr<Stream> MakeV4l2Stream(V4l2Io& io, const std::string& path);

}  // namespace capture
