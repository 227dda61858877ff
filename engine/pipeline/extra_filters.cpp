// The forced decoders of the "AddExtraFilter" key: registered by SetConfig
// (under the configuration lock, which guards the list), added by the file
// source loader on the building thread.
#include <cwctype>

#include "engine/pipeline/graph_builder.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr std::size_t kExtraFilterFields = 4;

int ExtraFilterKind(const std::wstring& text) {
  const wchar_t* names[] = {L"mp4Audio", L"mp4Video", L"mpgAudio", L"mpgVideo"};
  for (int i = 0; i < 4; ++i) {
    if (_wcsicmp(text.c_str(), names[i]) == 0) return i + 1;
  }
  return 0;
}

std::vector<std::wstring> SplitFields(const std::wstring& value) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  while (fields.size() + 1 < kExtraFilterFields) {
    const std::size_t end = value.find(L';', start);
    if (end == std::wstring::npos) break;
    fields.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(value.substr(start));
  fields.resize(kExtraFilterFields);
  return fields;
}

// The extension the routines compare: the last 4 characters in lower case,
// or the whole name when it is no longer than that.
std::wstring Extension(const std::wstring& fileName) {
  if (fileName.size() <= 4) return fileName;
  std::wstring extension = fileName.substr(fileName.size() - 4);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension;
}

}  // namespace

void CGraphBuilder::AddExtraFilter(const std::wstring& value) {
  const std::vector<std::wstring> fields = SplitFields(value);
  ExtraFilterEntry entry{ExtraFilterKind(fields[0]), GUID_NULL, fields[2], fields[3]};
  if (FAILED(CLSIDFromString(fields[1].c_str(), &entry.clsid)) || entry.clsid == GUID_NULL) return;
  COwnedLockGuard guard(m_configLock);
  m_extraFilters.push_back(std::move(entry));
}

std::vector<ExtraFilterEntry> CGraphBuilder::ExtraFilters() {
  COwnedLockGuard guard(m_configLock);
  return m_extraFilters;
}

HRESULT CGraphBuilder::AddExtraDecoder(int slot, int mp4Kind, int mpgKind) {
  const std::wstring extension = Extension(SourceFileName(slot));
  for (const ExtraFilterEntry& entry : ExtraFilters()) {
    if ((entry.kind == mp4Kind && extension == L".mp4") || (entry.kind == mpgKind && extension == L".mpg")) {
      return CreateAndAddFilter(entry.clsid, entry.module.c_str(), entry.name.c_str());
    }
  }
  return S_OK;
}

HRESULT CGraphBuilder::AddExtraAudioDecoder(int slot) { return AddExtraDecoder(slot, 1, 3); }

HRESULT CGraphBuilder::AddExtraVideoDecoder(int slot) { return AddExtraDecoder(slot, 2, 4); }

}  // namespace engine
