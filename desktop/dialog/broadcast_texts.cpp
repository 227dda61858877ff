/*
 * Pure conversions between codes, numbers and display texts, with no state kept between calls. A
 * failed start goes through StartFailureText, which falls back on FormatComError and its table in
 * SystemText. Bitrate texts are read by LeadingNumber and then scaled by the unit letter at their
 * end. BitrateFromText and BitrateText work in bit/s, while CheckedBitrate and both inputs of
 * ProposedBitrate are in kbit/s, so the two kinds must not be mixed.
 */
#include "dialog/broadcast_texts.h"

#include <cwchar>
#include <cwctype>

#include "winbase/hresult.h"

namespace tavoran {
namespace {

// The system's texts of the codes a start can fail with.
const wchar_t* SystemText(HRESULT code) {
  // Failure codes are negative as a signed HRESULT; the cast lets them match the unsigned
  // hexadecimal labels.
  switch (static_cast<unsigned>(code)) {
    case 0x80004001: return L"Not implemented";
    case 0x80004002: return L"No such interface supported";
    case 0x80004003: return L"Invalid pointer";
    case 0x80004004: return L"Operation aborted";
    case 0x80004005: return L"Unspecified error";
    case 0x8007000E: return L"Not enough memory resources are available to complete this operation.";
    case 0x80070005: return L"Access is denied.";
    case 0x80070057: return L"The parameter is incorrect.";
    case 0x80040240: return L"Unknown destination format (VFW_E_UNKNOWN_FILE_TYPE)";
    default: return L"Unknown error";
  }
}

constexpr LONG kLastErrorNoConnection = static_cast<LONG>(0x80040411);
constexpr LONG kLastErrorWriteFailed = 1920;

}  // namespace

std::wstring FormatComError(HRESULT code) {
  wchar_t text[512];
  std::swprintf(text, std::size(text), L"Error: %ls (0x%08x)", SystemText(code), static_cast<unsigned>(code));
  return text;
}

std::wstring StartFailureText(HRESULT code, LONG lastError) {
  // The start's own code wins over lastError: these four texts are returned whatever the engine
  // recorded, and lastError is consulted only for other codes.
  switch (static_cast<unsigned>(code)) {
    case 0x8007007B: return L"Illegal File/Destination Name";
    case 0x8004022F: return L"Illegal Filename or Stream Format";
    case 0x80020009: return L"Class not registered - probably missing component/codec.";
    case 0x80040154: return L"Missing component - class not registered, please reinstall";
    default: break;
  }
  if (lastError == kLastErrorNoConnection) {
    return L"Could not connect your broadcast to the streaming network.  Please ensure that you have an internet "
           L"connection, that your connection allows port 80 and 1935, and that your firewall allows all traffic for "
           L"the Tavoran Castwright.";
  }
  if (lastError == kLastErrorWriteFailed) {
    return L"Could not write to file (either due to missing access permission or a wrong path).";
  }
  return FormatComError(code);
}

int LeadingNumber(const std::wstring& text) {
  int value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // The test comes before the multiplication: at most 200000000 passes, so the largest result is
    // 2000000009, which still fits a 32-bit int. Further digits are dropped.
    if (value > 200000000) break;  // no bitrate or size is that long; no overflow
    value = value * 10 + (c - L'0');
  }
  return value;
}

LONG BitrateFromText(const std::wstring& text) {
  if (text.empty()) return 0;
  const LONG number = LeadingNumber(text);
  switch (std::towupper(text.back())) {
    case L'M': return number * 1000000;
    case L'K': return number * 1000;
    default: return number;
  }
}

std::wstring BitrateText(LONG bitsPerSecond) {
  // Whole division drops the remainder, so 1500000 gives "1 M" and 768000 gives "768 K".
  if (bitsPerSecond >= 1000000) return std::to_wstring(bitsPerSecond / 1000000) + L" M";
  if (bitsPerSecond >= 1000) return std::to_wstring(bitsPerSecond / 1000) + L" K";
  return std::to_wstring(bitsPerSecond);
}

int CheckedBitrate(const std::wstring& videoBitrateText) {
  const int number = LeadingNumber(videoBitrateText);
  return !videoBitrateText.empty() && videoBitrateText.back() == L'M' ? number * 1000 : number;
}

LONG ProposedBitrate(int recommended, int checked) {
  if (recommended <= checked) return 0;
  // The fraction of a kbit is cut before scaling to bit/s: 2000 recommended and 512 checked leave
  // 1488, 90 % is 1339.2, and the result is 1339000.
  return static_cast<LONG>((recommended - checked) * 0.9) * 1000;
}

std::wstring ArchivingLabel(bool archivedOnServer, bool recordedLocally) {
  if (archivedOnServer && recordedLocally) return L"To Server and My Computer";
  if (archivedOnServer) return L"To Server";
  if (recordedLocally) return L"To My Computer";
  return L"";
}

std::wstring DefaultLocalCopyPath(const std::wstring& folder, std::time_t start) {
  std::tm local{};
  localtime_r(&start, &local);
  wchar_t name[64];
  // The name stops at the minute, so two starts within the same minute get the same path.
  std::wcsftime(name, std::size(name), L"tavoran-live-%Y%m%d-%H%M.mp4", &local);
  return folder + L"/" + name;
}

}  // namespace tavoran
