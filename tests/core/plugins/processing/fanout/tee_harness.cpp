/*
 * Builds the media types, the frames and the graph that the tee's tests run on. ConnectSource also
 * adds the tee, which has to be in the graph before ConnectRenderer joins a renderer to it. Each
 * renderer then takes the output numbered by its place in `renderers`.
 */
#include "tee_harness.h"

#include "video/video_format.h"

namespace processingtest {

CMediaType VideoType(const GUID& subtype, int width, int height, bool topDown) {
  return video::VideoMediaType({subtype, width, height, !topDown, 333333});
}

std::vector<BYTE> TestFrame(std::size_t bytes, int number) {
  std::vector<BYTE> frame(bytes);
  for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<BYTE>(i * 7 + i / 640 + number * 13);
  return frame;
}

void TeeGraphTest::ConnectSource(const CMediaType& type, LONG bufferBytes) {
  source = std::make_unique<Held<PushSource>>(new PushSource(type, bufferBytes));
  ASSERT_SUCCEEDED(Add(source->ref, L"Source"));
  ASSERT_SUCCEEDED(Add(tee.ref, L"Tee"));
  ASSERT_SUCCEEDED(Connect((*source)->Output(), PinAt(tee.ref, 0)));
}

ProbeRenderer* TeeGraphTest::ConnectRenderer(const ProbeOptions& options) {
  renderers.emplace_back(new ProbeRenderer(options));
  ProbeRenderer* renderer = renderers.back().object;
  const std::wstring name = L"Renderer " + std::to_wstring(renderers.size());
  EXPECT_SUCCEEDED(Add(renderers.back().ref, name.c_str()));
  // The new renderer is already counted, so the first one takes TeeOutput(0), which is pin 1,
  // behind the input.
  EXPECT_SUCCEEDED(Connect(TeeOutput(static_cast<int>(renderers.size()) - 1), renderer->Input()));
  return renderer;
}

}  // namespace processingtest
