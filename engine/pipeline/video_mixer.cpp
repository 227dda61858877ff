// The video mixer's kind and mode (the `VideoMixer` property) and the layout
// given to the mixer of the current graph. Runs on the host's thread; the
// mixer reference is copied under m_graphPointersLock and used outside it.
#include "com/codecapi.h"
#include "com/guidliteral.h"
#include "com/variant.h"
#include "common/debuglog.h"
#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/video_mix_layout.h"

namespace engine {
namespace {

// The first-generation mixer's mode property.
constexpr GUID kMixerModeProperty = com::GuidLiteral("{19C3409F-2021-4B55-950F-8303BCD8588F}");

}  // namespace

int CGraphBuilder::SetVideoMixer(int value) {
  LoadSettingsOnFirstUse();
  if (value <= 0) {
    UpdateSettings([](EngineSettings& s) { s.m_videoMixerMode = 0; });
    return 0;
  }
  const VideoMixerChoice choice = DecodeVideoMixer(value);
  UpdateSettings([&](EngineSettings& s) {
    s.m_videoMixerKind = choice.kind;
    if (!choice.supported) {
      s.m_videoMixerMode = 0;
    } else if (choice.mode >= 1 && choice.mode <= 13) {
      s.m_videoMixerMode = choice.mode;
    }
  });
  if (!choice.supported) {
    orvaDbgLog(TRACE, 1, L"SetVideoMixer: the current mixing mode is not supported by this mixer - mixing is disabled");
  } else if (choice.mode >= 1 && choice.mode <= 13) {
    orvaDbgLog(TRACE, 1, L"SetVideoMixer: VideoMixerMode %d", choice.mode);
  }
  const EngineSettings settings = Settings();
  ApplyVideoMixLayout(settings.m_videoMixerKind, settings.m_videoMixerMode);
  return 0;
}

int CGraphBuilder::GetVideoMixer() {
  const EngineSettings s = Settings();
  return s.m_videoMixerMode + (s.m_videoMixerKind == 1 ? 16 : s.m_videoMixerKind == 2 ? 32 : 0);
}

// The system's mixer is placed through IVideoPlacement; the outside mixers'
// placement interface is not part of this platform, so they get no layout (1).
int CGraphBuilder::ApplyVideoMixLayout(int kind, int mode) {
  if (mode == 0) return 0;
  CComPtr<IBaseFilter> mixer;
  {
    std::lock_guard guard(m_graphPointersLock);
    mixer = m_graph.m_pVideoMixer;
  }
  if (kind == 0) {
    if (CComQIPtr<ICodecAPI> codec(mixer.p); codec) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_INT;
      value.intVal = FirstGenerationMixerMode(mode);
      codec->SetValue(&kMixerModeProperty, &value);
    }
    return 0;
  }
  const EngineSettings s = Settings();
  const RECT pipRegion{s.m_pipRegion[0], s.m_pipRegion[1], s.m_pipRegion[2], s.m_pipRegion[3]};
  const VideoMixLayout layout = ComputeVideoMixLayout(mode, s.m_videoWidth[0], s.m_videoHeight[0], s.m_videoWidth[1],
                                                      s.m_videoHeight[1], s.m_pipScale, pipRegion);
  const RECT& second = layout.input[1];
  orvaDbgLog(TRACE, 1, L"VideoMix mode %d rect %d %d %d %d", mode, second.left, second.top, second.bottom,
             second.right);
  CComQIPtr<IVideoPlacement> placement(mixer.p);
  if (!placement) return 1;
  // A rate of 0 would divide by zero: the mixer keeps its own duration then.
  if (s.m_videoFrameRate[0] > 0) {
    placement->SetAvgTimePerFrame(static_cast<LONGLONG>(10000000.0 / s.m_videoFrameRate[0]));
  }
  placement->SetOutputSize(layout.outputWidth, layout.outputHeight);
  placement->SetPlacement(0, &layout.input[0]);
  placement->SetPlacement(1, &layout.input[1]);
  return 0;
}

}  // namespace engine
