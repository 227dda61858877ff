/*
 * Translates event codes into printable names by searching a constant table, and falls back on the
 * code's numeric range when the table has no entry.
 */
#include "event_names.h"

#include <cstdio>

#include "core/plugins/isowriter/sink/mp4_sink_events.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "strmbase/evcode.h"

namespace graphrun {
namespace {

struct NamedEvent {
  LONG code;
  const char* name;
};

// The # operator takes the argument before macro expansion, so the text is the identifier even
// where the code is itself a macro for a number. Code and name therefore cannot drift apart.
#define ORVA_EVENT(code) {code, #code}
constexpr NamedEvent kEvents[] = {
    ORVA_EVENT(EC_COMPLETE),
    ORVA_EVENT(EC_USERABORT),
    ORVA_EVENT(EC_ERRORABORT),
    ORVA_EVENT(EC_TIME),
    ORVA_EVENT(EC_REPAINT),
    ORVA_EVENT(EC_STREAM_ERROR_STOPPED),
    ORVA_EVENT(EC_STREAM_ERROR_STILLPLAYING),
    ORVA_EVENT(EC_ERROR_STILLPLAYING),
    ORVA_EVENT(EC_PALETTE_CHANGED),
    ORVA_EVENT(EC_VIDEO_SIZE_CHANGED),
    ORVA_EVENT(EC_QUALITY_CHANGE),
    ORVA_EVENT(EC_SHUTTING_DOWN),
    ORVA_EVENT(EC_CLOCK_CHANGED),
    ORVA_EVENT(EC_PAUSED),
    ORVA_EVENT(EC_OPENING_FILE),
    ORVA_EVENT(EC_BUFFERING_DATA),
    ORVA_EVENT(EC_FULLSCREEN_LOST),
    ORVA_EVENT(EC_ACTIVATE),
    ORVA_EVENT(EC_NEED_RESTART),
    ORVA_EVENT(EC_WINDOW_DESTROYED),
    ORVA_EVENT(EC_DISPLAY_CHANGED),
    ORVA_EVENT(EC_STARVATION),
    ORVA_EVENT(EC_OLE_EVENT),
    ORVA_EVENT(EC_NOTIFY_WINDOW),
    ORVA_EVENT(EC_STREAM_CONTROL_STOPPED),
    ORVA_EVENT(EC_STREAM_CONTROL_STARTED),
    ORVA_EVENT(EC_END_OF_SEGMENT),
    ORVA_EVENT(EC_SEGMENT_STARTED),
    ORVA_EVENT(EC_LENGTH_CHANGED),
    ORVA_EVENT(EC_DEVICE_LOST),
    ORVA_EVENT(EC_STEP_COMPLETE),
    ORVA_EVENT(EC_STATE_CHANGE),
    ORVA_EVENT(EC_LOADSTATUS),
    ORVA_EVENT(EC_GRAPH_CHANGED),
    ORVA_EVENT(EC_CLOCK_UNSET),
    ORVA_EVENT(EC_VMR_RENDERDEVICE_SET),
    ORVA_EVENT(EC_ORVA_RTMP_WRITER_STATS),
    ORVA_EVENT(EC_ORVA_RTMP_WRITER_STATUS),
    ORVA_EVENT(EC_ORVA_MP4_MUX_STATUS),
};
#undef ORVA_EVENT

}  // namespace

std::string EventName(LONG code) {
  // The table is searched before the range test, so a listed code keeps its own name even if it
  // lies in the application's range.
  for (const NamedEvent& event : kEvents) {
    if (event.code == code) return event.name;
  }
  if (code < EC_USER) return "UNKNOWN";
  char name[32];
  // Prints the offset in hexadecimal: EC_USER + 26 becomes "EC_USER+0x1A". Ten characters of
  // prefix, at most eight digits and the terminator fit easily in the 32 bytes.
  std::snprintf(name, sizeof name, "EC_USER+0x%X", static_cast<unsigned>(code - EC_USER));
  return name;
}

}  // namespace graphrun
