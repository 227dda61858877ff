// A scripted clip bridge component for the bridge's tests, registered under
// the component's class. Its calls and its sinks' state changes go to one
// action log, in order. A clip's source graph holds one sink, a seekable
// recording renderer named after the file; the file name scripts it:
//   "bad..."     BuildClipGraph fails with E_FAIL,
//   "noaudio..." fails with 0x8004025C unless only video was declared,
//   "video..."   the sink carries one stream (partial switches),
//   "long..."    the clip lasts 90.9 s (else 4 s).
#pragma once

#include <string>

#include "../platform/dshow/test_filters.h"
#include "platform/modules/clipbridge/clipbridge_interfaces.h"

namespace enginetest {

// The log every scripted component writes to; null: nothing is logged.
void SetClipBridgeLog(dshowtest::ActionLog* log);
// Registers the scripted component as the built-in class of the clip bridge (and takes it out again).
void RegisterScriptedClipBridge();
void UnregisterScriptedClipBridge();
// The number of components made since registration.
int ScriptedClipBridgesMade();

}  // namespace enginetest
