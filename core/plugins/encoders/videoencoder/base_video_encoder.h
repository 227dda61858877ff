// CBaseVideoEncoder: turns the base video filter into a video encoder
// filter. Each input picture is pre-processed by the post-processing chain
// (deinterlacing, colour conversion, resizing into the coded format and
// size), encoded by the kit's encoder core, and each coded frame leaves on
// the output pin as one sample with its presentation time and a stop time
// one frame later. The base owns the streaming life (start, receive,
// delivery, draining at the end of the stream, stop) and answers the
// encoder's control interfaces from the derived filter's settings.
//
// Threads and locks: StartStreaming, Receive, EndOfStream and StopStreaming
// run under the codec lock (m_csCodec) for their whole run, on the graph's
// control thread (start, stop) or the upstream streaming thread (receive,
// end of stream); delivery happens inside them. The control interfaces take
// no lock of this class: they change the settings, which streaming reads
// only while starting; SetBitrate hands the new rate to the core, which
// takes it atomically before its next picture. Lock order: the transform's
// filter lock, its receive lock, then the codec lock. A new output type
// found while streaming never reconnects the output (that would take the
// graph's lock, which a state change holds while it waits for the receive
// lock): it goes downstream with the next sample.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/plugins/decoders/postproc/video_processing.h"
#include "core/plugins/decoders/videofilter/base_video_filter.h"
#include "core/plugins/encoders/videoencoder/encoder_settings.h"
#include "core/plugins/encoders/videoencoder/source_picture.h"
#include "core/plugins/encoders/videoencoder/version_adapters.h"

