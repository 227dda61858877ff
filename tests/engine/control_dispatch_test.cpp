// The control's dispatch interface: every member answers by name with its
// DISPID, and the members' own rules (destination texts, outputs, stored
// settings, error info).
#include "control_fixture.h"

namespace enginetest {
namespace {

// Arguments of a row: i I4, d R8, s BSTR, v VARIANT, c a CHAR buffer by reference, l a LONG by reference.
struct Row {
  // A property that can be both read and written has two rows with the same id, told apart by
  // kind.
  DISPID id;
  const wchar_t* name;
  WORD kind;
  // One letter per argument in declaration order, empty when there are none. For a property put
  // the single letter is the new value.
  const char* arguments;
};

constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;

// The interface as hosts know it.
const Row kRows[] = {
    {1, L"InitEncoder", M, ""},
    {2, L"EnablePreview", G, ""},
    {2, L"EnablePreview", P, "i"},
    {3, L"DestinationURL", G, ""},
    {3, L"DestinationURL", P, "s"},
    {4, L"VideoSource", G, ""},
    {4, L"VideoSource", P, "i"},
    {5, L"AudioSource", G, ""},
    {5, L"AudioSource", P, "i"},
    {6, L"VideoFormat", G, ""},
    {6, L"VideoFormat", P, "s"},
    {7, L"AudioFormat", G, ""},
    {7, L"AudioFormat", P, "s"},
    {8, L"VideoBitrate", G, ""},
    {8, L"VideoBitrate", P, "i"},
    {9, L"AudioBitrate", G, ""},
    {9, L"AudioBitrate", P, "i"},
    {10, L"VideoWidth", G, ""},
    {10, L"VideoWidth", P, "i"},
    {11, L"VideoHeight", G, ""},
    {11, L"VideoHeight", P, "i"},
    {12, L"VideoFrameRate", G, ""},
    {12, L"VideoFrameRate", P, "d"},
    {13, L"NumberOfVideoSources", G, ""},
    {14, L"NumberOfAudioSources", G, ""},
    {15, L"StartPreview", M, ""},
    {16, L"StartBroadcast", M, ""},
    {17, L"StopPreview", M, ""},
    {18, L"StopBroadcast", M, ""},
    {19, L"GetVideoSource", M, "i"},
    {20, L"GetAudioSource", M, "i"},
    {21, L"PluginVersion", G, ""},
    {22, L"CheckVideoFormat", M, ""},
    {23, L"OutputFormat", G, ""},
    {23, L"OutputFormat", P, "i"},
    {24, L"VideoSource2", G, ""},
    {24, L"VideoSource2", P, "i"},
    {25, L"VideoEffect", G, ""},
    {25, L"VideoEffect", P, "i"},
    {26, L"CaptureWidth", G, ""},
    {26, L"CaptureWidth", P, "i"},
    {27, L"CaptureHeight", G, ""},
    {27, L"CaptureHeight", P, "i"},
    {28, L"RegionLeft", G, ""},
    {28, L"RegionLeft", P, "i"},
    {29, L"RegionTop", G, ""},
    {29, L"RegionTop", P, "i"},
    {30, L"RegionRight", G, ""},
    {30, L"RegionRight", P, "i"},
    {31, L"RegionBottom", G, ""},
    {31, L"RegionBottom", P, "i"},
    {32, L"ActivateKeyServer", G, ""},
    {32, L"ActivateKeyServer", P, "i"},
    {33, L"FileSourceFilename", G, ""},
    {33, L"FileSourceFilename", P, "s"},
    {34, L"FileSource2Filename", G, ""},
    {34, L"FileSource2Filename", P, "s"},
    {35, L"VideoMixer", G, ""},
    {35, L"VideoMixer", P, "i"},
    {36, L"TextOverlayText", G, ""},
    {36, L"TextOverlayText", P, "s"},
    {37, L"MP4MuxMode", G, ""},
    {37, L"MP4MuxMode", P, "i"},
    {39, L"OriginalVideoSize", G, ""},
    {39, L"OriginalVideoSize", P, "i"},
    {40, L"ShowPropertyPage", G, ""},
    {40, L"ShowPropertyPage", P, "i"},
    {41, L"EnableResize", G, ""},
    {41, L"EnableResize", P, "i"},
    {42, L"VideoResizeWidth", G, ""},
    {42, L"VideoResizeWidth", P, "i"},
    {43, L"VideoResizeHeight", G, ""},
    {43, L"VideoResizeHeight", P, "i"},
    {44, L"AudioDelay", G, ""},
    {44, L"AudioDelay", P, "d"},
    {45, L"GetConfig", M, "s"},
    {46, L"SetConfig", M, "ss"},
    {47, L"AudioVolume", G, ""},
    {47, L"AudioVolume", P, "i"},
    {48, L"DestinationURL2", G, ""},
    {48, L"DestinationURL2", P, "s"},
    {49, L"ReconnectDelay", G, ""},
    {49, L"ReconnectDelay", P, "i"},
    {50, L"ReconnectAttempts", G, ""},
    {50, L"ReconnectAttempts", P, "i"},
    {51, L"SetLog", M, "si"},
    {52, L"GetXmlProfile", M, "i"},
    {53, L"SetXmlProfile", M, "is"},
    {54, L"sendCommandObject", M, "ssv"},
    {55, L"StartBandwidthChecker", M, ""},
    {56, L"StopBandwidthChecker", M, ""},
    {57, L"StartConnect", M, ""},
    {58, L"AudioLevel", G, ""},
    {59, L"LastError", G, ""},
    {60, L"GetAudioLevel", M, "i"},
    {61, L"GetColorSpace", M, "ii"},
    {62, L"GetNumberOfColorSpaces", M, "iii"},
    {63, L"SetColorSpace", M, "ii"},
    {64, L"ControlCommand", M, "ss"},
    {65, L"GetNumberOfResolutions", M, "i"},
    {66, L"GetNumberOfFramerates", M, "iisi"},
    {67, L"GetResolution", M, "ii"},
    {68, L"GetFramerate", M, "ii"},
    {69, L"GetCurrentStateInfo", M, "s"},
    {70, L"GetIndexOfOverlay", M, "s"},
    {71, L"LastErrorMessage", G, ""},
    {72, L"SetVideoBitrate", M, "ii"},
    {73, L"GetVideoBitrate", M, "i"},
    {74, L"SetAudioBitrate", M, "ii"},
    {75, L"GetAudioBitrate", M, "i"},
    {76, L"SetOutputURL", M, "si"},
    {77, L"GetOutputURL", M, "i"},
    {78, L"AddOutput", M, "s"},
    {79, L"RemoveOutput", M, "i"},
    {81, L"GetNumberOfOutputs", M, ""},
    {82, L"ClearOutputs", M, ""},
    {83, L"SetVideoResizeWidth", M, "ii"},
    {84, L"GetVideoResizeWidth", M, "i"},
    {85, L"SetVideoResizeHeight", M, "ii"},
    {86, L"GetVideoResizeHeight", M, "i"},
    {87, L"SaveXmlProfile", M, "is"},
    {88, L"GetPreviewImage", M, "ci"},
    {89, L"GetPreviewDimensions", M, "lll"},
    {90, L"RefreshWindowList", M, ""},
    {91, L"GetNumberOfWindows", M, ""},
    {92, L"GetWindowCaption", M, "i"},
    {94, L"AudioPreviewVolume", G, ""},
    {94, L"AudioPreviewVolume", P, "i"},
    {96, L"MakeSnapshotJpegBase64", M, ""},
    {97, L"SaveSnapshot", M, "s"},
    {98, L"SendMetadata", M, "sssi"},
};

// Resolves each row's name, compares the id, then invokes the member with arguments of the listed
// number and types. Only failures of the dispatch layer count as errors here. A member may still
// refuse the dummy values with an HRESULT of its own, because the test checks the interface's
// shape and not its behaviour.
TEST_F(ControlTest, EveryMemberAnswersByNameWithItsDispid) {
  CHAR pixels[16] = {};
  LONG dimensions[3] = {};
  // Catches rows dropped from or added to the table by accident; a deliberate change to the table
  // has to change this number too.
  ASSERT_EQ(std::size(kRows), 131u);
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << winbase::ToNarrow(row.name) << " kind " << row.kind);
    // GetIDsOfNames takes non-const string pointers, so the name is copied into a writable buffer
    // that outlives the call.
    std::wstring name = row.name;
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    // Fatal on failure, since the id found here is what the invocation below uses.
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, row.id);
    std::vector<CComVariant> arguments;
    // Counts the LONG references already handed out in this row, so that three 'l' arguments point
    // to three different elements of dimensions.
    int reference = 0;
    for (const char* a = row.arguments; *a; ++a) {
      switch (*a) {
        case 'i': arguments.emplace_back(LONG{0}); break;
        case 'd': arguments.emplace_back(DOUBLE{0}); break;
        case 's': arguments.emplace_back(L""); break;
        // A VARIANT parameter accepts any type, so a plain LONG is enough.
        case 'v': arguments.emplace_back(LONG{1}); break;
        case 'c': {
          CComVariant buffer;
          // The by-reference type is set by hand together with the pointer. Clearing a
          // by-reference variant does not free what it points to, which is why stack memory can be
          // used, and copies of the variant still point to the same buffer.
          buffer.vt = VT_BYREF | VT_I1;
          buffer.pcVal = pixels;
          arguments.push_back(buffer);
          break;
        }
        case 'l': {
          CComVariant value;
          value.vt = VT_BYREF | VT_I4;
          value.plVal = &dimensions[reference++];
          arguments.push_back(value);
          break;
        }
      }
    }
    const Answer answer = CallId(id, row.kind, arguments);
    // These three results mean that the id is unknown for this kind of call, that the number of
    // arguments is wrong, or that an argument cannot be converted to the declared type.
    EXPECT_NE(answer.hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_NE(answer.hr, DISP_E_BADPARAMCOUNT);
    EXPECT_NE(answer.hr, DISP_E_TYPEMISMATCH);
  }
  // These ids are the gaps in the table's numbering. They must stay unanswered, so a new member
  // that takes one of them has to be removed from this list.
  for (DISPID absent : {38, 80, 93, 95}) EXPECT_EQ(CallId(absent, M, {}).hr, DISP_E_MEMBERNOTFOUND) << absent;
}

