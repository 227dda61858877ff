// Wiring the broadcast branch: tee -> [infinite tee] -> per group [resizer]
// -> encoder -> writer, or -> infinite tee -> writers. Groups whose writer
// encodes by itself get the uncompressed stream. Runs on the thread that
// builds the graph, under m_graphLock; filters are copied out of their slots
// under m_graphPointersLock and connected outside it.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

// Groups and settings are read before the lock is taken, so m_graphPointersLock is held just while
// the slots are copied. Writers and connected flags are indexed by output, encoders and resizers
// by a group's position in the map; both kinds of index run from 0 to kMaxOutputs - 1.
CGraphBuilder::WiringSnapshot CGraphBuilder::TakeWiringSnapshot() {
  WiringSnapshot snapshot;
  snapshot.groups = EncoderGroupMap();
  snapshot.streamFilesDirectly = Setting(&EngineSettings::m_streamFilesDirectly) != 0;
  std::lock_guard guard(m_graphPointersLock);
  for (int i = 0; i < kMaxOutputs; ++i) {
    snapshot.writers[i] = m_graph.m_sinkFilter[i];
    snapshot.connected[i] = m_graph.m_sinkConnected[i];
    snapshot.videoEncoders[i] = m_graph.m_pVideoEncoder[i];
    snapshot.audioEncoders[i] = m_graph.m_pAudioEncoder[i];
    snapshot.resizers[i] = m_graph.m_pOutputResizer[i];
  }
  return snapshot;
}

// One output is joined straight to the encoder; with any other number an infinite tee is set up
// and each usable writer hangs off it. An empty list takes the tee path too: the tee gets no
// writers and the result is that of the Encoder->InfiniteTee link.
HRESULT CGraphBuilder::ConnectEncoderToSinks(IBaseFilter* encoder, const std::vector<int>& outputs,
                                             const std::wstring& branchName) {
  orvaDbgLog(TRACE, 1, L"Connecting Encoder to Sink");
  const WiringSnapshot snapshot = TakeWiringSnapshot();
  const wchar_t* branch = branchName.c_str();
  if (outputs.size() == 1) {
    const int o = outputs.front();
    // With a single output there is no other writer to feed, so a bad index or an unconnected
    // writer fails the call, whereas the tee loop below skips such an output and goes on.
    if (o < 0 || o >= kMaxOutputs || !snapshot.connected[o]) return E_FAIL;
    return ConnectFilters(encoder, snapshot.writers[o], false, L"connect %s Encoder->Sink", branch);
  }
  CComPtr<IBaseFilter> tee;
  HRESULT hr = SetupInfTee(tee, branchName);
  if (FAILED(hr)) return hr;
  hr = ConnectFilters(encoder, tee, false, L"connect %s Encoder->InfiniteTee", branch);
  if (FAILED(hr)) return hr;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const int o = outputs[k];
    // For outputs {0, 2, 5} with writer 2 not connected, writers 0 and 5 are joined and described
    // as Sink[0] and Sink[2]: the number in the text is the position k in the list, not the output
    // index.
    if (o < 0 || o >= kMaxOutputs || !snapshot.connected[o]) continue;
    hr = ConnectFilters(tee, snapshot.writers[o], false, L"connect %s InfiniteTee->Sink[%i]", branch,
                        static_cast<int>(k));
    // The first failure ends the loop; writers joined before it stay connected, and the failure
    // goes back to the caller.
    if (FAILED(hr)) break;
  }
  return hr;
}

// A group without an encoder whose writers take the stream as it is: kind 3
// (and files streamed directly) feeds every active writer, kind 4 the first.
HRESULT CGraphBuilder::ConnectTeeToWriters(IBaseFilter* tee, const EncoderGroup& group, const WiringSnapshot& snapshot,
                                           const wchar_t* format) {
  const int kind = group.settings.encoderKind;
  // A group of another kind without an encoder is left unconnected, and that counts as success.
  if (!snapshot.streamFilesDirectly && kind != 3 && kind != 4) return S_OK;
  for (int o : group.outputs) {
    if (o >= kMaxOutputs || !snapshot.connected[o]) continue;
    const HRESULT hr = ConnectFilters(tee, snapshot.writers[o], false, format, o);
    if (FAILED(hr)) return hr;
    // The break comes after a successful link, so kind 4 feeds the first connected output, not
    // simply the first listed: for {1, 3} with writer 1 not connected, writer 3 gets the stream.
    // Streaming files directly overrides this and feeds them all.
    if (kind == 4 && !snapshot.streamFilesDirectly) break;
  }
  return S_OK;
}

