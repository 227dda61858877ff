// Crossbar routing: the crossbar in front of a capture filter
// (found with the capture graph builder: upstream filters, or the capture
// filter itself, as a V4L2 device with several inputs) is routed to the
// configured pins and its layout written to the debug log.
// Runs on the thread that builds the graph or tests a device. "UseCrossbar",
// "CrossbarOut" and "CrossbarIn" are settings of the whole process (the
// registry load and SetConfig set them), read each time they are used.
#include "common/debuglog.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {

const char* GetPhysicalConnectorName(long type) {
  switch (type) {
    case 1: return "Video Tuner";
    case 2: return "Video Composite";
    case 3: return "S-Video";
    case 4: return "Video RGB";
    case 5: return "Video YRYBY";
    case 6: return "Video Serial Digital";
    case 7: return "Video Parallel Digital";
    case 8: return "Video SCSI";
    case 9: return "Video AUX";
    case 10: return "Video 1394";
    case 11: return "Video USB";
    case 12: return "Video Decoder";
    case 13: return "Video Encoder";
    case 4096: return "Audio Tuner";
    case 4097: return "Audio Line";
    case 4098: return "Audio Microphone";
    case 4099: return "Audio AES/EBU Digital";
    case 4100: return "Audio S/PDIF";
    case 4101: return "Audio SCSI";
    case 4102: return "Audio AUX";
    case 4103: return "Audio 1394";
    case 4104: return "Audio USB";
    case 4105: return "Audio Decoder";
    default: return "Unknown Type";
  }
}

void DumpCrossbar(IAMCrossbar* crossbar) {
  LONG outputs = 0, inputs = 0;
  if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return;
  for (LONG i = 0; i < outputs; ++i) {
    LONG related = -1, type = -1, routed = -1;
    crossbar->get_CrossbarPinInfo(FALSE, i, &related, &type);
    crossbar->get_IsRoutedTo(i, &routed);
    orvaDbgLogA(TRACE, 1, "Output pin %d: %s\n", static_cast<int>(i), GetPhysicalConnectorName(type));
    orvaDbgLogA(TRACE, 1, "\tRelated out: %d, Routed in: %d\n", static_cast<int>(related), static_cast<int>(routed));
    orvaDbgLogA(TRACE, 1, "\tSwitching Matrix: ");
    for (LONG j = 0; j < inputs; ++j) {
      orvaDbgLogA(TRACE, 1, "\t\t%d-%s", static_cast<int>(j), crossbar->CanRoute(i, j) == S_OK ? "Yes" : "No");
    }
  }
  for (LONG j = 0; j < inputs; ++j) {
    LONG related = -1, type = -1;
    crossbar->get_CrossbarPinInfo(TRUE, j, &related, &type);
    orvaDbgLogA(TRACE, 1, "Input pin %d - %s\n", static_cast<int>(j), GetPhysicalConnectorName(type));
    orvaDbgLogA(TRACE, 1, "\tRelated in: %d\n", static_cast<int>(related));
  }
}

HRESULT CGraphBuilder::SetupCrossbar(IBaseFilter* filter, ICaptureGraphBuilder2* builder) {
  if (!filter || !builder) return 0;
  CComPtr<IAMCrossbar> crossbar;
  if (SUCCEEDED(builder->FindInterface(&PIN_CATEGORY_ANALOGVIDEOIN, &MEDIATYPE_AnalogVideo, filter, IID_IAMCrossbar,
                                       reinterpret_cast<void**>(&crossbar))) &&
      crossbar) {
    orvaDbgLog(TRACE, 1, L"Found crossbar interface source MEDIATYPE_AnalogVideo");
  } else if (crossbar.Release(),
             SUCCEEDED(builder->FindInterface(nullptr, &MEDIATYPE_Video, filter, IID_IAMCrossbar,
                                              reinterpret_cast<void**>(&crossbar))) &&
                 crossbar) {
    orvaDbgLog(TRACE, 1, L"Found crossbar interface source MEDIATYPE_Video");
  } else {
    return 0;
  }
  DumpCrossbar(crossbar);
  const int output = SharedSettings().crossbarOut.load();
  const int input = SharedSettings().crossbarIn.load();
  if (output < 0 || input < 0) {
    orvaDbgLog(TRACE, 1, L"Can't route crossbar! CrossbarIn and CrossbarOut have to be set!");
    return 0;
  }
  const HRESULT hr = crossbar->CanRoute(output, input);
  if (hr == S_OK) {
    orvaDbgLog(TRACE, 1, L"Routing crossbar %d - %d", output, input);
    crossbar->Route(output, input);
  } else {
    orvaDbgLog(TRACE, 1, L"Routing crossbar from %d to %d is not allowed", output, input);
  }
  return hr;
}

}  // namespace engine
