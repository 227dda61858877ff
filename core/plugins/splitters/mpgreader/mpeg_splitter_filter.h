// CMpegSplitterFilter: splits MPEG-1 system streams, MPEG-2 program and
// transport streams, bare PES streams and PVA streams into one output pin per
// elementary stream, on the splitter framework; IAMStreamSelect switches a
// pin between the streams of one kind.
//
// Threads: the framework's (control, demux, one delivery thread per pin).
// BuildOutputs runs with the demux thread stopped; PrepareDemux, SeekDemux
// and RunDemux run on the demux thread, which alone reads through the file;
// IAMStreamSelect runs on the application's thread and reads the file's
// groups and programs through their own locks, then takes the framework's
// pin-map lock inside MoveTrackPin.
#pragma once

#include <memory>

#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_file.h"
#include "core/plugins/splitters/mpgreader/transport_demuxer.h"
#include "strmbase/stream_select.h"

inline constexpr CLSID CLSID_MpegSplitter = com::GuidLiteral("{0994D1E8-B697-47DE-B1E3-36D26937D5B4}");
inline constexpr wchar_t kMpegSplitterName[] = L"orvantis MPEG Splitter";
inline constexpr GUID MEDIASUBTYPE_MPEG1System = com::GuidLiteral("{E436EB84-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = com::GuidLiteral("{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = com::GuidLiteral("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_PVA = com::GuidLiteral("{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}");

class CMpegSplitterFilter : public CBaseSplitterFilter, public IAMStreamSelect {
 public:
  explicit CMpegSplitterFilter(IUnknown* outer, HRESULT* result);
  ~CMpegSplitterFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT BuildOutputs(IAsyncReader* reader) override;
  HRESULT RetireOutputs() override;
  bool PrepareDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemux() override;

  // One demultiplexing step: S_OK, S_FALSE when nothing could be read here, or a failure.
  HRESULT ReadNextPacket(REFERENCE_TIME startOffset);
  bool HasConnectedPin(DWORD track);

  // IAMStreamSelect
  HRESULT Count(DWORD* streams) override;
  HRESULT Info(LONG index, AM_MEDIA_TYPE** mediaType, DWORD* flags, LCID* locale, DWORD* group, WCHAR** name,
               IUnknown** object, IUnknown** unknown) override;
  HRESULT Enable(LONG index, DWORD flags) override;

  // For tests: the file while outputs exist.
  CMpegSplitterFile* File() { return file_.get(); }
  // The duration of a random-access source of this length, byte rate and video frame duration
  // (0: none), given the video time range.
  static REFERENCE_TIME EstimateDuration(std::int64_t length, DWORD byteRate, REFERENCE_TIME frame,
                                         REFERENCE_TIME videoRange);

 private:
  HRESULT ReadProgramPacket(REFERENCE_TIME startOffset);
  HRESULT ReadPvaPacket(REFERENCE_TIME startOffset);
  // A new segment of a transport stream; packets are joined only when the whole file is there.
  void ResetTransport();
  // The seek position of the byte-rate estimate for time t.
  std::int64_t EstimatePosition(REFERENCE_TIME t);
  // The stream at an index across the groups, with its group.
  std::optional<CMpegSplitterFile::Stream> StreamAt(LONG index);

  std::unique_ptr<CMpegSplitterFile> file_;
  std::unique_ptr<CTransportDemuxer> transport_;  // for a transport stream, over file_
  REFERENCE_TIME startTimeOffset_ = 0;
};
