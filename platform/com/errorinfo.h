// Error info: the description of the last failure, kept per thread. A method
// that fails sets it (SetErrorInfo, or com::ReportError) and returns its
// failure; the caller may then take it (GetErrorInfo) and read its texts.
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/unknown.h"

ORVA_INTERFACE(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BF1E0") : public IUnknown {
  // The IID of the interface that defined the error.
  virtual HRESULT GetGUID(GUID* guid) = 0;
  // The texts are new BSTRs for the caller to free.
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

ORVA_INTERFACE(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BF1E0") : public IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

// Lets a caller ask whether an interface of an object sets error info.
ORVA_INTERFACE(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BF1E0") : public IUnknown {
  // S_OK when the interface sets error info, S_FALSE otherwise.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// A new, empty error info object; ask it for IErrorInfo to hand it on.
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
// Makes `errorInfo` (AddRef'd; null clears) the calling thread's error info,
// replacing the one before.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo);
// Hands the calling thread's error info to the caller and clears it: S_OK, or
// S_FALSE with a null pointer when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo);

namespace com {
// Sets the calling thread's error info (source, description, the IID of the
// interface) and returns `hr`, so that a failing member ends with
// `return com::ReportError(...)`.
HRESULT ReportError(const wchar_t* source, const wchar_t* description, REFIID iid, HRESULT hr);
// Takes the calling thread's error info and answers its description; empty
// when there is none.
std::wstring TakeErrorDescription();
}  // namespace com
