// What the video mixer's tests share: media types of input and output
// frames, flat frames that carry a number in their luma, the module loaded by
// file name, registered and created by CLSID, and a graph fixture of push
// sources -> mixer -> probe renderer with sources paced by the graph clock.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace mixertest {

using processingtest::Held;
using processingtest::ProbeRenderer;
using processingtest::PushSource;
using processingtest::ReceivedSample;

// A FORMAT_VideoInfo input type with tightly packed rows.
CMediaType InputType(const GUID& subtype, int width, int height, REFERENCE_TIME interval = 400000);
// The type the mixer offers for that subtype and size.
CMediaType OutputType(const GUID& subtype, int width, int height, LONGLONG duration = 333333);

// A frame of one flat colour: luma `luma`, neutral chroma (grey for RGB24).
std::vector<BYTE> FlatFrame(const GUID& subtype, int width, int height, BYTE luma);
// Frame numbers 0 to 50 as luma values and back (-1 for none).
BYTE LumaOfNumber(int number);
int NumberOfLuma(BYTE luma);
// The luma at (x, y) of an output frame of the subtype and width.
BYTE LumaAt(const std::vector<BYTE>& frame, const GUID& subtype, int width, int x, int y);

// framemix2.so loaded by file name, registered through its own
// DllRegisterServer, and a new mixer created by CLSID.
CComPtr<IBaseFilter> CreateMixer();

class MixerGraphTest : public processingtest::GraphTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the mixer by `replacement`, else by a new one from the module
  // (which reads the settings anew).
  void UseNewMixer(IBaseFilter* replacement = nullptr);
  // A push source of the type connected to the mixer's first free input.
  PushSource* AddSource(const CMediaType& type, LONG buffers = 4);
  // A probe taking only `output` connected to the mixer's output.
  ProbeRenderer* ConnectProbe(const CMediaType& output, std::function<void()> afterSample = {});
  // A thread that pushes `count` flat frames numbered from 0, frame k at
  // k x interval once the graph's stream time reaches it.
  void PushNumbered(PushSource* source, const GUID& subtype, int width, int height, int count, REFERENCE_TIME interval);
  void JoinPushers();

  CComPtr<IBaseFilter> mixer;
  CComPtr<IVideoPlacement> placement;

 private:
  std::vector<std::unique_ptr<Held<PushSource>>> sources_;
  std::vector<std::unique_ptr<Held<ProbeRenderer>>> probes_;
  std::vector<std::thread> pushers_;
};

}  // namespace mixertest
