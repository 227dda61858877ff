// The base video filter: the output types it proposes (count, size rules,
// alignment, IMX, aspect), its type checks, buffer sizing, renegotiation of
// the output (taken, refused, a video renderer downstream), a new input
// format on the running connection, and the version property.
#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "strmbase/allocator.h"
#include "strmbase/evcode.h"
#include "support/video_test_filters.h"
#include "test_video_filter.h"

namespace videotest {
namespace {

// Builds small filter graphs around the video filter under test and reads back what it proposes,
// accepts and renegotiates. ConnectInput makes the input half, and OutputChain adds a sink behind
// it for the tests that change the output size. The filter is asked for output types once its
// input is connected, since the list depends on the input format. Connected pairs each owning
// reference with a raw pointer to the same object: the reference keeps it alive, the raw pointer
// reaches the methods that IBaseFilter lacks.
struct Connected {
  CComPtr<IBaseFilter> sourceRef;
  CComPtr<IBaseFilter> filterRef;
  FrameSource* source;
  TestVideoFilter* filter;
};

// The filter with its input connected to a source of `type`.
Connected ConnectInput(VideoGraph& graph, const CMediaType& type) {
  Connected c;
  c.source = new FrameSource(type, {});
  // The reference is taken before the graph sees the object, so the raw pointer stays valid for as
  // long as the returned struct or a copy of it lives.
  c.sourceRef = c.source;
  c.filter = new TestVideoFilter();
  c.filterRef = c.filter;
  EXPECT_EQ(graph.Add(c.sourceRef, L"source"), S_OK);
  EXPECT_EQ(graph.Add(c.filterRef, L"filter"), S_OK);
  EXPECT_EQ(graph.Connect(c.source->Output(), c.filter->Input(), &type), S_OK);
  return c;
}

// Walks the indexes from 0 and asks once more at the index that ended the loop, so a list cut
// short by an error fails the test instead of passing as a smaller count.
int CountProposals(TestVideoFilter* filter) {
  int count = 0;
  CMediaType type;
  while (filter->GetMediaType(count, &type) == S_OK) ++count;
  EXPECT_EQ(filter->GetMediaType(count, &type), VFW_S_NO_MORE_ITEMS);
  return count;
}

// Returns a copy, so the header outlives a temporary type such as the one built from an announced
// sample type.
BITMAPINFOHEADER Bitmap(const CMediaType& type) {
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&type, &bitmap);
  return bitmap;
}

TEST(BaseVideoFilterTest, VideoInfoInputsGetThirtyProposalsAndVideoInfo2InputsFifteen) {
  VideoGraph graph;
  Connected vi = ConnectInput(graph, VideoType(MEDIASUBTYPE_I420, 64, 48));
  // For a VideoInfo input the fifteen layouts come in pairs: even indexes carry VideoInfo2, odd
  // ones VideoInfo. Index 3 is therefore the VideoInfo half of the second pair, which other tests
  // rely on.
  EXPECT_EQ(CountProposals(vi.filter), 30);
  CMediaType type;
  ASSERT_EQ(vi.filter->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo2);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_YV12);
  ASSERT_EQ(vi.filter->GetMediaType(1, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(Bitmap(type).biPlanes, 3);
  EXPECT_EQ(vi.filter->GetMediaType(-1, &type), E_INVALIDARG);
  ASSERT_EQ(vi.filter->GetMediaType(23, &type), S_OK);  // RGB32 with its colour masks
  // 88 bytes of VIDEOINFOHEADER plus three 4-byte masks make 100.
  EXPECT_EQ(type.cbFormat, 100u);

  VideoGraph graph2;
  Connected vi2 = ConnectInput(graph2, VideoType(MEDIASUBTYPE_I420, 64, 48, true));
  EXPECT_EQ(CountProposals(vi2.filter), 15);
  // 14 is the last of the fifteen indexes; with a VideoInfo2 input the list has no VideoInfo
  // halves, so an index means a different layout here than above.
  ASSERT_EQ(vi2.filter->GetMediaType(14, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo2);
}

TEST(BaseVideoFilterTest, ProposedSizesFollowTheSizeRules) {
  struct Case {
    GUID subtype;
    int width;
    int height;
    int align;
    int expectedWidth;
    int expectedHeight;
    DWORD expectedImage;
  };
  // 1088 coded rows are proposed as 1080. A width of 1366 aligned to 16 rounds down: 85 whole
  // units give 1360, while 768 already fits. IMX shows 576 rows, yet its image size still counts
  // all 608, so 656640 bytes and not 622080.
  const Case cases[] = {
      {MEDIASUBTYPE_I420, 1920, 1088, 1, 1920, 1080, 1920 * 1080 * 3 / 2},
      {MEDIASUBTYPE_I420, 1366, 768, 16, 1360, 768, 1360 * 768 * 3 / 2},
      {MEDIASUBTYPE_IMX, 720, 608, 1, 720, 576, 720 * 608 * 3 / 2},
  };
  for (const Case& c : cases) {
    VideoGraph graph;
    const CMediaType input = VideoType(c.subtype, c.width, c.height);
    FrameSource* source = new FrameSource(input, {});
    CComPtr<IBaseFilter> sourceRef(source);
    auto* filter = new TestVideoFilter();
    CComPtr<IBaseFilter> filterRef(filter);
    graph.Add(sourceRef, L"source");
    graph.Add(filterRef, L"filter");
    ASSERT_EQ(graph.Connect(source->Output(), filter->Input(), &input), S_OK);
    // Set after the input connection and before the proposal is read: the alignment has to act on
    // a filter that is already connected.
    filter->SetOutputAlignment(c.align, c.align);
    CMediaType type;
    ASSERT_EQ(filter->GetMediaType(3, &type), S_OK);  // I420 as VideoInfo
    EXPECT_EQ(Bitmap(type).biWidth, c.expectedWidth) << c.width;
    EXPECT_EQ(Bitmap(type).biHeight, c.expectedHeight) << c.width;
    EXPECT_EQ(Bitmap(type).biSizeImage, c.expectedImage) << c.width;
  }
}

TEST(BaseVideoFilterTest, ThePelsPerMetrePairReadsBackAsTheReducedAspect) {
  VideoGraph graph;
  Connected c = ConnectInput(graph, VideoType(MEDIASUBTYPE_I420, 1920, 1080));
  // VIDEOINFOHEADER has no aspect fields, so the forced 16:9 can travel only in the pels-per-metre
  // pair, which GetVideoDimensions turns back into a ratio.
  c.filter->SetAspectMode(CBaseVideoFilter::kAspect16x9);
  CMediaType type;
  ASSERT_EQ(c.filter->GetMediaType(3, &type), S_OK);
  int width, height, x, y;
  ASSERT_TRUE(GetVideoDimensions(&type, &width, &height, &x, &y));
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 9);

  // Written unreduced (1920:1080 per pixel pair): width x Y alone would pass 2^31.
  VIDEOINFOHEADER* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  // Both values are 2073600, which means square pixels, so the picture's own 1920:1080 divided by
  // 120 must give 16:9. The product 1920 x 2073600 is 3981312000, too large for a signed 32-bit
  // integer.
  info->bmiHeader.biXPelsPerMeter = 1920 * 1080;
  info->bmiHeader.biYPelsPerMeter = 1080 * 1920;
  ASSERT_TRUE(GetVideoDimensions(&type, &width, &height, &x, &y));
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 9);
}

TEST(BaseVideoFilterTest, MpegSequenceHeadersGiveSizeAndDisplayAspect) {
  // Codes 0 and 7 are expected to read as 16:9 just like code 3; of the four codes tried, 2 alone
  // gives 4:3.
  for (const auto& [code, x, y] : {std::tuple{3, 16, 9}, {0, 16, 9}, {7, 16, 9}, {2, 4, 3}}) {
    // The block with its 8-byte sequence header (the structure holds the first 4 bytes of it).
    std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) + 4);
    // The aspect code fills the upper four bits of the last byte: code 2 gives 0x23, code 7 gives
    // 0x73.
    const BYTE header[8] = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x38, static_cast<BYTE>(code << 4 | 3)};  // 1920x1080
    // Copied by offset into the raw block, because the eight bytes run past the member's declared
    // four.
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header, sizeof header);
    const DWORD headerBytes = sizeof header;
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), &headerBytes, sizeof headerBytes);
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetFormatType(&FORMAT_MPEG2Video);
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    int width, height, ax, ay;
    ASSERT_TRUE(GetVideoDimensions(&type, &width, &height, &ax, &ay));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(ax, x) << code;
    EXPECT_EQ(ay, y) << code;
  }
}

TEST(BaseVideoFilterTest, DefaultChecksFollowTheSubtypeTables) {
  TestVideoFilter* filter = new TestVideoFilter();
  CComPtr<IBaseFilter> ref(filter);
  const auto checkInput = [&](const CMediaType& type) { return filter->CheckInputType(&type); };
  EXPECT_EQ(checkInput(VideoType(MEDIASUBTYPE_YUY2, 16, 16)), S_OK);
  // The negative height marks a top-down picture, which the default check refuses for RGB32.
  EXPECT_EQ(checkInput(VideoType(MEDIASUBTYPE_RGB32, 16, -16)), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(checkInput(VideoType(MEDIASUBTYPE_NV12, 16, 16)), VFW_E_TYPE_NOT_ACCEPTED);
  struct Case {
    GUID in;
    GUID out;
    HRESULT expected;
  };
  // CheckTransform is called with no pin connected, so the answer rests on the two types alone. It
  // depends on the exact pair: UYVY may become NV12, but YUY2 may not become YV12, and RGB24 goes
  // to another RGB layout but not to YUY2.
  for (const Case& c : {Case{MEDIASUBTYPE_I420, MEDIASUBTYPE_UYVY, S_OK},
                        Case{MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, VFW_E_TYPE_NOT_ACCEPTED},
                        Case{MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, S_OK},
                        Case{MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, VFW_E_TYPE_NOT_ACCEPTED},
                        Case{MEDIASUBTYPE_UYVY, MEDIASUBTYPE_NV12, S_OK}}) {
    const CMediaType in = VideoType(c.in, 16, 16);
    const CMediaType out = VideoType(c.out, 16, 16);
    EXPECT_EQ(filter->CheckTransform(&in, &out), c.expected);
  }
}

TEST(BaseVideoFilterTest, AlignmentIsLimitedAndTheVersionIsAProperty) {
  TestVideoFilter* filter = new TestVideoFilter();
  CComPtr<IBaseFilter> ref(filter);
  // Each axis is limited by itself: 0 is raised to 1 and 40 is lowered to 16.
  filter->SetOutputAlignment(0, 40);
  EXPECT_EQ(filter->GetOutputAlignmentX(), 1);
  EXPECT_EQ(filter->GetOutputAlignmentY(), 16);
  CComPtr<ICodecProp> properties;
  ASSERT_EQ(ref->QueryInterface(IID_ICodecProp, reinterpret_cast<void**>(&properties)), S_OK);
  int version = 0;
  EXPECT_EQ(properties->GetProp(CODECPROP_VERSION, &version), S_OK);
  EXPECT_EQ(version, 2560);
  EXPECT_EQ(properties->GetProp(CODECPROP_VERSION, nullptr), E_POINTER);
  EXPECT_EQ(properties->GetProp(GUID_NULL, &version), E_FAIL);
  // Starting at 7 proves that GetStatisticsMode writes both values. The zeros expected below also
  // show that the two refused calls left the mode as it was.
  int on = 7, interval = 7;
  EXPECT_EQ(filter->SetStatisticsMode(2, 1), E_INVALIDARG);
  EXPECT_EQ(filter->SetStatisticsMode(1, -1), E_INVALIDARG);
  ASSERT_EQ(filter->GetStatisticsMode(&on, &interval), S_OK);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(interval, 0);
}

// An allocator that grants at most two buffers.
class TwoBufferAllocator : public CMemAllocator {
 public:
  TwoBufferAllocator(HRESULT* hr) : CMemAllocator(L"two buffers", nullptr, hr) {}
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    // Refuses the whole request instead of granting a smaller count, so the caller has to come
    // back and ask for fewer.
    if (request->cBuffers > 2) return E_FAIL;
    return CMemAllocator::SetProperties(request, actual);
  }
};

