// The video mixer's formats: the subtypes its inputs take, the seven output
// types it offers, the frame layouts of both sides, and the placement rules
// (the initial rectangles and their alignment to the output's chroma grid).
// Planar 4:2:0 frames are the luma plane (stride = width) then two chroma
// planes (stride width / 2): V, U for YV12, U, V for I420 and IYUV. Packed
// 4:2:2 frames are two bytes per pixel. Pure code.
#pragma once

#include "strmbase/mtype.h"
#include "winbase/types.h"

namespace framemix2 {

inline constexpr GUID MEDIASUBTYPE_YUYV = FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', 'V'));

// The registry key of the mixer's settings.
inline constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Orvantis\\VideoMixer2";

// Sides of output frames and of input frames are 1 (2 for inputs) to this.
inline constexpr LONG kMaxSide = 8192;

struct OutputFormat {
  const GUID* subtype;
  WORD bitCount;
  WORD planes;
  DWORD compression;
};
inline constexpr int kOutputFormatCount = 7;
// Row `position` (0 to 6): YV12, I420, IYUV, YUY2, YUYV, UYVY, HDYC.
const OutputFormat& OutputFormatAt(int position);
// The row of an output subtype, or null.
const OutputFormat* OutputFormatOf(const GUID& subtype);
// YV12, I420 and IYUV.
bool IsPlanarOutput(const GUID& subtype);

// YV12, I420, IYUV, YVYU, YUY2, UYVY, HDYC and RGB24.
bool IsInputSubtype(const GUID& subtype);
// The bitmap header of a FORMAT_VideoInfo, FORMAT_MPEGVideo,
// FORMAT_VideoInfo2 or FORMAT_MPEG2Video type whose block holds it; else null.
const BITMAPINFOHEADER* InputBitmapHeaderOf(const AM_MEDIA_TYPE& type);
// Bytes of one input frame with tightly packed rows; 0 for another subtype.
size_t InputFrameBytes(const GUID& subtype, int width, int height);
// Whether the conversions can take input frames of that size: even sides of
// 2 to kMaxSide pixels.
bool IsDrawableInputSize(LONG width, LONG height);

// Bytes of a frame of the output subtype in the composition layout (planar
// 4:2:0, or packed YUY2 for every packed subtype).
size_t CompositionBytes(const GUID& outputSubtype, int width, int height);
// Bytes of a delivered sample: DIB rows of `bitCount` bits padded to 4 bytes.
LONGLONG SampleBytes(LONG width, LONG height, WORD bitCount);

// The type at `position` for an output of width x height with that frame
// duration: S_OK, E_INVALIDARG for a negative position, VFW_S_NO_MORE_ITEMS
// past the seventh, and for every position when a side lies outside
// 1..kMaxSide (no frame of that size can be composed).
HRESULT BuildOutputType(int position, LONG width, LONG height, LONGLONG duration, CMediaType* type);

// The initial rectangle of input pin `pinNumber` (1 to 4) when `count`
// input pins share an output of width x height (640 x 480 when either is 0).
// Other pin numbers get an empty rectangle.
RECT InitialPlacement(int pinNumber, int count, LONG width, LONG height);
// The rectangle aligned to the output subtype: YV12 and I420 round every
// edge down to even; IYUV and the packed subtypes round left and right down
// to multiples of 4; GUID_NULL (output unconnected) leaves it as it is.
RECT AlignPlacement(const RECT& rect, const GUID& outputSubtype);

}  // namespace framemix2
