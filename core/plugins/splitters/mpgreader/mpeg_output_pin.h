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

#include <deque>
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
  bool IsH264() const;
  void CorrectOffset(Packet* packet);
  HRESULT ReframeAdts(std::unique_ptr<Packet> packet);
  HRESULT ReframeH264(std::unique_ptr<Packet> packet);
  // Cuts every complete NAL unit from the pending bytes into the NAL list.
  void CutNalUnits(Packet* incoming);
  HRESULT SendAccessUnits();
  // Joins the NAL list and the pending NAL unit into the last access unit.
  HRESULT SendLastAccessUnit();

  std::mutex lock_;
  bool offsetCorrection_ = true;
  REFERENCE_TIME previousStart_;
  REFERENCE_TIME timeOffset_ = 0;
  std::unique_ptr<Packet> pending_;
  std::size_t searchFrom_ = 0;  // where the next start-code search in the pending bytes begins
  std::deque<std::unique_ptr<Packet>> nalUnits_;
  bool delimiterSeen_ = false;
};
