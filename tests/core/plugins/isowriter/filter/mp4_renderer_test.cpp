// The MP4 writer filter's interfaces as a host uses them: mux modes, the file
// name, the start timecode, ICodecAPI from its table and the saved settings.
#include "core/plugins/isowriter/filter/mp4_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/comptr.h"
#include "com/taskmem.h"
#include "common/event_callback.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

// Creates a CMP4Renderer and drives it through its COM interfaces. The fixture holds a pointer to
// each interface of the same filter, so a value set through one can be read back through another:
// the mux mode, for example, is reached by IMP4Mux, ICodecAPI and IPersistStream alike. Set and
// Get look a property up by name in kMP4WriterProperties and pass it through ICodecAPI. Each test
// starts with a fresh muxer; a further Create swaps in a broadcast writer or another muxer with
// default settings.
constexpr MP4WriterClass kMuxer{&CLSID_MP4Muxer, L"muxer", 1, 1, false, L"DShowMP4Writer", 0, L"SOFTWARE\\t\\MP4"};
constexpr MP4WriterClass kBroadcast{
    &CLSID_QuicktimeBroadcastWriter, L"qt", 1, 8, true, L"DShowQTWriter", 8, L"SOFTWARE\\t\\QT"};

// A stream over a byte vector; reads give what is left.
class MemoryStream : public IStream {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The tests keep the stream on the stack, so the count is fixed and Release must not delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // A short read still returns S_OK, so the caller learns from `read` how much came. Limiting n
    // to the rest keeps position within the vector, and the subtraction cannot wrap.
    const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(bytes.size() - position));
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    const auto* data = static_cast<const BYTE*>(buffer);
    // Appends whatever the read position is, so a stream just saved to can be loaded from its
    // first byte without a seek.
    bytes.insert(bytes.end(), data, data + count);
    if (written) *written = count;
    return S_OK;
  }
  std::vector<BYTE> bytes;
  size_t position = 0;
};

class MP4RendererTest : public ::testing::Test {
 protected:
  void Create(const MP4WriterClass& kind) {
    // Drops the filter made by SetUp before the same pointers are filled again, which lets a test
    // call Create a second time.
    Release();
    HRESULT hr = S_OK;
    auto* renderer = new CMP4Renderer(kind, nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    // A DirectShow base object starts with no references; this query takes the first one, and from
    // here on filter_ and the other pointers keep the renderer alive.
    ASSERT_EQ(renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IMP4Mux, reinterpret_cast<void**>(&mux_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&codec_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&file_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IOrvaStartTimecode, reinterpret_cast<void**>(&timecode_)), S_OK);
  }
  void SetUp() override { Create(kMuxer); }
  void TearDown() override { Release(); }
  // Releasing the filter's interfaces deletes it.
  void Release() {
    timecode_.Release();
    persist_.Release();
    file_.Release();
    codec_.Release();
    mux_.Release();
    filter_.Release();
  }

  // The name must be in the table, because the lookup's result is dereferenced without a check.
  const GUID& Id(const wchar_t* name) { return FindProperty(kMP4WriterProperties, name)->id; }
  HRESULT Set(const wchar_t* name, VARTYPE type, LONGLONG number) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    // The VARIANT's number fields share storage, so a 32-bit type reads the low half of this value
    // on a little-endian machine: -5 is -5 in lVal too.
    v.llVal = number;
    // The cast keeps a 1 as 1 instead of turning it into VARIANT_TRUE, which is -1; CodecApiValues
    // depends on that.
    if (type == VT_BOOL) v.boolVal = static_cast<VARIANT_BOOL>(number);
    return codec_->SetValue(&Id(name), &v);
  }
  VARIANT Get(const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    // ASSERT_EQ needs a function returning void, so a failed read is only recorded here and the
    // caller goes on with whatever v holds.
    EXPECT_EQ(codec_->GetValue(&Id(name), &v), S_OK) << name;
    return v;
  }