TEST_F(ControlTest, ErrorInfoIsSupportedForTheCommandsOnly) {
  CComQIPtr<ISupportErrorInfo> support(dispatch_.p);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IRTMPActiveXCommands), S_OK);
  // The same object answers for IDispatch too, but S_FALSE tells a caller not to look for error
  // info under that interface.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ControlTest, FailuresCarryTheirTextAndHresult) {
  // The value does not fit a signed 32-bit literal, so the cast turns it into a negative HRESULT,
  // that is, a failure code.
  constexpr HRESULT kIllegalType = static_cast<HRESULT>(0x80040240);
  struct Case {
    const char* what;
    // Deferred as a function so that the steps of a case run inside the loop, under its trace, and
    // not while the table is being built.
    std::function<Answer()> call;
    std::wstring description;
    HRESULT hr;
  };
  // All cases run in order on one control, so a case starts from whatever the earlier ones left
  // behind. Reordering them changes the state they begin with.
  const Case cases[] = {
      {"DestinationURL", [&] { return Put(L"DestinationURL", CComVariant(L"nonsense://x")); },
       L"DestinationUrl failed / illegal output stream type.", kIllegalType},
      {"DestinationURL2", [&] { return Put(L"DestinationURL2", CComVariant(L"nonsense://x")); },
       L"DestinationUrl2 failed / illegal output stream type.", kIllegalType},
      {"SetOutputURL",
       [&] {
         // The answer of this preparing call is dropped; only the one from SetOutputURL is judged.
         Method(L"AddOutput", {CComVariant(L"first")});
         return Method(L"SetOutputURL", {CComVariant(L"nonsense://x"), CComVariant(LONG{0})});
       },
       L"SetOutputURL failed / illegal output stream type.", kIllegalType},
      {"CheckVideoFormat",
       [&] {
         // An address no destination rule knows, stored past the classification.
         control_->Engine().UpdateOutput(0, [](engine::OutputConfiguration& output) { output.url = L"nonsense://x"; });
         return Method(L"CheckVideoFormat");
       },
       L"CheckVideoFormat failed for output stream type.", kIllegalType},
      {"VideoSource2",
       [&] {
         // Source 3 has to be selected first, so that choosing 3 again as the second source
         // collides with it.
         Put(L"VideoSource", CComVariant(LONG{3}));
         return Put(L"VideoSource2", CComVariant(LONG{3}));
       },
       L"Cannot select the same video device twice", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The call is made once and its answer kept, so that code, description and source all come
    // from the same failure.
    const Answer answer = c.call();
    EXPECT_EQ(answer.hr, c.hr);
    EXPECT_EQ(answer.description, c.description);
    EXPECT_EQ(answer.source, L"castengine.RTMPActiveX.1");
  }
  // The refusal also reaches the log, where the same text is prefixed with the name of the
  // property setter.
  EXPECT_NE(LogText().find("put_VideoSource2: Cannot select the same video device twice"), std::string::npos);
}

