// The branch filters of every build: the video tee, the mixer, the preview
// renderer and the encoder branch's converter for video; the audio tee and
// the audible renderer for the audio preview modes that play the sound.
// Runs on the building thread under m_graphLock.
#include "com/guidliteral.h"
#include "common/debuglog.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

constexpr CLSID kClsid3dtvMixer = com::GuidLiteral("{A3DA2CBD-0381-42B6-BDC4-8DE76BD9B320}");
constexpr CLSID kClsidMlMixer = com::GuidLiteral("{2AFED41A-372A-4713-9C56-6A2BDEA219D3}");
constexpr CLSID kClsidVideoMixer2 = com::GuidLiteral("{0ED06AB0-B2F3-421B-BA63-2E591C932802}");
constexpr CLSID kClsidVideoMixer = com::GuidLiteral("{1EC5F86A-4048-446C-BCFC-FFBE9B53355A}");

}  // namespace

void CGraphBuilder::CreateTeesAndRenderers(bool video, bool audio, int audioPreview, CComPtr<IBaseFilter>& videoTee,
                                           CComPtr<IBaseFilter>& videoRenderer, CComPtr<IBaseFilter>& converter,
                                           CComPtr<IBaseFilter>& audioTee, CComPtr<IBaseFilter>& audioRenderer) {
  const EngineSettings settings = Settings();
  if (video) {
    // The clip bridge is not part of this platform yet, so it is never active.
    const int source = settings.m_videoSource[0];
    if (source <= 100 || source == 109) {  // capture devices and screen capture
      CreateFilter(&videoTee.p, CLSID_SmartTee, L"Can't create SmartTee(video branch)", nullptr);
    } else if (source != 110) {
      CreateFilter(&videoTee.p, CLSID_InfTee, L"Can't create InfTee(video branch)", nullptr);
    } else {
      CreateFilter(&videoTee.p, CLSID_OrvaInfTee, L"Can't create orva InfTee(video branch)", nullptr);
    }
    CComPtr<IBaseFilter> mixer;
    if (settings.m_videoMixerMode != 0) {
      orvaDbgLog(TRACE, 1, L"VideoMixerMode %d", settings.m_videoMixerMode);
      HRESULT hr = E_FAIL;
      if (settings.m_videoMixerKind == 3) {
        hr = CreateFilter(&mixer.p, kClsid3dtvMixer, L"Can't create 3dtv VideoMixer - using orva VideoMixer", nullptr);
      } else if (settings.m_videoMixerKind == 2) {
        hr = CreateFilter(&mixer.p, kClsidMlMixer, L"No ML Mixer - using orva VideoMixer", nullptr);
      } else if (settings.m_videoMixerKind == 1) {
        hr = CreateFilter(&mixer.p, kClsidVideoMixer2, L"No orva VideoMixer2 using orva VideoMixer", L"framemix2.ax");
      }
      if (FAILED(hr) || !mixer) {
        CreateFilter(&mixer.p, kClsidVideoMixer, L"Can't create orva VideoMixer", L"framemix.ax");
      }
    }
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pVideoMixer = mixer;
    }
    if (settings.m_useVideoMixingRenderer9) {
      CreateFilter(&videoRenderer.p, CLSID_VideoMixingRenderer9, L"Can't create VideoMixingRenderer(VMR-9)", nullptr);
    } else {
      CreateFilter(&videoRenderer.p, CLSID_VideoMixingRenderer, L"Can't create VideoMixingRenderer(VMR-7)", nullptr);
    }
    CreateFilter(&converter.p, CLSID_AVIDec, L"Can't create color space converter", nullptr);
  }
  if (audio && (audioPreview == 2 || audioPreview == 3)) {
    CreateFilter(&audioTee.p, CLSID_SmartTee, L"Can't create SmartTee(audio branch)", nullptr);
    CreateFilter(&audioRenderer.p, CLSID_DSoundRender, L"Can't create audio renderer for preview", nullptr);
  }
}

}  // namespace engine
