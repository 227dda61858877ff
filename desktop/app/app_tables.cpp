/*
 * Builds the example destinations and the page links from build settings on first use and keeps
 * them in function statics, so the returned references and pointers stay valid until the program
 * exits.
 */
#include "app/app_tables.h"

#include <algorithm>

#include "winbase/text.h"

namespace tavoran {

const std::array<std::wstring, kExampleDestinationSlots>& ExampleDestinations() {
  static const std::array<std::wstring, kExampleDestinationSlots> destinations = [] {
    std::array<std::wstring, kExampleDestinationSlots> slots;
    const std::wstring ingest = winbase::ToWide(TAVORAN_EXAMPLE_INGEST_HOST);
    const std::wstring streaming = winbase::ToWide(TAVORAN_EXAMPLE_STREAMING_HOST);
    slots[0] = L"rtmp://" + ingest + L"/live?username=username&password=password/mp4:username";
    slots[1] = L"rtmp://127.0.0.1/live+myStream";
    slots[2] = L"rtmp://" + streaming + L"/live+myStream";
    slots[3] = L"/tmp/h264.mp4";
    // Keeps at most 127 characters, which with a terminator fill the 128 of
    // kExampleDestinationLength; empty slots stay empty.
    for (std::wstring& slot : slots) slot.resize(std::min<size_t>(slot.size(), kExampleDestinationLength - 1));
    return slots;
  }();
  return destinations;
}

const wchar_t* SupportPageUrl() {
  static const std::wstring url = winbase::ToWide(TAVORAN_SUPPORT_PAGE_URL);
  return url.c_str();
}

const wchar_t* AboutLinkUrl() {
  static const std::wstring url = winbase::ToWide(TAVORAN_ABOUT_LINK_URL);
  return url.c_str();
}

}  // namespace tavoran
