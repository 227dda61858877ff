// Error info objects and the per-thread slot that holds the current one
// (thread_local: each thread sees only its own; no locks).
#include "com/errorinfo.h"

#include <new>
#include <string>

#include "com/comptr.h"
#include "com/cunknown.h"

namespace {

// Written through ICreateErrorInfo by the thread that makes it, before it is
// handed on; read through IErrorInfo afterwards.
class ErrorInfo final : public CUnknown, public IErrorInfo, public ICreateErrorInfo {
 public:
  ErrorInfo() : CUnknown(L"ErrorInfo", nullptr) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // Each interface base has its own vtable pointer inside the object, so every IID must be
    // answered with the pointer cast to the matching base.
    if (iid == IID_IErrorInfo) return GetInterface(static_cast<IErrorInfo*>(this), object);
    if (iid == IID_ICreateErrorInfo) return GetInterface(static_cast<ICreateErrorInfo*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyText(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyText(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return CopyText(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_POINTER;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return StoreText(source, &source_); }
  HRESULT SetDescription(LPOLESTR description) override { return StoreText(description, &description_); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return StoreText(helpFile, &helpFile_); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // An empty text still yields a valid zero-length BSTR, so null from SysAllocStringLen means that
  // memory ran out. A getter for a text that was never set therefore succeeds with an empty
  // string.
  static HRESULT CopyText(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Null is stored as empty text. The source is only read and copied, which is what lets
  // ReportError cast away const.
  static HRESULT StoreText(LPCOLESTR text, std::wstring* field) {
    *field = text ? text : L"";
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::wstring source_;
  std::wstring description_;
  std::wstring helpFile_;
  DWORD helpContext_ = 0;
};

// Owns one reference to the thread's current error info, released when the slot is replaced or the
// thread ends.
thread_local CComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = nullptr;
  auto* created = new (std::nothrow) ErrorInfo;
  if (!created) return E_OUTOFMEMORY;
  return GetInterface(static_cast<ICreateErrorInfo*>(created), reinterpret_cast<void**>(errorInfo));
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* errorInfo) {
  t_errorInfo = errorInfo;
  return S_OK;
}

// Detach moves the slot's reference to the caller and leaves the slot null, so a second call in a
// row gives S_FALSE. The argument is checked first, so a null pointer does not cost the thread its
// stored error.
HRESULT GetErrorInfo(ULONG, IErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = t_errorInfo.Detach();
  return *errorInfo ? S_OK : S_FALSE;
}

HRESULT com::ReportError(const wchar_t* source, const wchar_t* description, REFIID iid, HRESULT hr) {
  CComPtr<ICreateErrorInfo> creator;
  // Trouble while building the error info must not mask the original failure, so hr is returned on
  // this path too.
  if (FAILED(CreateErrorInfo(&creator))) return hr;
  creator->SetGUID(iid);
  creator->SetSource(const_cast<LPOLESTR>(source));
  creator->SetDescription(const_cast<LPOLESTR>(description));
  CComQIPtr<IErrorInfo> errorInfo(creator.p);
  // The slot takes its own reference; both local pointers drop theirs on return, so the object
  // lives on through the slot.
  SetErrorInfo(0, errorInfo);
  return hr;
}

std::wstring com::TakeErrorDescription() {
  CComPtr<IErrorInfo> info;
  // S_FALSE is a success code, so FAILED would let an empty slot through; only S_OK means there is
  // an object.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  if (FAILED(info->GetDescription(&description)) || !description) return {};
  std::wstring text(description, SysStringLen(description));
  SysFreeString(description);
  return text;
}
