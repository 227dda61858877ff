// Stand-ins for the engine steps the sources, outputs and graphs branches
// build. Each records E_NOTIMPL as the last error, so a host (and the
// end-to-end test) can tell a missing step from a real failure.
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {
// Paired with E_NOTIMPL in SetLastError; the unnamed namespace keeps the constant private to this
// source file.
constexpr const wchar_t* kPendingText = L"not built yet";
}  // namespace

// Stores E_NOTIMPL and the text before returning -1, so a caller that sees -1 can read the reason
// from the last error. Both arguments are ignored.
int CGraphBuilder::SetUrl(const std::wstring&, int) {
  SetLastError(E_NOTIMPL, kPendingText);
  return -1;
}
// These setters and getters answer -1 for any output index and leave the last error as it was. A
// real body has to replace its stub, since two definitions of one member break the link.
int CGraphBuilder::SetVideoBitrate(int, int) { return -1; }
int CGraphBuilder::SetAudioBitrate(int, int) { return -1; }
int CGraphBuilder::GetVideoBitrate(int) { return -1; }
int CGraphBuilder::GetAudioBitrate(int) { return -1; }
int CGraphBuilder::SetVideoResizeWidth(int, int) { return -1; }
int CGraphBuilder::SetVideoResizeHeight(int, int) { return -1; }
int CGraphBuilder::GetVideoResizeWidth(int) { return -1; }
int CGraphBuilder::GetVideoResizeHeight(int) { return -1; }
HRESULT CGraphBuilder::SendMetadata(const std::wstring&, const std::wstring&, const std::wstring&, int) {
  return E_NOTIMPL;
}
HRESULT CGraphBuilder::SendRTMPCommand(const std::wstring&, const std::wstring&, const VARIANT*) { return E_NOTIMPL; }
void CGraphBuilder::QueryCap(int, int) {}
int CGraphBuilder::CollectResolutions(int) { return -1; }
int CGraphBuilder::CollectColorSpaces(int, int, int) { return -1; }
int CGraphBuilder::CollectFrameRates(int, int, const std::wstring&, int) { return -1; }
HRESULT CGraphBuilder::CheckVideoFormat() { return E_NOTIMPL; }
// The false result leaves the reference parameters unwritten, so a caller must test it before
// reading them.
bool CGraphBuilder::GetResolution(int, int, int&, int&) { return false; }
bool CGraphBuilder::GetColorSpaceName(int, int, std::wstring&) { return false; }
bool CGraphBuilder::GetFrameRate(int, int, double&) { return false; }
HRESULT CGraphBuilder::SetAudioVolume(int) { return E_NOTIMPL; }
int CGraphBuilder::GetAudioVolume() { return -1; }
HRESULT CGraphBuilder::SetAudioPreviewVolume(int) { return E_NOTIMPL; }
int CGraphBuilder::GetAudioPreviewVolume() { return -1; }
// Buffer, width and height keep whatever the caller put in them.
HRESULT CGraphBuilder::GetPreviewFrame(std::vector<BYTE>&, int&, int&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::SaveSnapshot(const std::wstring&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::GetSnapshotBase64(std::wstring&) { return E_NOTIMPL; }

}  // namespace engine