class CBaseVideoEncoder : public CBaseVideoFilter,
                          public OrvaCodecOptsVersion,
                          public OrvaCodecOpts2Version,
                          public OrvaPagePropsVersion,
                          public IOrvaDeinterlacing,
                          public IOrvaThreading {
 public:
  static constexpr size_t kEncodedBufferBytes = 5242880;  // 5 MiB, more when the core's frames can be larger

  CBaseVideoEncoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result);
  ~CBaseVideoEncoder() override;
  DECLARE_IUNKNOWN

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  virtual HRESULT OnSettingsApplied() { return E_NOTIMPL; }
  // Called when streaming starts, once the core is initialised and the
  // encoder record holds what the core codes (it may have corrected it).
  virtual void OnEncoderInitialised() {}
  // Sends one coded frame downstream.
  virtual HRESULT Deliver(UMC::MediaData* encoded);
  // The output type for the settings and the coded size; S_FALSE (no type)
  // while the output is not connected.
  virtual HRESULT BuildOutputType(CMediaType* type) = 0;
  virtual HRESULT CreateEncoderObjects() = 0;
  virtual HRESULT DestroyEncoderObjects() = 0;

  // IOrvaCodecOpts and IOrvaCodecOpts2: 30.
  HRESULT CodecOptionsVersion(int* version) override;
  HRESULT GetOptions(void* record, int version) override;
  HRESULT GetDefaultOptions(void* record, int version) override;
  HRESULT SetOptions(const void* record, int version) override;
  HRESULT SetBitrate(const int* kilobitsPerSecond, int version) override;
  // IOrvaPageProps: version 10.
  HRESULT PagePropsVersion(int* version) override;
  HRESULT GetPropertyInfo(int index, CodecPropertyInfo** row) override;
  HRESULT SetPropertyValue(int index, const CodecPropertyInfo* row) override;
  HRESULT Apply() override;
  HRESULT Revert() override;
  // IOrvaDeinterlacing and IOrvaThreading.
  HRESULT GetDeinterlacingMode(int* mode) override;
  HRESULT SetDeinterlacingMode(int mode) override;
  HRESULT GetDeinterlacingMethod(int* method) override;
  HRESULT SetDeinterlacingMethod(int method) override;
  HRESULT GetThreadingMode(int* threads) override;
  HRESULT SetThreadingMode(int threads) override;

  // "FrameSkipNum" (1..10) and "discontinuityMode", as the derived filter reads them.
  void SetFrameSkipNumber(int skip) { m_frameSkipNum = skip; }
  void SetDiscontinuityMode(int mode) { m_discontinuityMode = mode; }

 protected:
  // Makes the type BuildOutputType gives the output pin's type and the
  // filter's output type and, when the downstream pin accepts it (else
  // S_FALSE), passes it on: while `streaming` (on the streaming thread) with
  // the next sample, else by reconnecting the output.
  HRESULT UpdateOutputType(bool streaming);
  // Changes the active settings, saves them and copies them to the pending ones.
  HRESULT ChangeActive(const std::function<HRESULT(CVideoEncoderSettings*)>& change);

  std::unique_ptr<UMC::VideoEncoder> m_pEncoder;
  std::unique_ptr<UMC::VideoEncoderParams> m_pEncoderParams;
  std::unique_ptr<UMC::VideoProcessing> m_pPreprocessor;
  std::unique_ptr<CVideoEncoderSettings> m_pProps;         // active
  std::unique_ptr<CVideoEncoderSettings> m_pPendingProps;  // edited by a page
  int m_discontinuityMode = 0;
  int m_frameSkipNum = 1;

 private:
  HRESULT CheckInputConnection();
  void TakeFrameSizeAndAspect();
  void TakeFrameRate();
  HRESULT TakeInputLayout();
  HRESULT InitEncoder();
  HRESULT InitPreprocessor();
  // When the core codes less than the input's own size (an odd size made
  // even), the chain crops the input to it instead of resizing.
  void CropToCodedSize(int askedWidth, int askedHeight);
  // The picture's start: the sample's time (0 included), or one input frame
  // after the previous picture for a sample without one. A time earlier than
  // the previous picture's marks a discontinuity.
  REFERENCE_TIME PictureStart(IMediaSample* sample, LONG length);
  // Whether the frame is skipped, and the discontinuity handled.
  bool SkipFrame(REFERENCE_TIME start);
  void HandleDiscontinuity();
  // Pre-processes and encodes one picture; delivers what the core gives.
  HRESULT EncodePicture(double pictureTime);
  bool PrepareSource(BYTE* data, size_t length, double pictureTime);
  void PreparePreprocessed(double pictureTime);
  void PrepareEncodedBuffer(const char* logText);
  bool OutputSizeDiffers();
  // Delivers the encoded data: S_OK, S_FALSE when downstream takes no more
  // (or the graph stops), else the failure, raised as EC_ERRORABORT.
  HRESULT DeliverFrame(const char* failureText);
  // Marks the stream failed and raises EC_ERRORABORT with `error`, which it answers.
  HRESULT StreamFailed(HRESULT error);
  // The frames the core still holds, every one of them; a failure is raised.
  HRESULT Drain();
  void Idle() { m_Statistics.SetState(CCodecStatistics::kIdle, false); }
  void Failed() {
    m_Statistics.Count(CCodecStatistics::kFail, 1);
    Idle();
  }

  UMC::VideoProcessingParams m_preprocessorParams;
  UMC::VideoData m_source;
  UMC::VideoData m_preprocessed;
  UMC::MediaData m_encoded;
  InputLayout m_inputLayout;
  int m_inputColorFormat = -1;
  REFERENCE_TIME m_lastStart = 0;
  bool m_timeKnown = false;  // a picture since the start gave m_lastStart
  REFERENCE_TIME m_lastAcceptedStart = 0;
  LONGLONG m_frameCounter = -1;
  REFERENCE_TIME m_frameDuration = 0;       // of a coded frame, 100 ns
  REFERENCE_TIME m_inputFrameDuration = 0;  // of an input frame, 100 ns
  bool m_discontinuity = false;
  bool m_streamFailed = false;  // a frame was lost: the error is raised, the stream ends without end of stream
  UMC::PictureStructure m_sourceStructure = UMC::PS_FRAME;
  SIZE m_lastCodedSize{};                      // for output types without a picture size
  std::optional<CMediaType> m_nextSampleType;  // a new output type the next sample brings downstream
};
