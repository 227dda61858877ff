// CTransportDemuxer: the MPEG splitter's transport stream demultiplexing.
// Runs of packets are parsed in place in the file's cache (whole-byte
// headers, no bit reads) and their payloads appended to the packets the PES
// assembler holds. A packet that begins a payload unit (program tables, a PES
// header, a stream to register) or breaks the run (no sync byte, a bad
// header, no payload bytes) goes through the file's readers on its own.
//
// Threads: the demux thread alone (it is made with the file, while the demux
// thread is stopped). It reads the filter's pin map and the file's streams
// through their own locks, and remembers per PID what it found there until
// either of them changes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/plugins/splitters/mpgreader/mpeg_splitter_file.h"
#include "core/plugins/splitters/mpgreader/pes_assembler.h"

class CMpegSplitterFilter;

class CTransportDemuxer {
 public:
  CTransportDemuxer(CMpegSplitterFilter* filter, CMpegSplitterFile* file);

  // Demultiplexes from the file's position (a run of packets, or one packet):
  // S_OK, S_FALSE when nothing could be read here, or a failure. Packet times
  // count from `segmentStart`.
  HRESULT ReadPackets(REFERENCE_TIME segmentStart);
  // Delivers what the assembler holds (the end of the data); the first failure.
  HRESULT Flush() { return assembler_.Flush(); }
  // A new segment: drops what is held; `joining` as CPesAssembler::SetJoining.
  void Reset(bool joining);

 private:
  // What is known of a PID's track, valid for one pin map and one set of streams.
  struct Track {
    std::uint64_t pinMap = UINT64_MAX;
    std::uint64_t streams = UINT64_MAX;
    bool connected = false;  // a connected pin takes it
    bool audio = false;      // its continuity counter is checked
  };

  const Track& TrackOf(WORD pid);
  // One packet of a run, from its bytes; false when it has to be read on its own.
  bool ReadInPlace(const BYTE* packet, HRESULT* result);
  // One packet through the file's readers.
  HRESULT ReadOnePacket(REFERENCE_TIME segmentStart);

  CMpegSplitterFilter* const filter_;
  CMpegSplitterFile* const file_;
  CPesAssembler assembler_;
  std::vector<Track> tracks_;  // by PID
};
