// The control's commands on the outputs: destination texts, output list,
// sink type, bitrates and resize sizes. Log lines show destinations with the
// stream name and the URL's query masked.
//
// Threads: the host's thread; the engine guards its output list.
#include "common/debuglog.h"
#include "engine/control/dispatch_values.h"
#include "engine/control/engine_control.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/engine_events.h"

namespace engine {
namespace {

// Passed in place of an output index by the property setters, which have no index of their own.
// The matching getters read output 0.
constexpr int kEveryOutput = -1;

}  // namespace

// Classifies first and stores second, so a refused text leaves the output's stored destination as
// it was. The index is not checked here; the caller has to do that.
HRESULT CTestDLG2::StoreClassifiedDestination(int index, const std::wstring& text, const wchar_t* failureText) {
  if (engine_->SetUrl(text, 1) == -1) return Fail(failureText, kUnknownDestinationType);
  engine_->StoreOutputDestination(index, text);
  return S_OK;
}

HRESULT CTestDLG2::get_DestinationURL(BSTR* url) {
  if (!url) return E_FAIL;
  *url = NewBstr(engine_->GetOutputURL(0));
  return S_OK;
}

// A null BSTR is logged and ignored with S_OK. An empty text, unlike in put_DestinationURL2, goes
// on to be classified.
HRESULT CTestDLG2::put_DestinationURL(BSTR url) {
  if (!url) {
    orvaDbgLog(TRACE, 1, L"put_DestinationURL <empty>");
    return S_OK;
  }
  const std::wstring text = TextOf(url);
  // Classified before the output is added, so a refused text does not leave a new, empty output in
  // the list.
  if (engine_->SetUrl(text, 1) == -1) {
    return Fail(L"DestinationUrl failed / illegal output stream type.", kUnknownDestinationType);
  }
  // An empty list first gets an output, so that index 0 exists for the store below.
  if (engine_->GetOutputCount() == 0) engine_->AddOutputConfiguration();
  engine_->StoreOutputDestination(0, text);
  orvaDbgLog(TRACE, 1, L"put_DestinationURL %s", LoggedDestination(text).c_str());
  return S_OK;
}

HRESULT CTestDLG2::get_DestinationURL2(BSTR* url) {
  if (!url) return E_FAIL;
  *url = NewBstr(engine_->GetOutputURL(1));
  return S_OK;
}

// The second destination goes into output 1; on a control without outputs
// the output it adds is output 0, which then holds it.
HRESULT CTestDLG2::put_DestinationURL2(BSTR url) {
  if (!url) {
    orvaDbgLog(TRACE, 1, L"put_DestinationURL2 <empty>");
    return S_OK;
  }
  const std::wstring text = TextOf(url);
  // An empty text is ignored with S_OK, so this property cannot be used to clear the second
  // destination.
  if (text.empty()) {
    orvaDbgLog(TRACE, 1, L"put_DestinationURL2 <empty2>");
    return S_OK;
  }
  if (engine_->SetUrl(text, 1) == -1) {
    return Fail(L"DestinationUrl2 failed / illegal output stream type.", kUnknownDestinationType);
  }
  if (engine_->GetOutputCount() < 2) engine_->AddOutputConfiguration();
  // With one output the add makes two and min(1, 1) picks index 1. With none it makes one and
  // min(1, 0) picks index 0. With three nothing is added and min(1, 2) picks index 1.
  engine_->StoreOutputDestination(std::min(1, engine_->GetOutputCount() - 1), text);
  orvaDbgLog(TRACE, 1, L"put_DestinationURL2 %s", LoggedDestination(text).c_str());
  return S_OK;
}

HRESULT CTestDLG2::get_OutputFormat(LONG* format) {
  // A local copy of the list, so the test for emptiness and the read of output 0 see the same
  // state.
  const std::vector<OutputConfiguration> outputs = engine_->Outputs();
  // Without outputs the call still succeeds and leaves *format untouched, so the host should set
  // it beforehand.
  if (!format || outputs.empty()) return S_OK;
  *format = outputs[0].sinkType;
  // The format seen by the host comes from two places: a transport stream with UdpFormat at 1
  // reads as kSinkUdpFormat.
  if (*format == kSinkTransportStream && engine_->GetConfig(L"UdpFormat") == L"1") *format = kSinkUdpFormat;
  return S_OK;
}

HRESULT CTestDLG2::put_OutputFormat(LONG format) {
  engine_->UpdateOutput(0, [&](OutputConfiguration& output) { output.sinkType = static_cast<int>(format); });
  if (format == kSinkUdpFormat) engine_->SetConfig(L"UdpFormat", L"1");
  // Without this reset, a transport stream chosen after kSinkUdpFormat would still read back as
  // kSinkUdpFormat. Other formats leave the setting alone.
  if (format == kSinkMpeg2Video || format == kSinkTransportStream) engine_->SetConfig(L"UdpFormat", L"0");
  return S_OK;
}

HRESULT CTestDLG2::get_VideoBitrate(LONG* bitrate) { return GetVideoBitrate(0, bitrate); }
// Writing the property addresses the outputs together while reading it shows output 0, so after an
// indexed SetVideoBitrate the value read may not hold for the others.
HRESULT CTestDLG2::put_VideoBitrate(LONG bitrate) { return SetVideoBitrate(bitrate, kEveryOutput); }
HRESULT CTestDLG2::get_AudioBitrate(LONG* bitrate) { return GetAudioBitrate(0, bitrate); }
HRESULT CTestDLG2::put_AudioBitrate(LONG bitrate) { return SetAudioBitrate(bitrate, kEveryOutput); }

HRESULT CTestDLG2::get_EnableResize(LONG* enabled) {
  if (!enabled) return S_OK;
  const std::vector<OutputConfiguration> outputs = engine_->Outputs();
  // Resizing counts as on, reported as 1, when output 0 has a positive width and its size differs
  // from the configured video size. With video at 1280x720, an output of 640x360 gives 1, while
  // 1280x720 or a width of 0 gives 0.
  const EngineSettings settings = engine_->Settings();
  *enabled =
      !outputs.empty() && outputs[0].resizeWidth > 0 &&
      (outputs[0].resizeWidth != settings.m_videoWidth[0] || outputs[0].resizeHeight != settings.m_videoHeight[0]);
  return S_OK;
}

// Accepts the value without effect: get_EnableResize works out its answer from the sizes, so there
// is no flag to store.
HRESULT CTestDLG2::put_EnableResize(LONG) { return S_OK; }

HRESULT CTestDLG2::get_VideoResizeWidth(LONG* width) { return GetVideoResizeWidth(0, width); }
HRESULT CTestDLG2::get_VideoResizeHeight(LONG* height) { return GetVideoResizeHeight(0, height); }

HRESULT CTestDLG2::put_VideoResizeWidth(LONG width) {
  orvaDbgLogA(TRACE, 1, "put_VideoResizeWidth %d", static_cast<int>(width));
  return SetVideoResizeWidth(width, kEveryOutput);
}

HRESULT CTestDLG2::put_VideoResizeHeight(LONG height) {
  orvaDbgLogA(TRACE, 1, "put_VideoResizeHeight %d", static_cast<int>(height));
  return SetVideoResizeHeight(height, kEveryOutput);
}

HRESULT CTestDLG2::SetVideoBitrate(LONG bitrate, LONG index) {
  // The host passes the value first and the engine takes the index first. Both are ints, so a swap
  // would still compile; the same holds for the other indexed setters.
  engine_->SetVideoBitrate(static_cast<int>(index), static_cast<int>(bitrate));
  return S_OK;
}

HRESULT CTestDLG2::GetVideoBitrate(LONG index, LONG* bitrate) {
  if (bitrate) *bitrate = engine_->GetVideoBitrate(static_cast<int>(index));
  return S_OK;
}

HRESULT CTestDLG2::SetAudioBitrate(LONG bitrate, LONG index) {
  engine_->SetAudioBitrate(static_cast<int>(index), static_cast<int>(bitrate));
  return S_OK;
}

HRESULT CTestDLG2::GetAudioBitrate(LONG index, LONG* bitrate) {
  if (bitrate) *bitrate = engine_->GetAudioBitrate(static_cast<int>(index));
  return S_OK;
}

HRESULT CTestDLG2::SetVideoResizeWidth(LONG width, LONG index) {
  engine_->SetVideoResizeWidth(static_cast<int>(index), static_cast<int>(width));
  return S_OK;
}

HRESULT CTestDLG2::GetVideoResizeWidth(LONG index, LONG* width) {
  if (width) *width = engine_->GetVideoResizeWidth(static_cast<int>(index));
  return S_OK;
}

HRESULT CTestDLG2::SetVideoResizeHeight(LONG height, LONG index) {
  engine_->SetVideoResizeHeight(static_cast<int>(index), static_cast<int>(height));
  return S_OK;
}

HRESULT CTestDLG2::GetVideoResizeHeight(LONG index, LONG* height) {
  if (height) *height = engine_->GetVideoResizeHeight(static_cast<int>(index));
  return S_OK;
}

HRESULT CTestDLG2::SetOutputURL(BSTR url, LONG index) {
  if (!url) {
    orvaDbgLog(TRACE, 1, L"SetOutputURL <empty>");
    return S_OK;
  }
  // StoreClassifiedDestination relies on this check. It also turns away kEveryOutput, as -1 is
  // below 0. A wrong index is logged and still returns S_OK.
  if (index < 0 || index >= engine_->GetOutputCount()) {
    orvaDbgLog(TRACE, 1, L"SetOutputURL wrong index");
    return S_OK;
  }
  const std::wstring text = TextOf(url);
  const HRESULT hr =
      StoreClassifiedDestination(static_cast<int>(index), text, L"SetOutputURL failed / illegal output stream type.");
  if (SUCCEEDED(hr)) orvaDbgLog(TRACE, 1, L"SetOutputURL %s", LoggedDestination(text).c_str());
  return hr;
}

HRESULT CTestDLG2::GetOutputURL(LONG index, BSTR* url) {
  if (url) *url = NewBstr(engine_->GetOutputURL(static_cast<int>(index)));
  return S_OK;
}

// Finds or adds: a text that an output already holds returns that output's index, so adding it
// twice does not make a second entry.
HRESULT CTestDLG2::AddOutput(BSTR name, LONG* index) {
  if (!index) return S_OK;
  const std::wstring text = TextOf(name);
  // An empty name yields index -1 with S_OK, so the host has to look at the index, not the return
  // code.
  if (text.empty()) {
    orvaDbgLog(TRACE, 1, L"AddOutput <empty>");
    *index = -1;
    return S_OK;
  }
  for (int i = 0, count = engine_->GetOutputCount(); i < count; ++i) {
    // The comparison is exact; texts that differ just in letter case count as two outputs.
    if (engine_->GetOutputURL(i) == text) {
      *index = i;
      return S_OK;
    }
  }
  *index = engine_->AddOutputConfiguration();
  // A negative index from the engine means there is no output to store into; it goes to the host
  // as it is.
  if (*index >= 0) engine_->StoreOutputDestination(static_cast<int>(*index), text);
  return S_OK;
}

HRESULT CTestDLG2::RemoveOutput(LONG index) {
  engine_->RemoveOutputConfiguration(static_cast<int>(index));
  return S_OK;
}

HRESULT CTestDLG2::GetNumberOfOutputs(LONG* count) {
  if (count) *count = engine_->GetOutputCount();
  return S_OK;
}

HRESULT CTestDLG2::ClearOutputs() {
  // Stops at one, so output 0 stays with its settings, whereas InitEncoder removes that one too.
  // Three outputs lose indexes 2 and 1.
  for (int count = engine_->GetOutputCount(); count > 1; --count) engine_->RemoveOutputConfiguration(count - 1);
  return S_OK;
}

}  // namespace engine
