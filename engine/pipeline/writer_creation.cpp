// Creating the writer filter of an output by its sink type. Writers of other
// makers (RTSP, HLS, program stream, WebM, Windows Media, another RTMP
// writer) do not exist on this platform: their creation fails with the
// writer's "not found" text and the output gets no writer. Runs on the
// thread that builds the graph.
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/output_filters.h"

namespace engine {
namespace {

// The result of one lookup by sink type: the line to log, the filter to create and the error text
// if that fails. It only points at literals and shared filter descriptions, so it owns nothing and
// is returned by value.
struct WriterChoice {
  const wchar_t* logLine;
  const OutputFilter* filter;
  const wchar_t* missingText;
};

bool IsMpeg2Kind(int sinkType) {
  switch (sinkType) {
    case kSinkMpeg2Video:
    case kSinkTransportStream:
    case kSinkMpeg2File:
    case kSinkUdpFormat:
    case kSinkHls:
    case kSinkProgramStream: return true;
    default: return false;
  }
}

// The UDP test comes before the switch and overrides it for the MPEG-2 kinds: with UDP output on,
// kSinkTransportStream gets kNetWriter instead of kTsWriter, while kSinkMp4 still gets kMp4Writer.
// A sink type without a case ends as the RTMP writer, so a new type needs a case here, and one in
// IsMpeg2Kind if it is to go out over UDP.
WriterChoice ChooseWriter(int sinkType, bool udpOutput) {
  if (udpOutput && IsMpeg2Kind(sinkType)) {
    return {L"Using orvantis UDP TS Writer", &kNetWriter,
            sinkType == kSinkHls ? L"HLS TS Sink not found." : L"MPEG PS/TS Sink not found."};
  }
  switch (sinkType) {
    case kSinkMpeg2Video:
    case kSinkMpeg2File: return {L"Using orvantis MPEG-2 File Writer", &kDumpWriter, L"MPEG PS/TS Sink not found."};
    case kSinkProgramStream:
      return {L"Using orvantis MPEG-2 PS File Writer", &kPsWriter, L"MPEG PS/TS Sink not found."};
    case kSinkHls: return {L"Using orvantis HLS TS File Writer", &kHlsWriter, L"HLS TS Sink not found."};
    case kSinkTransportStream:
    case kSinkUdpFormat: return {L"Using orvantis MPEG-2 TS File Writer", &kTsWriter, L"MPEG PS/TS Sink not found."};
    case kSinkMp4:
    case kSinkMp4Other: return {L"Using orvantis MP4 muxer", &kMp4Writer, L"orvantis mp4 multiplexer not found."};
    case kSinkWmvFile:
    case kSinkWmvNetwork: return {L"Using WMV writer", &kWmvWriter, L"wmv writer not found."};
    case kSinkWebM: return {L"Using WebM Muxer", &kWebMMuxer, L"WebM muxer not found."};
    case kSinkRtsp: return {L"Using RTSP", &kRtspWriter, L"rtsp writer not found."};
    case kSinkOtherRtmp: return {L"Using ZQ RTMP Writer", &kOtherRtmpWriter, L"zq rtmp writer not found."};
    default: return {L"Using orva RTMP Writer", &kRtmpWriter, L"orvantis rtmp writer not found."};
  }
}

// The old reference is released first because CoCreateInstance writes the raw pointer straight
// over it, which would leak a filter still held.
HRESULT CreateByClsid(REFCLSID clsid, CComPtr<IBaseFilter>& filter) {
  filter.Release();
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
}

}  // namespace

bool IsMpeg2SinkType(int sinkType) { return IsMpeg2Kind(sinkType); }

HRESULT CGraphBuilder::CreateWriter(int sinkType, CComPtr<IBaseFilter>& writer, CComPtr<IBaseFilter>& secondFilter,
                                    const wchar_t*& name) {
  const WriterChoice choice = ChooseWriter(sinkType, Setting(&EngineSettings::m_udpOutput) != 0);
  orvaDbgLog(TRACE, 1, L"%s", choice.logLine);
  // Set before the creation, so the caller has the name even when the writer cannot be created.
  name = choice.filter->name;
  writer.Release();
  // A description that names a module is created from that module, one without goes through COM by
  // its class id.
  HRESULT hr = choice.filter->module ? CreateCOMInstance(choice.filter->module, choice.filter->clsid, &writer)
                                     : CreateByClsid(choice.filter->clsid, writer);
  // For RTSP a success code without an object counts as a failure, so the test below reports the
  // missing writer.
  if (SUCCEEDED(hr) && !writer && sinkType == kSinkRtsp) hr = E_FAIL;
  // WebM takes two filters, the muxer in writer and a file writer in secondFilter; failing to
  // create the second fails the whole call.
  if (SUCCEEDED(hr) && sinkType == kSinkWebM && FAILED(CreateByClsid(kFileWriter.clsid, secondFilter))) {
    SetLastError(0x80040401, L"WebM writer not found.");
    return 0x80070002;
  }
  if (FAILED(hr)) {
    SetLastError(0x80040401, choice.missingText);
    return 0x80070002;
  }
  return hr;
}

}  // namespace engine