  CComPtr<IBaseFilter> filter_;
  CComPtr<IMP4Mux> mux_;
  CComPtr<ICodecAPI> codec_;
  CComPtr<IFileSinkFilter> file_;
  CComPtr<IPersistStream> persist_;
  CComPtr<IOrvaStartTimecode> timecode_;
};

TEST_F(MP4RendererTest, MuxTypesEachKindWrites) {
  struct Case {
    int value;
    HRESULT muxer;
    HRESULT broadcast;
  };
  for (const Case& c : {Case{0, S_OK, E_INVALIDARG}, Case{3, S_OK, E_INVALIDARG}, Case{0x105, S_OK, E_INVALIDARG},
                        Case{6, E_INVALIDARG, S_OK}, Case{0x208, E_INVALIDARG, S_OK},
                        // MOOV in advance only where the GOP is analysed.
                        Case{0x203, E_INVALIDARG, E_INVALIDARG}, Case{-1, E_INVALIDARG, E_INVALIDARG},
                        Case{9, E_INVALIDARG, E_INVALIDARG}}) {
    // This loop checks the muxer column, the one after the second Create the broadcast column.
    // 0x105 is mode 5 with flag 0x100, and 0x203 is mode 3 with flag 0x200.
    EXPECT_EQ(mux_->SetMuxType(c.value), c.muxer) << c.value;
  }
  int value = -1;
  mux_->GetMuxType(&value);
  // 0x105 was the last value accepted; the refused ones after it must leave the stored mode alone.
  EXPECT_EQ(value, 0x105);
  Create(kBroadcast);
  for (const Case& c : {Case{0x208, S_OK, S_OK}, Case{3, S_OK, E_INVALIDARG}, Case{0x203, S_OK, E_INVALIDARG}}) {
    // Flag 0x200 passes with mode 8 but not with mode 3, which this writer refuses even without
    // the flag.
    EXPECT_EQ(mux_->SetMuxType(c.value), c.broadcast) << c.value;
  }
  CComPtr<IMP4MuxInternal> internal;
  ASSERT_EQ(filter_->QueryInterface(IID_IMP4MuxInternal, reinterpret_cast<void**>(&internal)), S_OK);
  // The answer is an HRESULT, not a BOOL: S_OK, whose value is 0, means yes.
  EXPECT_EQ(internal->IsBroadcastWriter(), S_OK);
  EXPECT_EQ(mux_->GetFirstTimecode(nullptr), E_POINTER);
  EXPECT_EQ(mux_->GetWriteTimecodeTrack(nullptr), E_POINTER);
}

