// Loading a profile into the engine and saving the engine's settings as one.
//
// Threads: the host's thread (the control's members) and the remote-control
// thread (a reload). Locks: ApplyOption takes the graph lock; nothing else here.
#include "common/debuglog.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_lines.h"
#include "engine/config/profile_options.h"
#include "engine/pipeline/graph_builder.h"
#include "winbase/error.h"

namespace engine {
namespace {

using Parser = bool (*)(const std::wstring&, PluginOptions&);

// The shared path of both loaders; only the parser and its failure message differ. The parser
// fills a local record, and ApplyOption runs only after it has succeeded, so a text that is empty
// or does not parse leaves the engine's settings as they were.
HRESULT LoadProfile(CGraphBuilder& engine, const std::wstring& argument, Parser parse, const wchar_t* failure) {
  PluginOptions record;
  const std::wstring text = LoadXmlText(argument);
  if (text.empty()) return E_FAIL;
  if (!parse(text, record)) {
    orvaDbgLog(TRACE, 1, L"%s", failure);
    return E_FAIL;
  }
  engine.ApplyOption(record);
  orvaDbgLog(TRACE, 1, L"Applying params succeeded");
  return S_OK;
}

}  // namespace

// The strict loader: ParseFmleProfileXml rejects any root other than the two live-encoder names.
HRESULT CGraphBuilder::LoadSettingsFromXmlFmle(const std::wstring& argument) {
  orvaDbgLog(TRACE, 1, L"Loading settings from XML (FMLE)");
  return LoadProfile(*this, argument, &ParseFmleProfileXml, L"Parsing XML (FMLE) failed");
}

// Takes both layouts, since ParsePluginOptionsXml picks the reader by the root element.
HRESULT CGraphBuilder::LoadSettingsFromXml(const std::wstring& argument) {
  orvaDbgLog(TRACE, 1, L"Loading settings from XML");
  return LoadProfile(*this, argument, &ParsePluginOptionsXml, L"Parsing XML failed");
}

HRESULT CGraphBuilder::GetConfigXml(std::wstring& text) {
  // Tested before anything is written, so on failure the caller's text keeps its old content. On
  // success the text is replaced, not appended to.
  if (EngineState() < 0) return E_FAIL;
  orvaDbgLogA(TRACE, 9, "Start Saving Profile");
  PluginOptions record;
  GetGBOption(record);
  text = kProfileDeclaration;
  AppendPluginOptionsDocument(text, record);
  return S_OK;
}

HRESULT CGraphBuilder::GetConfigXml_FMLE(std::wstring& text) {
  if (EngineState() < 0) return E_FAIL;
  PluginOptions record;
  GetGBOption(record);
  const EngineSettings settings = Settings();
  // For the two desktop-grab sources the capture mode comes from the current settings and replaces
  // what GetGBOption collected. This has to happen before the document is built, because that is
  // where CapMode is printed.
  if (settings.m_videoSource[0] == kSourceDeskGrab || settings.m_videoSource[0] == kSourceDeskGrabNeutral) {
    record.capture.video[0].sourceMode.Set(settings.m_captureWindowMode);
  }
  text = kProfileDeclaration;
  AppendFmleDocument(text, std::move(record));
  return S_OK;
}

// Mode 1 selects the live-encoder layout and every other number the plugin-options layout.
HRESULT CGraphBuilder::SaveXmlProfile(int mode, const std::wstring& path) {
  orvaDbgLog(TRACE, 9, L"SaveXmlProfile: +");
  const EngineSettings settings = Settings();
  orvaDbgLog(TRACE, 9, L"SaveXmlProfile: VideoSource (Index) : %d", settings.m_videoSource[0]);
  orvaDbgLog(TRACE, 9, L"SaveXmlProfile: DeskGrabMode : %d", settings.m_captureWindowMode);
  std::wstring text;
  HRESULT hr;
  if (mode == 1) {
    orvaDbgLog(TRACE, 9, L"GetConfigXml_FMLE: +");
    hr = GetConfigXml_FMLE(text);
    orvaDbgLog(TRACE, 9, L"GetConfigXml_FMLE: -");
  } else {
    orvaDbgLog(TRACE, 9, L"Save: +");
    hr = GetConfigXml(text);
    orvaDbgLog(TRACE, 9, L"Save: -");
  }
  // With an empty path nothing is written to disk, and the result only tells whether the document
  // could be built. With a path, a failed write also turns the result into E_FAIL.
  if (!path.empty() && SUCCEEDED(hr)) {
    orvaDbgLog(TRACE, 9, L"SaveXmlProfile: open file %s", path.c_str());
    orvaDbgLog(TRACE, 9, L"SaveXmlProfile: write profile");
    if (WriteProfileFile(path, text)) {
      orvaDbgLog(TRACE, 9, L"SaveXmlProfile: close file %s", path.c_str());
    } else {
      orvaDbgLog(TRACE, 1, L"SaveXmlProfile: %s could not be written (error %d), the file is unchanged", path.c_str(),
                 static_cast<int>(::GetLastError()));
      hr = E_FAIL;
    }
  }
  orvaDbgLog(TRACE, 9, L"SaveXmlProfile: -");
  return hr;
}

}  // namespace engine