TEST_F(ControlTest, AStartThatFailsNamesTheLastError) {
  constexpr HRESULT kIllegalType = static_cast<HRESULT>(0x80040240);
  // Replaces the graph building with a function that records an error and fails, so both starts
  // fail in a known way without needing a device or a server.
  control_->Engine().SetGraphRecipe(std::make_shared<FunctionRecipe>([](engine::CGraphBuilder& engine, auto) {
    engine.SetLastError(kIllegalType, L"no sink for this address");
    return kIllegalType;
  }));
  Answer answer = Method(L"StartBroadcast");
  EXPECT_EQ(answer.hr, kIllegalType);
  // The broadcast description joins three parts: a fixed lead, the text recorded by the recipe,
  // and a closing phrase about the destination. The preview description further down consists of
  // its fixed text alone.
  EXPECT_EQ(answer.description, L"Error Starting Broadcast - no sink for this address - Unkown Destination Type");
  answer = Method(L"StartPreview");
  EXPECT_EQ(answer.hr, kIllegalType);
  EXPECT_EQ(answer.description, L"Error Starting Preview");
  // The code and text recorded by the recipe can still be read as properties after the failed
  // starts.
  EXPECT_EQ(Get(L"LastError").value.lVal, kIllegalType);
  EXPECT_EQ(Text(Get(L"LastErrorMessage").value), L"no sink for this address");
}