TEST(BaseVideoFilterTest, BufferSizingSettlesForFewerBuffers) {
  VideoGraph graph;
  Connected c = ConnectInput(graph, VideoType(MEDIASUBTYPE_I420, 64, 48));
  HRESULT hr = S_OK;
  auto* allocator = new TwoBufferAllocator(&hr);
  // Takes ownership of the new allocator; the raw pointer is kept for the calls below.
  CComPtr<IMemAllocator> ref(allocator);
  // The zeroed request leaves both the buffer count and the size for the filter to choose.
  ALLOCATOR_PROPERTIES request{};
  EXPECT_EQ(c.filter->DecideBufferSize(allocator, &request), S_OK);
  ALLOCATOR_PROPERTIES granted{};
  allocator->GetProperties(&granted);
  EXPECT_EQ(granted.cBuffers, 2);
  EXPECT_EQ(granted.cbBuffer, 0x400000);  // no output type yet: 4 MiB
}

// Source, filter and sink connected as one running chain. The graph is declared first and so
// destroyed last, after the filter references have been released.
struct OutputChain {
  VideoGraph graph;
  Connected c;
  SampleSink* sink;
  CComPtr<IBaseFilter> sinkRef;
  std::vector<LONG> events;

  // The class id is what the sink reports as its own, which lets a test pass it off as a video
  // renderer.
  explicit OutputChain(REFCLSID sinkClass = CLSID_SampleSink) {
    const CMediaType input = VideoType(MEDIASUBTYPE_I420, 64, 48);
    c = ConnectInput(graph, input);
    sink = new SampleSink({}, sinkClass);
    sinkRef = sink;
    graph.Add(sinkRef, L"sink");
    CMediaType output;
    // Connecting with a fixed proposal gives every chain the same 64 x 48 starting type, whatever
    // the pins would have agreed on.
    c.filter->GetMediaType(3, &output);  // I420, VideoInfo
    EXPECT_EQ(graph.Connect(c.filter->Output(), sink->Input(), &output), S_OK);
  }
  // Renegotiation happens while streaming: the output's buffers are committed.
  void Pause() {
    CComPtr<IMediaControl> control;
    graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    EXPECT_TRUE(SUCCEEDED(control->Pause()));
  }
  // Stops the graph before any member is destroyed, also for a chain that was never paused.
  ~OutputChain() {
    CComPtr<IMediaControl> control;
    graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Stop();
  }
};

