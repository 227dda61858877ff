/*
 * Runs a source filter whose output pins produce samples on worker threads. Streams enter and
 * leave the filter's list in their constructors and destructors, and the list order gives their
 * ids. Active and Inactive drive a worker by commands: ThreadProc accepts init first, then run or
 * pause leads into DoBufferProcessingLoop, which delivers until a command arrives or the stream
 * ends. The sender waits for a reply, so each command path must give one.
 */
#include "strmbase/source.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "com/taskmem.h"
#include "strmbase/evcode.h"
#include "winbase/thread.h"

CSource::CSource(const wchar_t* name, IUnknown* outer, CLSID clsid, HRESULT*) : CSource(name, outer, clsid) {}

CSource::CSource(const wchar_t* name, IUnknown* outer, CLSID clsid) : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

// The loop ends only because ~CSourceStream calls RemovePin, which shrinks the list on each pass.
CSource::~CSource() {
  // Each stream removes itself from the list as it goes.
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* stream) {
  CAutoLock lock(&m_cStateLock);
  m_paStreams.push_back(stream);
  IncrementPinVersion();
  return S_OK;
}

// Later pins move down, so removing pin "1" of two turns "2" into "1". A stream not in the list
// gives S_FALSE.
HRESULT CSource::RemovePin(CSourceStream* stream) {
  CAutoLock lock(&m_cStateLock);
  const auto it = std::find(m_paStreams.begin(), m_paStreams.end(), stream);
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return VFW_E_NOT_FOUND;
  wchar_t* end = nullptr;
  const long number = std::wcstol(id, &end, 10);
  // The whole string must be a number in range: with two pins "2" gives index 1, while "", "2x",
  // "0" and "3" are not found.
  if (end == id || *end != L'\0' || number < 1 || number > GetPinCount()) return VFW_E_NOT_FOUND;
  CBasePin* found = GetPin(static_cast<int>(number - 1));
  // The count and the pin are read under separate locks, so the pin may have gone in between.
  if (!found) return VFW_E_NOT_FOUND;
  *pin = found;
  found->AddRef();
  return S_OK;
}

int CSource::FindPinNumber(IPin* pin) {
  CAutoLock lock(&m_cStateLock);
  for (std::size_t i = 0; i < m_paStreams.size(); ++i) {
    // The cast matters: IPin is not the first base of CSourceStream, so the addresses are compared
    // as IPin pointers.
    if (static_cast<IPin*>(m_paStreams[i]) == pin) return static_cast<int>(i);
  }
  return -1;
}

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter, LPCWSTR name)
    : CAMThread(result), CBaseOutputPin(objectName, filter, filter->pStateLock(), result, name), m_pFilter(filter) {
  const HRESULT hr = m_pFilter->AddPin(this);
  if (result) *result = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

HRESULT CSourceStream::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  const int number = m_pFilter->FindPinNumber(this) + 1;
  // FindPinNumber gives -1 for a pin not in the list, which becomes 0 here.
  if (number < 1) return VFW_E_NOT_FOUND;
  const std::wstring text = std::to_wstring(number);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::wmemcpy(*id, text.c_str(), text.size() + 1);
  return S_OK;
}

// The base class goes first so that buffers are ready before the worker asks for one. Init returns
// the result of OnThreadCreate, and Pause already starts delivery, before the filter runs.
HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  // Unconnected pins of a source stay idle.
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: it releases a worker waiting for a buffer.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  // Stop must precede Exit: the delivery loop ends on CMD_STOP but answers CMD_EXIT with
  // E_UNEXPECTED and carries on.
  if (ThreadExists()) {
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return S_OK;
}

BOOL CSourceStream::CheckRequest(Command* command) {
  DWORD parameter = 0;
  if (!CAMThread::CheckRequest(&parameter)) return FALSE;
  if (command) *command = static_cast<Command>(parameter);
  return TRUE;
}

DWORD CSourceStream::ThreadProc() {
  while (GetRequest() != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // Clean-up runs before the reply, so it is finished when Init returns the failure.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  Command command;
  do {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // The reply comes before the loop, or the sender would wait for as long as samples are
        // delivered.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (command != CMD_EXIT);
  return FAILED(OnThreadDestroy()) ? 1 : 0;
}

// Returns S_FALSE when stopped by a command and S_OK when the stream ended or downstream refused a
// sample. After either, the worker waits in ThreadProc, so a later stop is still answered.
HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: a stop command is on its way.
        Sleep(1);
        // Going round again checks for the command before asking for another buffer.
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // The downstream filter wants no more (S_FALSE) or failed.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        // The event carries the failure code from FillBuffer; end of stream has already gone
        // downstream.
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Every command gets a reply; a stop is answered by ThreadProc.
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType offered;
  GetMediaType(&offered);
  return offered == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  // A success code, so enumeration ends after the one type without an error.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(type);
}

// A derived stream overrides this or the overload with a position to offer a type.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }
