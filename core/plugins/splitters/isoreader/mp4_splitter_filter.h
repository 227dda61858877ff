// CMP4SplitterFilter: the splitter of MP4, MOV and 3GP files. It opens the
// file through the atom library, makes one output pin per usable audio or
// video track, seeks with key-frame preroll, lists the key frames, and
// delivers the samples of every track in composition-time order.
//
// Threads: BuildOutputs runs on the connecting thread; PrepareDemux,
// SeekDemux and RunDemux on the framework's demux thread, the only reader of
// the input and writer of the track positions. The key-frame queries read
// the tables only (no lock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_file.h"
#include "core/plugins/splitters/isoreader/payload_shaping.h"

inline constexpr CLSID CLSID_MP4Splitter = com::GuidLiteral("{22F493C4-B51B-4767-BE55-ADFA34D6A205}");
inline constexpr GUID MEDIASUBTYPE_MP4Stream = com::GuidLiteral("{08E22ADA-B715-45ED-9D20-7B87750301D4}");
inline constexpr wchar_t kMP4SplitterName[] = L"orvantis MP4 Splitter";

class CMP4SplitterFilter : public CBaseSplitterFilter {
 public:
  CMP4SplitterFilter(IUnknown* outer, HRESULT* result, int fixedAudioChannel = 0);
  ~CMP4SplitterFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT BuildOutputs(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemux() override;

  HRESULT CountKeyFrames(UINT* count) override;
  // Writes at most *count times (the caller's capacity) of the table CountKeyFrames counts.
  HRESULT ListKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  // Hooks a derived filter may change.
  virtual CMP4SplitterFile* GetMP4File() { return file_.get(); }
  virtual void AdjustSeekTime(REFERENCE_TIME*) {}
  virtual REFERENCE_TIME MapSampleTime(REFERENCE_TIME time) { return time; }
  virtual REFERENCE_TIME GetFileDuration() { return duration_; }
  virtual bool DeferSample(REFERENCE_TIME) { return false; }
  virtual bool KeepWaiting() { return false; }

  bool IntraOnly() const { return intraOnly_; }

  // The sample to start a video track at for sample `index`: the sync
  // sample at or before it, or the partial sync sample before the last one
  // at or before it when that is later.
  static std::uint64_t FindKeyFrameIndex(const iso::IsoTrack& track, std::uint64_t index);

 private:
  void InternalSeek(REFERENCE_TIME start);
  bool AddTrackOutput(iso::IsoTrack* track, int number, struct TrackTypeContext* context);
  // The first video track with sync entries (the one both key-frame queries use).
  iso::IsoTrack* KeyFrameTrack();
  // Packet time of a composition time (saturated).
  REFERENCE_TIME PacketTime(const iso::IsoTrack& track, std::uint64_t time);
  // Where a sample read puts its bytes: a buffer of the pool, left in *data,
  // after `headroom` bytes kept free in front (for a header written later).
  iso::IsoTrack::PlaceBytes PlaceInPooledBuffer(std::vector<std::uint8_t>* data, std::size_t headroom = 0);
  // A connected track as the demultiplexing loop sees it, with the shaping
  // its connection asks for (looked up once per run, not per sample).
  struct DemuxTrack {
    TrackPosition* position;
    iso::IsoTrack* track;
    CBaseSplitterOutputPin* pin;
    CMediaType connected;                     // the connection's type
    std::optional<AdtsConfig> adts;           // AAC delivered with an ADTS header
    int startCodeLengthSize = 0;              // H.264 length fields to start codes (0: as stored)
    std::vector<std::uint8_t> parameterSets;  // start-code units put before IDR pictures
  };
  // The connected tracks in the position map's order (the order that decides equal times).
  std::vector<DemuxTrack> ConnectedTracks();
  HRESULT DeliverSample(DemuxTrack* demuxed);

  std::unique_ptr<CMP4SplitterFile> file_;
  bool intraOnly_ = false;
  const int fixedAudioChannel_;
};
