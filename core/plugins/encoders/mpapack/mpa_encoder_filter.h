// CEncoderFilter: the MPEG audio encoder filter. 16-bit PCM comes in on
// "Input" in samples of any length, is queued in a sample FIFO and leaves on
// "Output" as MPEG audio of Layer I, II or III, one frame per sample, each a
// sync point with the time the kit's encoder core gives it. Nothing leaves
// until a whole frame is queued; at the end of the stream the rest is coded
// with its last frame padded with silence, the core's held frames are
// drained, and end of stream follows. The four ICodecAPI properties set the
// encoder created by the next first sample (after construction or a stop).
//
// Threads and locks: the upstream streaming thread runs Receive and
// EndOfStream under the receive lock; the graph's thread changes state and
// flushes under the filter lock. The queue lock guards the encoder core and
// the FIFO; Receive and EndOfStream take it to queue and code one frame and
// release it to deliver, Stop takes it (after the filter lock) to tear the
// core down. The buffer lock is held while the output pin sizes its buffers.
// Order: filter lock, receive lock, queue lock. The settings have their own
// small lock, taken alone.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "com/codecapi.h"
#include "core/plugins/encoders/mpapack/mpa_settings.h"
#include "core/plugins/encoders/mpapack/pcm_queue.h"
#include "mediakit/mp3_encoder.h"
#include "strmbase/basefilter.h"
#include "strmbase/critsec.h"
#include "strmbase/stream_interfaces.h"

class CEncoderInputPin;
class CEncoderOutputPin;

inline constexpr CLSID CLSID_MpegAudioEncoder = com::GuidLiteral("{B75B81D7-E4D9-4107-AB68-D6FF09C3DCD3}");
inline constexpr CLSID CLSID_MpegAudioEncoderPropertyPage = com::GuidLiteral("{CEA964FE-C7DA-4B11-B551-5755126EC218}");
inline constexpr wchar_t kMpegAudioEncoderName[] = L"orvantis MPEG Audio Encoder";

class CEncoderFilter : public CBaseFilter, public ICodecAPI, public ISpecifyPropertyPages {
 public:
  static constexpr long kFrameBufferBytes = 4096;  // holds any frame of the three layers

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CEncoderFilter(IUnknown* outer, HRESULT* result);
  ~CEncoderFilter() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // ICodecAPI: the four properties; the rest E_NOTIMPL.
  HRESULT IsSupported(const GUID* api) override;
  HRESULT IsModifiable(const GUID* api) override;
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  MpaSettings Settings() const;

 private:
  friend class CEncoderInputPin;
  friend class CEncoderOutputPin;

  // One coded frame and its times (100 ns).
  struct Frame {
    std::vector<BYTE> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
  };
  enum class Coded { kFrame, kNone, kFailed };

  // Called by the input pin under the receive lock.
  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  void MakePins();
  // Under the queue lock: the core for the input's current format.
  HRESULT CreateEncoder();
  // A Layer II bitrate the channels do not allow becomes the nearest one that they do (logged).
  void TakeAllowedBitrate();
  // Under the queue lock: codes the next whole queued frame (or, at the end
  // of the stream, the padded rest, then what the core holds).
  Coded CodeNextFrame(bool ending, Frame* frame, HRESULT* error);
  UMC::Status CodeFromQueue(bool ending, UMC::MediaData* out);
  // Sends one frame downstream in a buffer of the output's allocator.
  HRESULT Deliver(const Frame& frame);
  // Codes and delivers as much as the queue allows; reports failures.
  HRESULT CodeAndDeliver(bool ending);
  void ReportError(HRESULT error);
  void DestroyEncoder();

  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CCritSec m_csBuffer;
  CCritSec m_csQueue;
  CEncoderInputPin* m_pInput = nullptr;
  CEncoderOutputPin* m_pOutput = nullptr;

  mutable std::mutex settingsMutex_;
  MpaSettings settings_;

  // Under the queue lock.
  UMC::MP3EncoderParams params_;
  std::unique_ptr<UMC::MP3Encoder> encoder_;
  PcmQueue queue_;
  std::vector<BYTE> pcm_;
  UMC::MediaData coded_;
  bool draining_ = false;       // the queue is empty; the core's held frames follow
  bool discontinuity_ = false;  // the next output sample follows a gap
};