TEST_F(ControlTest, VideoSource2MayEqualVideoSourceZero) {
  // Zero is accepted on a fresh control. The refusal of equal sources is shown elsewhere with a
  // nonzero number, 3 and 3.
  EXPECT_EQ(Put(L"VideoSource2", CComVariant(LONG{0})).hr, S_OK);
  EXPECT_EQ(Put(L"VideoSource", CComVariant(LONG{2})).hr, S_OK);
  // Differs from the 2 selected just before, so it is accepted and reads back unchanged.
  EXPECT_EQ(Put(L"VideoSource2", CComVariant(LONG{1})).hr, S_OK);
  EXPECT_EQ(Get(L"VideoSource2").value.lVal, 1);
}

TEST_F(ControlTest, StoredValuesReadBackAsTheRulesSay) {
  struct Case {
    const wchar_t* name;
    CComVariant put;
    // Its variant type matters as well as its value: a text put into a numeric property must come
    // back as a number.
    CComVariant expected;
  };
  // An effect of 7 or -1 reads back as 1, while 5 is kept. Delays lose their fraction toward zero,
  // so 2.9 becomes 2 and -2.9 becomes -2. The texts "1280" and "29.97" are converted to the
  // property's own type on the way in.
  const Case cases[] = {
      {L"VideoEffect", CComVariant(LONG{7}), CComVariant(LONG{1})},
      {L"VideoEffect", CComVariant(LONG{-1}), CComVariant(LONG{1})},
      {L"VideoEffect", CComVariant(LONG{5}), CComVariant(LONG{5})},
      {L"AudioDelay", CComVariant(DOUBLE{2.9}), CComVariant(DOUBLE{2.0})},
      {L"AudioDelay", CComVariant(DOUBLE{-2.9}), CComVariant(DOUBLE{-2.0})},
      {L"VideoWidth", CComVariant(L"1280"), CComVariant(LONG{1280})},
      {L"VideoFrameRate", CComVariant(L"29.97"), CComVariant(DOUBLE{29.97})},
      {L"RegionTop", CComVariant(LONG{12}), CComVariant(LONG{12})},
      {L"ReconnectAttempts", CComVariant(LONG{3}), CComVariant(LONG{3})},
      {L"TextOverlayText", CComVariant(L"on air"), CComVariant(L"on air")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.name));
    ASSERT_EQ(Put(c.name, c.put).hr, S_OK);
    const Answer answer = Get(c.name);
    ASSERT_EQ(answer.hr, S_OK);
    // Compared separately because the text comparison that follows looks at the value, not at how
    // it is typed.
    EXPECT_EQ(answer.value.vt, c.expected.vt);
    EXPECT_EQ(AsText(answer.value), AsText(c.expected));
  }
  // A fixed number, so a change of the reported plugin version has to be repeated here.
  EXPECT_EQ(Get(L"PluginVersion").value.lVal, 3772);
}

