// Drives a property page headless: registers the pages' classes, opens the
// property frame over one object and runs a script inside the frame's modal
// loop with the frame and the page's window; the script ends the frame with
// Ok() or Cancel(). Also a recording object: ICodecAPI values by GUID (with
// every SetValue kept with its VARIANT type), IFileSinkFilter, ISinkMode and
// IMP4MuxInternal, refusing the properties a test names.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/classfactory.h"
#include "com/codecapi.h"
#include "com/comptr.h"
#include "core/plugins/isowriter/filter/mp4_interfaces.h"
#include "strmbase/stream_interfaces.h"
#include "ui/controls.h"
#include "winbase/text.h"
#include "writer/interfaces.h"

namespace pages_test {

// COM for the test's thread and a clean headless front end.
class PageTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A new object of a class (a filter of a static library), as its IUnknown.
CComPtr<IUnknown> MakeObject(com::NewObjectFunction create);

struct PageWindows {
  HWND frame;
  HWND page;
};
using PageScript = std::function<void(const PageWindows&)>;

// Opens the frame of the page class over `object` (the class is built in
// while the frame is open); the script runs once the page is active (none:
// the headless policy presses OK). The frame's result.
HRESULT ShowPage(IUnknown* object, const com::ClassEntry& page, const PageScript& script = {});
void Ok(const PageWindows& windows);
void Cancel(const PageWindows& windows);
void PressApply(const PageWindows& windows);
bool ApplyEnabled(const PageWindows& windows);

std::wstring Text(HWND page, int id);
bool Checked(HWND page, int id);
int Selection(HWND page, int id);
std::vector<std::wstring> ListEntries(HWND page, int id);

struct SetCall {
  GUID id;
  VARTYPE type;
  LONGLONG number;
  std::wstring text;
};

// Threads: a page's own thread may read values while the test changes them;
// lock_ guards the values and the calls.
class RecordingObject final : public ICodecAPI, public IFileSinkFilter, public ISinkMode, public IMP4MuxInternal {
 public:
  std::map<GUID, CComVariant> values;
  std::vector<SetCall> sets;
  std::set<GUID> refused;  // SetValue answers E_FAIL and changes nothing
  std::wstring fileName;
  BOOL live = FALSE;
  bool broadcast = false;
  mutable std::mutex lock_;

  IUnknown* Unknown() { return static_cast<ICodecAPI*>(this); }
  void SetNumber(const GUID& id, VARTYPE type, LONGLONG value);
  void SetText(const GUID& id, const std::wstring& text);
  // The last SetValue of the property (null when none).
  const SetCall* LastSet(const GUID& id) const;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT IsSupported(const GUID* api) override;
  HRESULT IsModifiable(const GUID* api) override { return IsSupported(api); }
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override;
  HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) override;

  HRESULT SetLiveMode(BOOL on) override;
  HRESULT SetAudioDelay(LONG) override { return S_OK; }
  HRESULT GetLiveMode(BOOL* on) override;
  HRESULT GetAudioDelay(LONG* milliseconds) override;

  HRESULT IsBroadcastWriter() override { return broadcast ? S_OK : S_FALSE; }
};

}  // namespace pages_test
