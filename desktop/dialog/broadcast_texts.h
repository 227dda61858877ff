// The broadcast road's texts and numbers that need no window: failure
// messages, bitrate texts, the bandwidth check's proposal, the archiving
// label and the default name of the local recording.
#pragma once

#include <ctime>
#include <string>

#include "winbase/types.h"

namespace tavoran {

// The system's text of `code` in "Error: %s (0x%08x)".
std::wstring FormatComError(HRESULT code);
// What the operator is told when StartBroadcast failed with `code` while the
// engine's LastError is `lastError`.
std::wstring StartFailureText(HRESULT code, LONG lastError);

// The decimal number at the start of `text` (0 when none).
int LeadingNumber(const std::wstring& text);
// A bitrate list's text in bits per second: "2 M", "1500 K", "768 k", "64000".
LONG BitrateFromText(const std::wstring& text);
// The list text of a bitrate: "%d M", "%d K" or "%d".
std::wstring BitrateText(LONG bitsPerSecond);

// The bitrate the bandwidth check starts from, in kbit/s ("512 K" 512, "2 M" 2000).
int CheckedBitrate(const std::wstring& videoBitrateText);
// The video bitrate the check proposes in bit/s: 90 % of what the link had
// left above the checked rate; 0 when it had nothing left.
LONG ProposedBitrate(int recommended, int checked);

// The archiving label: where the broadcast is kept ("" when nowhere).
std::wstring ArchivingLabel(bool archivedOnServer, bool recordedLocally);

// "<folder>/tavoran-live-%Y%m%d-%H%M.mp4" for the local time `start`.
std::wstring DefaultLocalCopyPath(const std::wstring& folder, std::time_t start);

}  // namespace tavoran
