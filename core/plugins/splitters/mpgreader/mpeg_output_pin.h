// CMpegSplitterOutputPin: an output pin of the MPEG splitter. It joins time
// stamps that jump between packets (the offset correction) and reframes two
// kinds of stream before delivery: ADTS into raw AAC frames, and H.264 byte
// streams into whole access units with 4-byte NAL lengths.
//
// Threads: SendPacket runs on the pin's delivery thread; DeliverNewSegment and
// DeliverEndFlush may come from the control or the demux thread. The pin's
// own lock makes the three exclusive and is held across the framework's
// delivery of the reframed packets; no other lock of this file is taken
// under it.
#pragma once

#include <memory>
#include <mutex>

#include "core/plugins/splitters/framework/splitter_output_pin.h"

class CMpegSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  // Bounds of what a pin holds back while it waits for the end of a unit.
  static constexpr std::size_t kMaxAccessUnitBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kMaxAdtsBytes = 8191 + 9;

  CMpegSplitterOutputPin(std::vector<CMediaType> mediaTypes, LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock,
                         HRESULT* result);

  HRESULT SendPacket(std::unique_ptr<Packet> packet) override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT DeliverEndFlush() override;
  // The last access unit goes out before the end of stream.
  HRESULT DeliverEndOfStream() override;

  void SetOffsetCorrection(bool on) { offsetCorrection_ = on; }

 protected:
  // The framework's delivery of one reframed packet (a test may watch it).
  virtual HRESULT DeliverReframed(std::unique_ptr<Packet> packet);

 private:
  // A NAL unit cut from the pending bytes, with what it takes from them.
  struct NalUnit {
    const BYTE* bytes = nullptr;
    std::size_t length = 0;
    BOOL discontinuity = FALSE;
    BOOL syncPoint = FALSE;
    REFERENCE_TIME start = kNoPacketTime;
    REFERENCE_TIME stop = kNoPacketTime;
    std::unique_ptr<CMediaType> mediaType;
  };

  bool IsH264() const;
  void CorrectOffset(Packet* packet);
  HRESULT ReframeAdts(std::unique_ptr<Packet> packet);
  HRESULT ReframeH264(std::unique_ptr<Packet> packet);
  // Cuts every complete NAL unit from the pending bytes into the access units.
  HRESULT CutNalUnits(Packet* incoming);
  // Adds a NAL unit to the access unit being built, or delivers that one and begins the next.
  HRESULT AddNalUnit(NalUnit nal);
  // Begins the access unit being built with the NAL unit.
  void BeginAccessUnit(NalUnit* nal);
  void AppendNalUnit(const NalUnit& nal);
  // Joins the pending NAL unit to the access unit being built and delivers it.
  HRESULT SendLastAccessUnit();
  // The filter's packet buffers.
  CPacketBufferPool& Buffers();

  std::mutex lock_;
  bool offsetCorrection_ = true;
  REFERENCE_TIME previousStart_;
  REFERENCE_TIME timeOffset_ = 0;
  std::unique_ptr<Packet> pending_;
  std::size_t searchFrom_ = 0;          // where the next start-code search in the pending bytes begins
  std::unique_ptr<Packet> accessUnit_;  // being built: NAL units behind their lengths
  std::size_t lastUnitBytes_ = 0;       // the size of the last access unit, for the next buffer
  bool delimiterSeen_ = false;
};
