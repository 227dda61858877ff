/*
 * Turns a file name or file: URL into an open descriptor and serves its bytes to a parser that
 * pulls them. Load does this once: it resolves the name, opens the file, has the subtype detected,
 * and hands the descriptor to a newly made pin. Reads then go straight to that pin, where both
 * synchronous calls end in ReadAt. The filter lock guards Load and GetCurFile; reads and pin
 * enumeration rely on atomics and positional reads instead.
 */
#include "dshow/filters/async_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "com/taskmem.h"
#include "dshow/filters/file_type_detection.h"
#include "strmbase/mtype.h"
#include "winbase/error.h"
#include "winbase/text.h"

namespace {

// A file: URL that names another host.
constexpr DWORD kErrorBadNetPath = 53;

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The local path a file: URL names ("file:///p", "file://localhost/p",
// "file:/p", percent escapes decoded); empty for another host.
std::wstring PathOfFileUrl(std::wstring_view url) {
  std::wstring_view rest = url.substr(5);
  if (rest.starts_with(L"//")) {
    rest.remove_prefix(2);
    if (rest.starts_with(L"localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with(L"/")) return {};
  }
  std::string bytes;
  const std::string narrow = winbase::ToNarrow(rest);
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    // Without two hex digits after it, a percent sign is kept as it stands, so "50%" survives.
    // "%2F" gives 2 << 4 | 15 = 47, a slash. Decoding works on bytes because one character may be
    // spread over several escapes.
    if (narrow[i] == '%' && i + 2 < narrow.size() && HexValue(narrow[i + 1]) >= 0 && HexValue(narrow[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(narrow[i + 1]) << 4 | HexValue(narrow[i + 2]));
      i += 2;
    } else {
      bytes += narrow[i];
    }
  }
  return winbase::ToWide(bytes);
}

bool HasScheme(std::wstring_view name) {
  const std::size_t colon = name.find(L':');
  // A colon at index 1 counts as part of a path, so "c:/clip.avi" has no scheme, while "http:" has
  // its colon at index 4.
  if (colon == std::wstring_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (i > 0 && (c == L'+' || c == L'-' || c == L'.')))) {
      return false;
    }
  }
  return true;
}

// The error of a failed open, as Win32 names it: a missing folder is not a missing file.
HRESULT OpenFailure(const std::string& path, int error) {
  if (error == ENOENT) {
    // The parent of "/missing/a.avi" is "/missing"; that of "/a.avi" is "/", since its slash is at
    // index 0; a bare "a.avi" is looked up in the current folder.
    const std::size_t slash = path.find_last_of('/');
    struct stat folder {};
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    if (stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  return HRESULT_FROM_WIN32(winbase::Win32ErrorFromErrno(error));
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && winbase::CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

// The pin owns the descriptor from construction on and closes it when destroyed. Length and type
// are settled by then, so reading threads share no changing state but the flush flag.
class CAsyncFileOutputPin final : public CBasePin, public IAsyncReader {
 public:
  CAsyncFileOutputPin(CAsyncFileSource* filter, CCritSec* lock, int fd, LONGLONG length, const GUID& subtype)
      : CBasePin(L"Async file output", filter, lock, &constructed_, L"Output", PINDIR_OUTPUT),
        fd_(fd),
        length_(length) {
    type_.majortype = MEDIATYPE_Stream;
    type_.subtype = subtype;
    type_.formattype = GUID_NULL;
    type_.bFixedSizeSamples = TRUE;
    type_.bTemporalCompression = FALSE;
    type_.lSampleSize = 1;
  }
  ~CAsyncFileOutputPin() override { close(fd_); }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (!type) return E_POINTER;
    return type->majortype == MEDIATYPE_Stream && (type->subtype == type_.subtype || type->subtype == GUID_NULL)
               ? S_OK
               : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
  }
  const CMediaType& Type() const { return type_; }

  // IAsyncReader
  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT SyncReadAligned(IMediaSample* sample) override {
    if (!sample) return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // IAsyncReader carries byte positions in the sample's times, multiplied by UNITS. Bytes 4096
    // to 8192 arrive as 40,960,000,000 and 81,920,000,000, which gives a length of 4096 at
    // position 4096.
    if (FAILED(sample->GetTime(&start, &stop)) || stop < start) return E_INVALIDARG;
    const LONGLONG length = (stop - start) / UNITS;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || length > sample->GetSize()) return E_INVALIDARG;
    LONG done = 0;
    const HRESULT hr = ReadAt(start / UNITS, static_cast<LONG>(length), buffer, &done);
    sample->SetActualDataLength(done);
    return hr;
  }
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (length > 0 && !buffer) return E_POINTER;
    LONG done = 0;
    return ReadAt(position, length, buffer, &done);
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = length_;
    if (available) *available = length_;
    return S_OK;
  }
  HRESULT BeginFlush() override {
    // Refuses reads that start from now on. One already in ReadAt's loop runs to its end, since
    // the flag is tested only on entry.
    flushing_ = true;
    return S_OK;
  }
  HRESULT EndFlush() override {
    flushing_ = false;
    return S_OK;
  }

 private:
  static constexpr LONGLONG UNITS = 10000000;

  // S_OK when all `length` bytes were read, S_FALSE when fewer were there.
  HRESULT ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* done) {
    *done = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    if (flushing_) return VFW_E_WRONG_STATE;
    // pread may return less than asked, so the loop goes on from where it stopped. Its explicit
    // offset leaves the descriptor's file position alone, which lets several threads read at once.
    // With 300 bytes asked and 100 left, the calls give 100, then 0, and the result is S_FALSE.
    while (*done < length) {
      const ssize_t got = pread(fd_, buffer + *done, static_cast<std::size_t>(length - *done), position + *done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return HRESULT_FROM_WIN32(winbase::Win32ErrorFromErrno(errno));
      }
      if (got == 0) break;
      *done += static_cast<LONG>(got);
    }
    return *done == length ? S_OK : S_FALSE;
  }

  HRESULT constructed_ = S_OK;
  const int fd_;
  const LONGLONG length_;
  CMediaType type_;
  std::atomic<bool> flushing_{false};
};

CUnknown* CAsyncFileSource::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CAsyncFileSource(outer);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CAsyncFileSource::CAsyncFileSource(IUnknown* outer)
    : CBaseFilter(L"File Source (Async.)", outer, &filterLock_, CLSID_AsyncReader) {}

// Defined here, where CAsyncFileOutputPin is complete, because the unique_ptr member has to delete
// it.
CAsyncFileSource::~CAsyncFileSource() = default;

HRESULT CAsyncFileSource::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CAsyncFileSource::GetPinCount() { return enumeratedPin_.load() ? 1 : 0; }

CBasePin* CAsyncFileSource::GetPin(int n) { return n == 0 ? enumeratedPin_.load() : nullptr; }

HRESULT CAsyncFileSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&filterLock_);
  if (pin_) return E_UNEXPECTED;  // one file per filter
  const std::wstring_view name(fileName);
  std::wstring path(name);
  if (StartsWithNoCase(name, L"file:")) {
    path = PathOfFileUrl(name);
    if (path.empty()) return HRESULT_FROM_WIN32(kErrorBadNetPath);
  } else if (HasScheme(name)) {
    return INET_E_UNKNOWN_PROTOCOL;
  }
  const std::string narrow = winbase::ToNarrow(path);
  const int fd = open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpenFailure(narrow, errno);
  struct stat status {};
  // Opening a folder read-only succeeds, so the regular-file test is what turns it away. No pin
  // owns the descriptor yet, hence the close.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  const LONGLONG length = status.st_size;
  // A probe counts as good only when complete: a range that runs past the end of the file gives a
  // short count and so false.
  const CheckByteReader read = [fd](std::int64_t offset, int count, BYTE* bytes) {
    return pread(fd, bytes, static_cast<std::size_t>(count), offset) == count;
  };
  const GUID subtype = DetectStreamSubtype(path, length, read);
  pin_ = std::make_unique<CAsyncFileOutputPin>(this, &filterLock_, fd, length, subtype);
  // Published only once pin_ holds the finished pin, because GetPinCount and GetPin read this
  // pointer without the lock.
  enumeratedPin_.store(pin_.get());
  fileName_ = fileName;
  IncrementPinVersion();
  return S_OK;
}

HRESULT CAsyncFileSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&filterLock_);
  *fileName = nullptr;
  if (!pin_) return E_FAIL;
  // The terminator is included: a three-character name takes (3 + 1) * 4 = 16 bytes where wchar_t
  // has four. The caller frees the block with CoTaskMemFree.
  const std::size_t bytes = (fileName_.size() + 1) * sizeof(wchar_t);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, fileName_.c_str(), bytes);
  if (type) return CopyMediaType(type, &pin_->Type());
  return S_OK;
}
