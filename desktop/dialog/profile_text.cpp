#include "dialog/profile_text.h"

namespace tavoran {

// An address ends where its element text or attribute value does.
std::wstring WithoutUrlQueries(std::wstring xml) {
  for (size_t scheme = xml.find(L"://"); scheme != std::wstring::npos; scheme = xml.find(L"://", scheme + 3)) {
    const size_t end = std::min(xml.find_first_of(L"<\"' \t\r\n", scheme), xml.size());
    const size_t query = xml.find(L'?', scheme);
    if (query < end) xml.erase(query, end - query);
  }
  return xml;
}

}  // namespace tavoran