TEST_F(MP4RendererTest, FileNamesUpTo1023Characters) {
  // 206 is positive, so SUCCEEDED() is true for it; a host has to compare with S_OK to notice that
  // the name was refused.
  EXPECT_EQ(file_->SetFileName(std::wstring(1024, L'a').c_str(), nullptr), 206);
  EXPECT_EQ(file_->SetFileName(std::wstring(1023, L'a').c_str(), nullptr), S_OK);
  // A null name is accepted but changes nothing: the 1023 characters set before it are still read
  // back below.
  EXPECT_EQ(file_->SetFileName(nullptr, nullptr), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(file_->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wcslen(name), 1023u);
  // GetCurFile hands out a task-memory copy that the caller must free.
  CoTaskMemFree(name);
  ASSERT_EQ(file_->SetFileName(L"a", nullptr), S_OK);
  // SetFileName took the one-character name, yet there is no current file to report, so its S_OK
  // alone does not promise that GetCurFile succeeds.
  EXPECT_EQ(file_->GetCurFile(&name, nullptr), E_FAIL);
}

TEST_F(MP4RendererTest, StartTimecode) {
  LONGLONG frame = -1;
  int rate = -1, drop = -1;
  ASSERT_EQ(timecode_->GetStartTimecode(&frame, &rate, &drop), S_OK);
  // All three began at -1, so a sum of 0 shows that the call wrote them: left untouched they would
  // add up to -3.
  EXPECT_EQ(frame + rate + drop, 0);
  EXPECT_EQ(timecode_->GetStartTimecode(nullptr, &rate, &drop), E_POINTER);
  // One bad argument at a time: a negative frame, a rate of 0 and a negative drop value.
  for (const auto& [f, r, d] : {std::tuple{-1LL, 25, 0}, std::tuple{0LL, 0, 0}, std::tuple{0LL, 25, -1}}) {
    EXPECT_EQ(timecode_->SetStartTimecode(f, r, d), E_INVALIDARG) << f << " " << r << " " << d;
  }
  // The frame keeps its low 32 bits.
  ASSERT_EQ(timecode_->SetStartTimecode((1LL << 32) + 90000, 25, 1), S_OK);
  ASSERT_EQ(timecode_->GetStartTimecode(&frame, &rate, &drop), S_OK);
  EXPECT_EQ(frame, 90000);
  EXPECT_EQ(rate, 25);
  EXPECT_EQ(drop, 1);
  // SetFirstTimecode writes the same field without giving a start timecode.
  Create(kMuxer);
  ASSERT_EQ(mux_->SetFirstTimecode(100), S_OK);
  ASSERT_EQ(timecode_->GetStartTimecode(&frame, &rate, &drop), S_OK);
  // Without a SetStartTimecode call on this new filter the frame is reported as 0, not as the 100
  // just stored.
  EXPECT_EQ(frame, 0);
}

TEST_F(MP4RendererTest, CodecApiTableSupportAndTypes) {
  int supported = 0;
  for (const CodecProperty& property : kMP4WriterProperties) {
    supported += codec_->IsSupported(&property.id) == S_OK;
    // Both queries must agree for every table entry, supported or not.
    EXPECT_EQ(codec_->IsModifiable(&property.id), codec_->IsSupported(&property.id)) << property.name;
  }
  EXPECT_EQ(supported, 18);
  // Not being reported as supported does not stop SetValue: the event callback test registers
  // through this very property.
  EXPECT_EQ(codec_->IsSupported(&Id(L"PROPID_orvaEventCallbackRegister")), S_FALSE);
  EXPECT_EQ(codec_->IsSupported(nullptr), E_POINTER);
  EXPECT_EQ(codec_->IsModifiable(nullptr), E_POINTER);
  // A GUID outside the table, and null arguments.
  VARIANT value;
  VariantInit(&value);
  // For an unknown GUID the support query answers S_FALSE, while reading or writing a value is an
  // error.
  EXPECT_EQ(codec_->IsSupported(&CLSID_MP4Muxer), S_FALSE);
  EXPECT_EQ(codec_->GetValue(&CLSID_MP4Muxer, &value), E_INVALIDARG);
  EXPECT_EQ(codec_->SetValue(&CLSID_MP4Muxer, &value), E_INVALIDARG);
  EXPECT_EQ(codec_->GetValue(&Id(L"PROPID_orvaMP4MuxerMuxType"), nullptr), E_POINTER);
  EXPECT_EQ(codec_->SetValue(nullptr, &value), E_POINTER);
  // "only" types refuse every other VARIANT type.
  struct Case {
    const wchar_t* name;
    VARTYPE type;
    HRESULT result;
  };
  for (const Case& c : {Case{L"PROPID_orvaMP4MuxerFastStart", VT_I4, E_INVALIDARG},
                        Case{L"PROPID_orvaMP4MuxerFastStart", VT_BOOL, S_OK},
                        Case{L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", VT_UI4, E_INVALIDARG},
                        Case{L"PROPID_orvaMP4MuxerFilenameMode", VT_INT, E_INVALIDARG},
                        Case{L"PROPID_orvaMP4MuxerStopTimeoutMs", VT_INT, S_OK},
                        Case{L"PROPID_orvaMP4MuxerStopTimeoutMs", VT_UI4, E_INVALIDARG},
                        Case{L"PROPID_orvaMP4MuxerSegmentDuration", VT_UI4, E_INVALIDARG},
                        Case{L"PROPID_orvaMP4MuxerAdvanceDuration", VT_UI4, S_OK},
                        Case{L"PROPID_orvaMP4MuxerAdvanceDuration", VT_I4, S_OK},
                        Case{L"PROPID_orvaMP4MuxerRecordOnTheFlyControl", VT_BOOL, E_INVALIDARG}}) {
    // The number is kept valid for each property, 1 or VARIANT_TRUE, so that a refusal comes from
    // the type or the property and not from the value.
    EXPECT_EQ(Set(c.name, c.type, c.type == VT_BOOL ? VARIANT_TRUE : 1), c.result) << c.name << " vt " << c.type;
  }
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(codec_->GetValue(&Id(L"PROPID_orvaMP4MuxerRecordOnTheFlyControl"), &v), E_INVALIDARG);
  // A negative reservation is refused, not turned into a huge one.
  EXPECT_EQ(Set(L"PROPID_orvaMP4MuxerAdvanceDuration", VT_I4, -1), E_INVALIDARG);
}

TEST_F(MP4RendererTest, CodecApiValues) {
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerSegmentDuration", VT_I4, -5), S_OK);
  VARIANT v = Get(L"PROPID_orvaMP4MuxerSegmentDuration");
  EXPECT_EQ(v.vt, VT_I8);
  // The 32-bit input has to be widened with its sign; read as unsigned, -5 would come back as
  // 4294967291.
  EXPECT_EQ(v.llVal, -5);
  for (LONGLONG off : {0LL, -3LL}) {
    ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerStopTimeoutMs", VT_I4, off), S_OK);
    // A negative timeout is accepted and stored as 0, so -3 and 0 read back alike.
    EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerStopTimeoutMs").lVal, 0);
  }
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerMuxType", VT_UI4, 4), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxType").lVal, 4);
  // Mode 7 belongs to the broadcast writer; the check made by SetMuxType holds on this route as
  // well.
  EXPECT_EQ(Set(L"PROPID_orvaMP4MuxerMuxType", VT_I4, 7), E_INVALIDARG);
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerFirstTimecode", VT_I4, 250), S_OK);
  v = Get(L"PROPID_orvaMP4MuxerFirstTimecode");
  // The value went in as VT_I4 but comes out in the property's own type.
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 250u);
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerFastStart", VT_BOOL, 1), S_OK);  // only VARIANT_TRUE is on
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerFastStart").boolVal, VARIANT_FALSE);
}