TEST_F(ControlTest, RegionEdgesAreKeptInTheRegionRecordsOrder) {
  // Four different values, so that any two edges swapped in storage would show up.
  Put(L"RegionLeft", CComVariant(LONG{1}));
  Put(L"RegionTop", CComVariant(LONG{2}));
  Put(L"RegionRight", CComVariant(LONG{3}));
  Put(L"RegionBottom", CComVariant(LONG{4}));
  const EngineSettings settings = control_->Engine().Settings();
  // The record holds left, right, top, bottom, whereas the properties were put as left, top,
  // right, bottom. That is why 1, 2, 3, 4 is expected back as 1, 3, 2, 4.
  EXPECT_EQ(std::vector<int>(settings.m_captureRegion, settings.m_captureRegion + 4), (std::vector<int>{1, 3, 2, 4}));
}

TEST_F(ControlTest, OutputsKeepDestinationTextsApartAndWhole) {
  ASSERT_EQ(Method(L"RemoveOutput", {CComVariant(LONG{0})}).hr, S_OK);  // the engine's first, empty output
  // With the list emptied first, the new output gets index 0. The returned value is the index of
  // the output.
  EXPECT_EQ(Method(L"AddOutput", {CComVariant(L"rtmp://127.0.0.1/live+key?token=1")}).value.lVal, 0);
  EXPECT_EQ(Method(L"AddOutput", {CComVariant(L"/tmp/out.mp4")}).value.lVal, 1);
  // Adding a destination that is already in the list creates nothing and returns the index of the
  // existing output, here 0.
  EXPECT_EQ(Method(L"AddOutput", {CComVariant(L"rtmp://127.0.0.1/live+key?token=1")}).value.lVal, 0);
  // An empty destination is refused with -1 and leaves the list as it was, which the size check
  // below confirms.
  EXPECT_EQ(Method(L"AddOutput", {CComVariant(L"")}).value.lVal, -1);
  const std::vector<engine::OutputConfiguration> outputs = control_->Engine().Outputs();
  // Fatal on failure, because the next lines index into the list.
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].url, L"rtmp://127.0.0.1/live");
  // The address is split at the plus sign, and the query stays with the stream name. GetOutputURL
  // joins the two parts again, so a caller gets back exactly the text that was added.
  EXPECT_EQ(outputs[0].streamName, L"key?token=1");
  EXPECT_EQ(Text(Method(L"GetOutputURL", {CComVariant(LONG{0})}).value), L"rtmp://127.0.0.1/live+key?token=1");
  // An index beyond the list yields an empty text.
  EXPECT_EQ(Text(Method(L"GetOutputURL", {CComVariant(LONG{5})}).value), L"");
  EXPECT_EQ(Text(Get(L"DestinationURL2").value), L"/tmp/out.mp4");
  Method(L"AddOutput", {CComVariant(L"third")});
  EXPECT_EQ(Method(L"ClearOutputs").hr, S_OK);
  // Clearing does not empty the list: of the three outputs the first one remains, still with its
  // full destination.
  EXPECT_EQ(Method(L"GetNumberOfOutputs").value.lVal, 1);
  EXPECT_EQ(Text(Get(L"DestinationURL").value), L"rtmp://127.0.0.1/live+key?token=1");
}

TEST_F(ControlTest, OutputFormatReportsTheUdpFormat) {
  EXPECT_EQ(Put(L"OutputFormat", CComVariant(LONG{8})).hr, S_OK);
  EXPECT_EQ(Get(L"OutputFormat").value.lVal, 8);
  Method(L"SetConfig", {CComVariant(L"UdpFormat"), CComVariant(L"1")});
  // The reported format depends on two settings. With 8 stored, setting UdpFormat to 1 makes the
  // property read 11 although nobody put 11.
  EXPECT_EQ(Get(L"OutputFormat").value.lVal, 11);
  Put(L"OutputFormat", CComVariant(LONG{5}));
  // Putting a format other than the UDP one also resets UdpFormat to 0; otherwise the earlier
  // setting of 1 would remain.
  EXPECT_EQ(Text(Method(L"GetConfig", {CComVariant(L"UdpFormat")}).value), L"0");
}