TEST(BaseVideoFilterTest, ANewPictureSizeRenegotiatesTheOutput) {
  OutputChain chain;
  chain.Pause();
  TestVideoFilter* filter = chain.c.filter;
  // The size already in use answers S_FALSE: nothing had to be renegotiated.
  EXPECT_EQ(filter->ReconnectOutput(64, 48), S_FALSE);
  ASSERT_EQ(filter->ReconnectOutput(32, 24), S_OK);
  EXPECT_EQ(Bitmap(filter->OutputType()).biWidth, 32);
  // I420 takes 12 bits per pixel, so 32 x 24 needs 1152 bytes.
  EXPECT_EQ(Bitmap(filter->OutputType()).biSizeImage, 32u * 24 * 12 / 8);
  // Read from the sink's pin, to show that the change reached both ends of the connection.
  EXPECT_EQ(Bitmap(chain.sink->ConnectionType()).biHeight, 24);
  EXPECT_EQ(filter->CurrentPicture().width, 32);
}

TEST(BaseVideoFilterTest, ARefusedRenegotiationKeepsTheOutputTypeAndThePictureSize) {
  OutputChain chain;
  chain.Pause();
  // Switched off only after the chain is connected, so the refusal hits the new size and not the
  // first type.
  chain.sink->TakeNewTypes(false);
  TestVideoFilter* filter = chain.c.filter;
  ASSERT_EQ(filter->ReconnectOutput(32, 24), E_FAIL);
  EXPECT_EQ(Bitmap(filter->OutputType()).biWidth, 64);
  EXPECT_EQ(filter->CurrentPicture().width, 64);
  // S_FALSE again shows that the filter still compares against 64 x 48 and did not remember the
  // refused size.
  EXPECT_EQ(filter->ReconnectOutput(64, 48), S_FALSE);
}

