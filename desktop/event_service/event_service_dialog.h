// What the event service client needs of the main dialog: its records, its
// window (the owner of the client's message boxes), its two source lists, the
// record that "No Video" was chosen, its event labels and its destination URL.
// The main dialog implements it; tests give a small one of their own.
#pragma once

#include <string>

#include "desktop/event_service/event_service_records.h"
#include "winbase/types.h"

namespace tavoran {

// The device lists' entries for "no source".
inline constexpr const wchar_t* kNoVideo = L"No Video";
inline constexpr const wchar_t* kNoAudio = L"No Audio";

// A drop-down list of the dialog (the video or the audio sources).
class SourceList {
 public:
  virtual ~SourceList() = default;
  // The entry's index (compared exactly), -1 when it is not there.
  virtual int Find(const std::wstring& text) const = 0;
  virtual void Append(const std::wstring& text) = 0;
  virtual void Remove(int index) = 0;
  // The selected entry's index, -1 when none.
  virtual int Selected() const = 0;
  virtual void Select(int index) = 0;
};

class EventServiceDialog {
 public:
  virtual ~EventServiceDialog() = default;
  virtual AccountInfo& Account() = 0;
  virtual EventInfo& Event() = 0;
  virtual NewEventSettings& NewEvent() = 0;
  // The RTMP destination handed to the engine.
  virtual std::wstring& DestinationUrl() = 0;
  virtual HWND Window() = 0;
  virtual SourceList& VideoSources() = 0;
  virtual SourceList& AudioSources() = 0;
  // Forgets that "No Video" was the chosen video source.
  virtual void ClearNoVideoChoice() = 0;
  // Empties the current-event and event-type labels and repaints them.
  virtual void ClearEventLabels() = 0;
};

}  // namespace tavoran