TEST_F(ControlTest, DestinationPutsCreateTheirOutputs) {
  Method(L"RemoveOutput", {CComVariant(LONG{0})});  // the engine's first, empty output
  // With no outputs at all, putting the second destination creates just one output. It therefore
  // lands at the first position and reads back through DestinationURL.
  const Answer first = Put(L"DestinationURL2", CComVariant(L"/tmp/a.mp4"));
  ASSERT_EQ(first.hr, S_OK);
  EXPECT_EQ(Method(L"GetNumberOfOutputs").value.lVal, 1);
  EXPECT_EQ(Text(Get(L"DestinationURL").value), L"/tmp/a.mp4");
  // Overwrites the output created above instead of adding one. The following put of
  // DestinationURL2 then finds a first output in place and fills the second position, so both
  // properties read back their own text.
  ASSERT_EQ(Put(L"DestinationURL", CComVariant(L"rtmp://127.0.0.1/live+stream")).hr, S_OK);
  ASSERT_EQ(Put(L"DestinationURL2", CComVariant(L"/tmp/b.mp4")).hr, S_OK);
  EXPECT_EQ(Text(Get(L"DestinationURL").value), L"rtmp://127.0.0.1/live+stream");
  EXPECT_EQ(Text(Get(L"DestinationURL2").value), L"/tmp/b.mp4");
  // The log is searched for the joined form of application and stream name, which must not appear
  // even though the put succeeded.
  EXPECT_EQ(LogText().find("live+stream"), std::string::npos) << "a log line shows the stream name";
}

// The methods are called directly on the control object, so that a null pointer reaches them as it
// is. The answer differs by member: E_FAIL for the destinations and GetVideoSource, E_POINTER for
// the reconnect settings, and S_OK for the width and the preview dimensions.
TEST_F(ControlTest, NullOutPointersAnswerAsTheirRowsSay) {
  EXPECT_EQ(control_->get_DestinationURL(nullptr), E_FAIL);
  EXPECT_EQ(control_->get_DestinationURL2(nullptr), E_FAIL);
  EXPECT_EQ(control_->get_ReconnectDelay(nullptr), E_POINTER);
  EXPECT_EQ(control_->get_ReconnectAttempts(nullptr), E_POINTER);
  EXPECT_EQ(control_->get_VideoWidth(nullptr), S_OK);
  EXPECT_EQ(control_->GetVideoSource(0, nullptr), E_FAIL);
  EXPECT_EQ(control_->GetPreviewDimensions(nullptr, nullptr, nullptr), S_OK);
}

TEST_F(ControlTest, ListQueriesForAnotherSourceLeaveTheResultAlone) {
  BSTR untouched = SysAllocString(L"as before");
  // A second copy of the pointer, so the test can compare the pointer itself and not just the text
  // behind it.
  BSTR result = untouched;
  // The query succeeds but writes nothing. Callers must therefore initialise the result before the
  // call, since S_OK alone does not mean it was set.
  EXPECT_EQ(control_->GetResolution(0, 2, &result), S_OK);
  EXPECT_EQ(result, untouched);
  // Freed once, through the original pointer; the call must neither free nor replace the string.
  SysFreeString(untouched);
}

TEST_F(ControlTest, PreviewDimensionsFollowTheCaptureSizeAndPixelFormat) {
  Put(L"VideoWidth", CComVariant(LONG{640}));
  Put(L"VideoHeight", CComVariant(LONG{360}));
  LONG width = 0, height = 0, size = 0;
  EXPECT_EQ(control_->GetPreviewDimensions(&width, &height, &size), S_OK);
  // Three bytes per pixel by default: 640 * 360 * 3 = 691200.
  EXPECT_EQ(size, 640 * 360 * 3);
  // Switches the pixel format to four bytes, which raises the size to 921600 while width and
  // height stay the same. The setting takes effect on the next query, without a restart of the
  // preview.
  control_->Engine().SetConfig(L"SampleGrabberRGB32", L"1");
  EXPECT_EQ(control_->GetPreviewDimensions(&width, &height, &size), S_OK);
  EXPECT_EQ(std::vector<LONG>({width, height, size}), (std::vector<LONG>{640, 360, 640 * 360 * 4}));
}

}  // namespace
}  // namespace enginetest
