/*
 * Turns a position and a picture description into a complete output media type, and maps a
 * finished type back to its position by its format type. Both directions must use the same
 * numbering, because the encoder goes from a connected type to a position and back to a type.
 * Nothing is kept between calls.
 */
#include "core/plugins/encoders/m2vpack/mpeg2_output_types.h"

#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"

namespace {

BITMAPINFOHEADER BitmapOf(const Mpeg2OutputSize& size, DWORD compression, DWORD headerSize) {
  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = headerSize;
  bitmap.biWidth = size.width;
  bitmap.biHeight = size.height;
  bitmap.biCompression = compression;
  return bitmap;
}

}  // namespace

HRESULT Mpeg2OutputType(int position, const Mpeg2OutputSize& size, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // This is a success code, so a caller must compare with S_OK to know that the type was filled
  // in.
  if (position >= kMpeg2OutputTypes) return VFW_S_NO_MORE_ITEMS;
  type->ResetFormatBuffer();  // the caller's type may hold a block already
  type->InitMediaType();
  type->SetVariableSize();
  // A byte stream has no format block, so size, rate and aspect are not passed on.
  if (position == 2) {
    type->SetType(&MEDIATYPE_Stream);
    type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  type->SetType(&MEDIATYPE_Video);
  if (position == 0) {
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = size.avgTimePerFrame;
    info.hdr.bmiHeader = BitmapOf(size, MAKEFOURCC('I', '4', '2', '0'), 0);
    info.hdr.dwPictAspectRatioX = static_cast<DWORD>(size.aspectX);
    info.hdr.dwPictAspectRatioY = static_cast<DWORD>(size.aspectY);
    // Settings are in kbit/s and the header in bit/s: 8000 becomes 8000000.
    info.hdr.dwBitRate = static_cast<DWORD>(size.bitrateKbps) * 1000;
    type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetFormatType(&FORMAT_MPEG2Video);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info) ? S_OK : E_OUTOFMEMORY;
  }
  // VIDEOINFOHEADER has no aspect fields, and the bitrate is left at 0 here.
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = size.avgTimePerFrame;
  info.bmiHeader = BitmapOf(size, MAKEFOURCC('m', 'p', 'g', 'v'), sizeof(BITMAPINFOHEADER));
  type->SetSubtype(&MEDIASUBTYPE_mpgv);
  type->SetFormatType(&FORMAT_VideoInfo);
  return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info) ? S_OK : E_OUTOFMEMORY;
}

int Mpeg2OutputPosition(const CMediaType& type) {
  if (type.formattype == FORMAT_MPEG2Video) return 0;
  if (type.formattype == FORMAT_VideoInfo) return 1;
  return 2;
}
