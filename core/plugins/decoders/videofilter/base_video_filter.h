// CBaseVideoFilter: the video transform-filter base of the decoder and
// encoder filters. It adds to CTransformFilter its own pins (an input that
// takes format changes while connected, an output that asks the filter
// before a new type), the uncompressed output types it proposes, buffer
// sizing, renegotiation of the output when the picture size changes, an
// output alignment, aspect modes, the version property and the codec
// statistics. Derived filters supply Receive, their version and their
// type checks where the defaults do not fit.
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; the upstream streaming thread receives under the
// transform's receive lock. The derived filter holds the codec lock
// (m_csCodec) while it processes a sample, starts, stops and ends a stream;
// ReconnectOutput runs inside that on the streaming thread. Lock order:
// filter lock, receive lock, codec lock.
#pragma once

#include "core/plugins/decoders/videofilter/base_video_pins.h"
#include "core/plugins/decoders/videofilter/codec_statistics.h"
#include "writer/interfaces.h"

// The version property of ICodecProp: a 32-bit integer.
inline constexpr GUID CODECPROP_VERSION = com::GuidLiteral("{1FB028F3-5489-4FF0-A982-6A6EEEADF545}");

// Picture size and aspect ratio.
struct VideoSize {
  int width = 0;
  int height = 0;
  int aspectX = 0;
  int aspectY = 0;
  bool operator==(const VideoSize&) const = default;
};

class CBaseVideoFilter : public CTransformFilter,
                         public OutputTypeCheck,
                         public ICodecProp,
                         public ICodecStatisticsSink,
                         public IOrvaCodecStatistics {
 public:
  enum AspectMode : int { kAspectAsFound = 0, kAspect4x3 = 1, kAspect16x9 = 2 };

  CBaseVideoFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result);
  ~CBaseVideoFilter() override;
  DECLARE_IUNKNOWN

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }

  // The encoder's hook on the output size (nothing here).
  virtual void AdjustOutputSize(int* width, int* height);
  virtual bool IsOutputInterlaced() { return false; }
  // Renegotiates the output for a picture of this size: S_OK, S_FALSE (no
  // change) or E_FAIL (the pin keeps its type and the picture its size).
  virtual HRESULT ReconnectOutput(int width, int height);
  HRESULT CheckOutputType(const CMediaType* out) override;
  virtual int GetVersionNumber() = 0;
  // Each value limited to 1..16.
  virtual void SetOutputAlignment(int x, int y);
  virtual int GetOutputAlignmentX() { return alignX_; }
  virtual int GetOutputAlignmentY() { return alignY_; }

  // ICodecProp: the version under CODECPROP_VERSION; nothing is set.
  HRESULT SetProp(REFGUID property, void* value) override;
  HRESULT GetProp(REFGUID property, void* value) override;
  // ICodecStatisticsSink: raises EC_CODEC_STATISTICS.
  bool OnStatistics(const CodecStatisticsReport* report) override;
  // IOrvaCodecStatistics
  HRESULT GetStatisticsMode(int* on, int* intervalSeconds) override;
  HRESULT SetStatisticsMode(int on, int intervalSeconds) override;

  VideoSize InputFormatSize() const { return inputSize_; }
  // The current picture's size with the output aspect.
  VideoSize CurrentPicture() const;
  const CMediaType& InputMediaType() { return m_pInput->CurrentMediaType(); }

 protected:
  // Zeroes the picture when the type holds none.
  HRESULT SetInputType(const CMediaType* type);
  HRESULT SetOutputType(const CMediaType* type);
  // The type of a proposal: the output types table's row `row`, VideoInfo2 or VideoInfo.
  HRESULT MakeOutputType(int row, bool videoInfo2, CMediaType* type);
  bool DvdNavigatorUpstream();
  void AspectOf(int* x, int* y) const;

  CCritSec m_csCodec;
  CCodecStatistics m_Statistics;
  int m_statisticsOn = 0;
  int m_statisticsInterval = 0;  // seconds
  int m_aspectMode = kAspectAsFound;
  VideoSize inputSize_;
  VideoSize outputSize_;
  VideoSize picture_;  // the current picture
  int alignX_ = 1;
  int alignY_ = 1;
};