TEST_F(MP4RendererTest, EventCallbackNeedsFunctionAndContext) {
  const GUID& reg = Id(L"PROPID_orvaEventCallbackRegister");
  VARIANT any;
  VariantInit(&any);
  // Cut to 32 bits this would be 0x12345678, and the comparison after registration would fail. The
  // test only compares the address and never calls it.
  const LONGLONG pointer = 0x7F0012345678LL;  // beyond 32 bits
  ASSERT_EQ(Set(L"PROPID_orvaEventCallbackFunction", VT_UI8, pointer), S_OK);
  // The function alone is not enough, but the failed attempt keeps it: adding the context is all
  // the next attempt needs. The VARIANT passed is empty, as its content plays no part.
  EXPECT_EQ(codec_->SetValue(&reg, &any), E_INVALIDARG);
  ASSERT_EQ(Set(L"PROPID_orvaEventCallbackContext", VT_I8, 1), S_OK);
  // Other callbacks may be registered already, so the test compares counts and uses the old count
  // as the index of the new entry.
  const int before = GetEventCallbackCount();
  EXPECT_EQ(codec_->SetValue(&reg, &any), S_OK);
  ASSERT_EQ(GetEventCallbackCount(), before + 1);
  LONG_PTR context = 0;
  EventCallback callback = nullptr;
  GetEventCallback(before, &context, &callback);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(callback), pointer);
  // Takes the made-up address out of the shared list so that no later event can call it.
  UnregisterEventCallback(context, callback);
  // Both are cleared once registered.
  EXPECT_EQ(codec_->SetValue(&reg, &any), E_INVALIDARG);
}

TEST_F(MP4RendererTest, AmfTrackModeReachesTheBroadcastWriterAsStoredOnly) {
  Create(kBroadcast);
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", VT_I4, 2), S_OK);
  // The value 2 must come back as given on a broadcast writer too; the test looks at the stored
  // setting, not at a written file.
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerAMF0TimecodeTrack").lVal, 2);
}

