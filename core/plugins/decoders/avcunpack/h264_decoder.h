// CH264Decoder: the H.264 video decoder filter of the module avcunpack. It
// takes H.264 as a start-code byte stream (assembled into access units by
// the kit's frame constructor) or as length-prefixed NAL units, decodes it
// with the kit's H.264 decoder, deinterlaces through the post-processing
// chain when asked and delivers pictures in one of the uncompressed output
// formats. Quality messages from downstream make the decoder skip pictures.
// Settings come from "SOFTWARE\Orvantis\avcunpack"; IOrvaDeinterlacing
// changes the deinterlacing.
//
// Threads and locks: the upstream streaming thread runs Receive and
// EndOfStream, the graph's control thread StartStreaming and StopStreaming;
// all of them hold the codec lock (m_csCodec) throughout, after the base's
// filter or receive lock. AlterQuality comes on the thread of the filter that
// sends the quality message and takes only decoderLock_, which keeps the
// decoder alive while it is told the skip level (StopStreaming takes it,
// inside the codec lock, to delete the decoder); the decoder's SetSkipLevel
// and SetDecodingModes guard themselves.
// IOrvaDeinterlacing writes atomics the streaming thread reads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/plugins/decoders/avcunpack/h264_decoder_settings.h"
#include "core/plugins/decoders/postproc/video_processing.h"
#include "core/plugins/decoders/videofilter/base_video_filter.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "mediakit/h264_frame_constructor.h"
#include "mediakit/h264_video_decoder.h"
#include "mediakit/sws_picture.h"

inline constexpr CLSID CLSID_H264Decoder = com::GuidLiteral("{264DA7DD-CE74-472D-A2FD-796A1F0A379C}");
inline constexpr wchar_t kH264DecoderName[] = L"orvantis H.264 Video Decoder";
inline constexpr char kH264DecoderNameNarrow[] = "orvantis H.264 Video Decoder";
// The input subtype that asks for no dropping and a DPB of one picture.
inline constexpr GUID MEDIASUBTYPE_H264_NoDropping = com::GuidLiteral("{1D8FDA8F-CD90-4213-AFEA-B1239046CA85}");
inline constexpr GUID MEDIASUBTYPE_H264_ByteStream = com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}");

// The ten input types of the registration and of CheckInputType.
extern const REGPINTYPES kH264DecoderInputTypes[10];
// The eight output types of the registration.
extern const REGPINTYPES kH264DecoderOutputTypes[8];

class CH264Decoder : public CBaseVideoFilter, public IOrvaDeinterlacing {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CH264Decoder(IUnknown* outer, HRESULT* result);
  ~CH264Decoder() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT CheckOutputType(const CMediaType* out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT AlterQuality(Quality q) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  int GetVersionNumber() override { return 2560; }

  // IOrvaDeinterlacing
  HRESULT GetDeinterlacingMode(int* mode) override;
  HRESULT SetDeinterlacingMode(int mode) override;
  HRESULT GetDeinterlacingMethod(int* method) override;
  HRESULT SetDeinterlacingMethod(int method) override;

  // What the filter was made with; the drop level of the moment.
  const H264DecoderSettings& Settings() const { return settings_; }
  int DropLevel() const { return dropLevel_; }

 private:
  struct InputFormat;
  // REFERENCE_TIME units per second.
  static constexpr double kTicksPerSecond = 10000000.0;

  HRESULT StartStreamingLocked();
  bool ReadInputFormat(InputFormat* format);
  void ConfigureDecoder(int forcedDpbSize);
  // The decoded picture sized for the output (current picture rounded down
  // to the output alignment), allocated when its size changed.
  void PrepareDecodedPicture(const char* allocatedText, DWORD allocatedLevel, const char* failedText);
  HRESULT ReceiveH264(IMediaSample* sample);
  HRESULT ReceiveAVC1(IMediaSample* sample);
  // The steps both paths share; S_OK with the data, or the answer to give.
  struct SampleData {
    BYTE* data = nullptr;
    long length = 0;
    double time = UMC::kNoTime;
  };
  HRESULT TakeSample(IMediaSample* sample, const char* path, SampleData* taken, bool* done);
  // Decodes the input frame until it is used up, delivering each picture.
  // false when a failed delivery ends the sample: *answer then holds what
  // Receive answers.
  bool DecodeInputFrame(const char* path, bool countFrames, HRESULT* answer);
  HRESULT Deliver(UMC::VideoData* picture, bool* delivered);
  void Drain();
  const UMC::VideoData* DeinterlacedSource(UMC::VideoData* picture);
  REFERENCE_TIME StopTimeOf(REFERENCE_TIME start) const;

  H264DecoderSettings settings_;
  std::atomic<int> deinterlacingMode_;
  std::atomic<int> deinterlacingMethod_;
  std::atomic<int> droppingMode_;
  std::atomic<int> dropLevel_{0};
  std::atomic<bool> decoderConfigured_{false};
  std::mutex decoderLock_;                          // the decoder's lifetime, for AlterQuality
  std::unique_ptr<UMC::H264VideoDecoder> decoder_;  // exists from StartStreaming to StopStreaming
  std::unique_ptr<UMC::VideoProcessing> chain_;
  std::unique_ptr<UMC::H264FrameConstructor> frameConstructor_;
  UMC::VideoStreamInfo stream_;
  UMC::MediaData inputFrame_;
  UMC::VideoData decoded_;
  UMC::VideoData deinterlaced_;
  mediakit::SwsPictureScaler sampleScaler_;
  REFERENCE_TIME frameDuration_ = 0;  // the input's AvgTimePerFrame
  LONGLONG inputBytes_ = 0;
  LONGLONG framesIn_ = 0;
  LONGLONG framesOut_ = 0;
  bool outputDiscontinuity_ = false;
  bool streaming_ = false;
};