// Resizing is optional: if the resizer cannot be set up or the tee cannot feed it, the encoder is
// joined to the tee directly and receives the unresized picture.
HRESULT CGraphBuilder::ConnectGroupVideo(IBaseFilter* videoInfTee, const EncoderGroup& group, int g,
                                         const WiringSnapshot& snapshot) {
  IBaseFilter* encoder = snapshot.videoEncoders[g];
  bool throughResizer = false;
  if (group.settings.resizeFlag == 1 &&
      SUCCEEDED(SetupResizer(group.settings.resizeWidth, group.settings.resizeHeight, g))) {
    // SetupResizer runs after the snapshot was taken, so the resizer is read from its slot and not
    // from snapshot.resizers.
    CComPtr<IBaseFilter> resizer = ResizerInSlot(g);
    if (SUCCEEDED(ConnectFilters(videoInfTee, resizer, false, L"connect InfTee->Resizer[%i]", g))) {
      // From here on the direct link is ruled out: a failure between resizer and encoder is
      // returned, because the resizer already occupies an output of the tee.
      throughResizer = true;
      const HRESULT hr = ConnectFilters(resizer, encoder, false, L"connect Resizer[%i]->VideoEncoder[%i]", g, g);
      if (FAILED(hr)) return hr;
    }
  }
  if (!throughResizer) {
    const HRESULT hr = ConnectFilters(videoInfTee, encoder, false, L"connect InfTee->VideoEncoder[%i]", g);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CGraphBuilder::ConnectVideoEncoders(IBaseFilter* videoTee, IBaseFilter* videoInfTee, IBaseFilter* converter) {
  const WiringSnapshot snapshot = TakeWiringSnapshot();
  if (!videoInfTee) return ConnectSingleVideoEncoder(videoTee, converter, snapshot);
  HRESULT hr = ConnectFilters(videoTee, videoInfTee, false, L"connect SmartTee->InfTee");
  if (FAILED(hr)) return hr;
  // g follows the map order and picks the encoder slot, so it must advance for groups without an
  // encoder as well. With three groups of which the second has none, the third still finds its
  // encoder in slot 2.
  int g = 0;
  for (const auto& [key, group] : snapshot.groups) {
    if (g >= kMaxOutputs) break;
    if (!snapshot.videoEncoders[g]) {
      hr = ConnectTeeToWriters(videoInfTee, group, snapshot, L"connect InfTee->Sink[%i]");
      if (FAILED(hr)) return hr;
    } else {
      hr = ConnectGroupVideo(videoInfTee, group, g, snapshot);
      if (FAILED(hr)) return hr;
      hr = ConnectEncoderToSinks(snapshot.videoEncoders[g], group.outputs, L"Video");
    }
    ++g;
  }
  return hr;
}

// One encoder group and no infinite tee: the branch tee feeds the group's
// encoder (through the resizer or a converter), or output 0's writer.
HRESULT CGraphBuilder::ConnectSingleVideoEncoder(IBaseFilter* videoTee, IBaseFilter* converter,
                                                 const WiringSnapshot& snapshot) {
  // Looks for the first filled encoder slot. When all are empty, g goes back to 0 so that the read
  // below stays inside the array and yields null, which selects the path to writer 0.
  int g = 0;
  while (g < kMaxOutputs && !snapshot.videoEncoders[g]) ++g;
  if (g == kMaxOutputs) g = 0;
  IBaseFilter* encoder = snapshot.videoEncoders[g];
  if (!encoder) {
    if (!snapshot.connected[0]) return S_OK;
    return ConnectFilters(videoTee, snapshot.writers[0], false, L"connect InfTee->Sink[0]");
  }
  auto group = snapshot.groups.begin();
  // The slot number is also the group's position, and the clamp keeps the iterator from passing
  // the end. An encoder in slot 2 with one group gives min(2, 1) = 1, which is end(), and the call
  // returns E_UNEXPECTED.
  std::advance(group, std::min<std::size_t>(g, snapshot.groups.size()));
  if (group == snapshot.groups.end()) return E_UNEXPECTED;
  const EncoderGroup& settings = group->second;
  // Starting from a failure lets one test below cover three cases: no resizing wanted, no resizer
  // available, or a resizer link that failed. Unlike in ConnectGroupVideo, a failed
  // Resizer->VideoEncoder link also falls back to the direct route here.
  HRESULT hr = E_FAIL;
  if (settings.settings.resizeFlag == 1 &&
      SUCCEEDED(SetupResizer(settings.settings.resizeWidth, settings.settings.resizeHeight, g))) {
    CComPtr<IBaseFilter> resizer = ResizerInSlot(g);
    const std::wstring resizerName = L"Resizer[" + std::to_wstring(g) + L"]";
    hr = ConnectFiltersWithOptionalColorspaceConverter(nullptr, videoTee, resizer, false, L"SmartTee",
                                                       resizerName.c_str());
    if (SUCCEEDED(hr)) hr = ConnectFilters(resizer, encoder, false, L"connect Resizer[%i]->VideoEncoder[%i]", g, g);
  }
  if (FAILED(hr)) {
    const std::wstring encoderName = L"VideoEncoder[" + std::to_wstring(g) + L"]";
    hr = ConnectTeeToFilter(videoTee, converter, encoder, encoderName.c_str());
  }
  if (FAILED(hr)) return hr;
  return ConnectEncoderToSinks(encoder, settings.outputs, L"Video");
}

// With an infinite tee the groups are walked as for video, slot by slot. Without one, just encoder
// slot 0 with the first group's outputs is used, or writer 0 directly when that slot is empty.
HRESULT CGraphBuilder::ConnectAudioEncoders(IBaseFilter* upstream, const std::wstring& upstreamName,
                                            IBaseFilter* audioInfTee,
                                            CComPtr<IBaseFilter> (&secondFilters)[kMaxOutputs]) {
  const WiringSnapshot snapshot = TakeWiringSnapshot();
  HRESULT hr = S_OK;
  if (audioInfTee) {
    hr = ConnectFilters(upstream, audioInfTee, false, L"AudioEncoding: connect %s->AudioInfTee", upstreamName.c_str());
    if (FAILED(hr)) return hr;
    int g = 0;
    for (const auto& [key, group] : snapshot.groups) {
      if (g >= kMaxOutputs) break;
      if (IBaseFilter* encoder = snapshot.audioEncoders[g]) {
        hr = ConnectFilters(audioInfTee, encoder, false, L"connect InfTee->AudioEncoder[%i]", g);
        if (FAILED(hr)) return hr;
        hr = ConnectEncoderToSinks(encoder, group.outputs, L"Audio");
      } else {
        hr = ConnectTeeToWriters(audioInfTee, group, snapshot, L"connect AudioInfTee->Sink[%i]");
        if (FAILED(hr)) return hr;
      }
      ++g;
    }
  } else if (IBaseFilter* encoder = snapshot.audioEncoders[0]) {
    hr = ConnectFilters(upstream, encoder, false, L"connect %s->AudioEncoder", upstreamName.c_str());
    if (FAILED(hr)) return hr;
    const std::vector<int> outputs =
        snapshot.groups.empty() ? std::vector<int>() : snapshot.groups.begin()->second.outputs;
    hr = ConnectEncoderToSinks(encoder, outputs, L"Audio");
    if (FAILED(hr)) return hr;
  } else if (snapshot.connected[0]) {
    hr = ConnectFilters(upstream, snapshot.writers[0], false, L"connect %s->Sink[0]", upstreamName.c_str());
    if (FAILED(hr)) return hr;
  }
  // The second filters sit downstream of the writers, so they are added once the writers have been
  // dealt with. An output without a second filter or without a connected writer is passed over.
  for (int i = 0; i < kMaxOutputs; ++i) {
    if (!secondFilters[i] || !snapshot.connected[i]) continue;
    hr = AddFilter(secondFilters[i], L"File Writer");
    if (FAILED(hr)) return hr;
    hr = ConnectFilters(snapshot.writers[i], secondFilters[i], false, L"connect Sink->Sink2");
    if (FAILED(hr)) return hr;
  }
  return hr;
}

}  // namespace engine
