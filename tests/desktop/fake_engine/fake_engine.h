// A stand-in for the engine control that desktop tests register under the
// engine's class id in the test's registry: it is hosted like the engine (in
// place, with a window of its own in the dialog's slot), records every
// Invoke (DISPID, kind, arguments as text) and answers from a script:
// results and failures per member, ControlCommand's answers per command
// and argument (a scripted clip bridge), the audio levels (or, in another process,
// the levels a file names: ORVA_FAKE_ENGINE_LEVELS holds "left right"), a
// GetAudioLevel that hangs until released, and events fired to the host.
// Each call is also appended to the file ORVA_FAKE_ENGINE_CALLS names, if it
// names one (a test running the program in another process reads them there).
//
// Threads: any thread may call the control and the script; one lock guards
// the record and the script and is never held while the control waits or fires.
#pragma once

#include <string>
#include <vector>

#include "com/dispatch.h"
#include "com/variant.h"
#include "winbase/types.h"

namespace fakeengine {

struct RecordedCall {
  DISPID id;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::vector<std::wstring> arguments;
  // "method SetConfig LockGraph 1", "put AudioVolume 100", "get AudioVolume".
  std::wstring Text() const;
};

// Registers this module as the engine's class for the current user.
HRESULT Register();
// Forgets the calls and the script (levels 0, no hang).
void Reset();
std::vector<RecordedCall> Calls();
std::vector<std::wstring> CallTexts();

// The answer of a member of that kind (a property get's or a method's result).
void ScriptResult(DISPID id, WORD kind, const CComVariant& value);
// The method's answer when its first argument reads `firstArgument` ("2" for GetResolution(2, 0)).
void ScriptResultFor(DISPID id, const std::wstring& firstArgument, const CComVariant& value);
// The member fails with the code and an error description.
void ScriptFailure(DISPID id, WORD kind, HRESULT code, const std::wstring& description);
// ControlCommand's answer for `command` with `argument` ("" for any argument,
// which an exact one overrides); unscripted commands answer the member's result (0).
void ScriptCommand(const std::wstring& command, const std::wstring& argument, LONG answer);
void ScriptAudioLevels(LONG channel0, LONG channel1);
// GetAudioLevel blocks until Release (or Reset); a call already blocked is released too.
void HangAudioLevel(bool hang);
// The number of GetAudioLevel calls so far.
int AudioLevelCalls();
// Fires an event of the last control made to its host, on the calling thread.
HRESULT FireEvent(DISPID id, const std::vector<std::wstring>& arguments);
// The last control's window (null before it is activated).
HWND ControlWindow();

}  // namespace fakeengine