TEST(BaseVideoFilterTest, AVideoRendererDownstreamFailsEverySizeChange) {
  OutputChain chain(CLSID_VideoRenderer);
  // The sink has not been told to refuse new types, so the failure comes from its class id.
  EXPECT_EQ(chain.c.filter->ReconnectOutput(32, 24), E_FAIL);
  CComPtr<IMediaEvent> events;
  chain.graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The graph must also be told of the failure: the abort has to be the first event in the queue,
  // within 1000 ms.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 1000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  events->FreeEventParams(code, p1, p2);
}

TEST(BaseVideoFilterTest, ANewInputFormatOnTheConnectionReachesTheNextBuffer) {
  VideoGraph graph;
  Connected c = ConnectInput(graph, VideoType(MEDIASUBTYPE_I420, 64, 48));
  CComPtr<IMemInputPin> input;
  c.filter->Input()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
  // One buffer of 4608 bytes, the size of the 64 x 48 picture. With a single buffer, each
  // GetBuffer below needs the previous sample released first.
  ALLOCATOR_PROPERTIES request{1, 64 * 48 * 3 / 2, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);

  const CMediaType larger = VideoType(MEDIASUBTYPE_I420, 128, 96);
  // Called on a pin that is already connected and whose allocator is committed, as when a source
  // changes format in mid-stream.
  ASSERT_EQ(c.filter->Input()->ReceiveConnection(c.source->Output(), &larger), S_OK);
  EXPECT_EQ(c.filter->InputFormatSize().width, 128);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // 18432 bytes, four times the size requested above: the buffer has grown without a new
  // SetProperties call from the test.
  EXPECT_EQ(sample->GetSize(), 128 * 96 * 3 / 2);
  AM_MEDIA_TYPE* announced = nullptr;
  ASSERT_EQ(sample->GetMediaType(&announced), S_OK);
  EXPECT_EQ(Bitmap(CMediaType(*announced)).biWidth, 128);
  // GetMediaType hands the caller its own allocated copy, which has to be freed here.
  DeleteMediaType(announced);
  sample->Release();
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetMediaType(&announced), S_FALSE);  // announced once
  sample->Release();
  allocator->Decommit();

  const CMediaType refused = VideoType(MEDIASUBTYPE_NV12, 128, 96);
  // A refused format is reported to the caller even though the connection already exists.
  EXPECT_EQ(c.filter->Input()->ReceiveConnection(c.source->Output(), &refused), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(VideoMediaTypesTest, KnownLayoutsGetTheirBlockSizeAndColourMasks) {
  CMediaType type = VideoType(MEDIASUBTYPE_RGB565, 16, 16);
  reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biCompression = BI_BITFIELDS;
  NormalizeVideoMediaType(&type);
  // The 88-byte header grows by the three masks to 100 bytes; they follow it directly, red first
  // and blue last.
  ASSERT_EQ(type.cbFormat, 100u);
  DWORD masks[3];
  std::memcpy(masks, type.pbFormat + sizeof(VIDEOINFOHEADER), sizeof masks);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[2], 0x1Fu);
  CMediaType uyvy = VideoType(MEDIASUBTYPE_UYVY, 16, 16, true);
  NormalizeVideoMediaType(&uyvy);
  // UYVY needs no masks, so its block keeps the plain header size.
  EXPECT_EQ(uyvy.cbFormat, sizeof(VIDEOINFOHEADER2));
}

}  // namespace
}  // namespace videotest