// The audio pin reads the track format from a WAVEFORMATEX: a shorter block,
// or a format block of another type, is refused, never read as one.
TEST_F(MP4RendererTest, AudioFormatShorterThanWaveFormatExIsRefusedAtThePin) {
  CComPtr<IPin> audio;
  ASSERT_EQ(filter_->FindPin(L"Audio 0", &audio), S_OK);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  wave.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes a frame, and 48000 frames a second make the 192000 below,
  // so the full block is consistent and only its size or type can cause a refusal.
  wave.nBlockAlign = 4;
  wave.nAvgBytesPerSec = 192000;
  struct Case {
    const GUID* formatType;
    ULONG size;
    bool withBlock;
    HRESULT result;
  };
  for (const Case& c : {Case{&FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), true, S_OK},
                        Case{&FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX) - 1, true, S_FALSE},
                        Case{&FORMAT_WaveFormatEx, 16, true, S_FALSE},  // a PCMWAVEFORMAT, without cbSize
                        Case{&FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), false, S_FALSE},
                        Case{&GUID_NULL, 16, true, S_FALSE}, Case{&FORMAT_VideoInfo, 16, true, S_FALSE}}) {
    // The copy holds exactly c.size bytes, so reading a whole WAVEFORMATEX from a shorter one
    // would run past the vector.
    std::vector<BYTE> block(reinterpret_cast<const BYTE*>(&wave), reinterpret_cast<const BYTE*>(&wave) + c.size);
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = *c.formatType;
    type.cbFormat = c.size;
    // The case without a block still states the full size, so the pin has to check the pointer as
    // well as cbFormat.
    type.pbFormat = c.withBlock ? block.data() : nullptr;
    // QueryAccept says no with S_FALSE, which is a success code; a FAILED() test would miss it.
    EXPECT_EQ(audio->QueryAccept(&type), c.result) << "size " << c.size << " block " << c.withBlock;
  }
}

TEST_F(MP4RendererTest, SavedSettingsLoadBackChecked) {
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
  ASSERT_EQ(mux_->SetMuxType(4), S_OK);
  ASSERT_EQ(Set(L"PROPID_orvaMP4MuxerAdvanceDuration", VT_I4, 30), S_OK);
  EXPECT_EQ(persist_->IsDirty(), S_OK);
  MemoryStream stream;
  // TRUE asks Save to clear the dirty flag, which is checked below.
  ASSERT_EQ(persist_->Save(&stream, TRUE), S_OK);
  EXPECT_EQ(stream.bytes.size(), 24u);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);

  // A new filter has default settings, so the 4 and the 30 can only come from the stream.
  Create(kMuxer);
  ASSERT_EQ(persist_->Load(&stream), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxType").lVal, 4);
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerAdvanceDuration").lVal, 30);

  // Eight bytes: the mode and the parameter; the other fields stay.
  MemoryStream shortStream;
  for (int32_t value : {2, 7}) shortStream.Write(&value, sizeof value, nullptr);
  ASSERT_EQ(persist_->Load(&shortStream), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxType").lVal, 2);
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxParam").lVal, 7);
  // This 30 is left from the first Load, as the short stream ends before that field.
  EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerAdvanceDuration").lVal, 30);

  // A mode this writer refuses, or MOOV in advance with an MP4 mode: nothing is taken.
  for (int32_t mode : {6, 0x203, -1}) {
    MemoryStream refused;
    // The 9 goes with a refused mode; the parameter must still read 7 afterwards, so Load has to
    // check the mode before it stores either value.
    for (int32_t value : {mode, 9}) refused.Write(&value, sizeof value, nullptr);
    EXPECT_EQ(persist_->Load(&refused), E_INVALIDARG) << mode;
    EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxType").lVal, 2);
    EXPECT_EQ(Get(L"PROPID_orvaMP4MuxerMuxParam").lVal, 7);
  }
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist_->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 24u);
}

}  // namespace
