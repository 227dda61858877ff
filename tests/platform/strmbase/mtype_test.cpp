// Media types: deep copies, comparison, partial matching, format block
// layouts and the FourCC rule of subtypes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "com/cunknown.h"
#include "strmbase/mtype.h"
#include "winbase/guid.h"

namespace {

// Counts references so copies can be checked to hold their own.
class CountedObject : public CUnknown {
 public:
  CountedObject() : CUnknown(L"CountedObject", nullptr) {}
  // Reads the count by adding a reference and returning what the matching release reports. The
  // caller must hold a reference already, otherwise the release would drop the count to zero and
  // destroy the object.
  LONG References() {
    NonDelegatingAddRef();
    return static_cast<LONG>(NonDelegatingRelease());
  }
};

CMediaType TypeWithFormat(const char* text) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  // The terminating zero is part of the block, so the text can be read back as a C string and
  // "abc" gives a length of 4.
  type.SetFormat(reinterpret_cast<const BYTE*>(text), static_cast<ULONG>(std::strlen(text) + 1));
  return type;
}

TEST(MediaType, CopiesOwnTheirFormatBlock) {
  CMediaType original = TypeWithFormat("format");
  CMediaType copy(original);
  // Equal pointers would mean a shared block: the write below would then change both types, and
  // both destructors would free it.
  ASSERT_NE(copy.Format(), original.Format());
  EXPECT_TRUE(copy == original);
  copy.Format()[0] = 'F';
  EXPECT_TRUE(copy != original);

  CMediaType assigned;
  assigned = original;
  EXPECT_TRUE(assigned == original);
  // An assignment that freed the target's block before copying the source would lose the text
  // here, as both are the same object.
  assigned = assigned;  // self-assignment keeps the block
  EXPECT_STREQ(reinterpret_cast<const char*>(assigned.Format()), "format");
}

TEST(MediaType, CreateCopyAndDeleteKeepReferencesBalanced) {
  auto* object = new CountedObject;
  // The count starts at zero, so this is the test's own reference. It keeps the object alive for
  // the checks after both media types have let go of it.
  object->NonDelegatingAddRef();
  CMediaType original = TypeWithFormat("abc");
  original.pUnk = object->GetNonDelegatingUnknown();
  // Storing the raw pointer in pUnk adds no reference, so the one the media type is to own is
  // added by hand. FreeMediaType releases it below.
  original.pUnk->AddRef();
  ASSERT_EQ(object->References(), 2);

  AM_MEDIA_TYPE* created = CreateMediaType(&original);
  ASSERT_NE(created, nullptr);
  // The test's reference, the original's and now the copy's own make 3. DeleteMediaType gives the
  // last one back.
  EXPECT_EQ(object->References(), 3);
  EXPECT_EQ(created->cbFormat, 4u);
  EXPECT_NE(created->pbFormat, original.pbFormat);
  DeleteMediaType(created);
  EXPECT_EQ(object->References(), 2);

  // Frees what the structure owns but not the structure itself. The pointers must be null
  // afterwards, because the destructor of `original` still runs and would otherwise free and
  // release a second time.
  FreeMediaType(original);
  EXPECT_EQ(original.pUnk, nullptr);
  EXPECT_EQ(original.pbFormat, nullptr);
  EXPECT_EQ(object->References(), 1);
  object->NonDelegatingRelease();
  DeleteMediaType(nullptr);
}

TEST(MediaType, FormatLengthWithoutMemoryIsCopiedAsNoFormat) {
  AM_MEDIA_TYPE broken{};
  broken.majortype = MEDIATYPE_Video;
  // A length with a null pbFormat. A copy that relied on cbFormat alone would read 88 bytes from a
  // null pointer, so the result must have both length and pointer cleared.
  broken.cbFormat = 88;
  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(CopyMediaType(&copy, &broken), S_OK);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.majortype, MEDIATYPE_Video);
}

TEST(MediaType, FormatBuffersGrowAndShrink) {
  CMediaType type = TypeWithFormat("abcdef");
  // Shrinking keeps the first 3 bytes and growing to 10 must keep them again. What the 7 added
  // bytes contain is not checked.
  ASSERT_NE(type.ReallocFormatBuffer(3), nullptr);
  EXPECT_EQ(std::memcmp(type.Format(), "abc", 3), 0);
  ASSERT_NE(type.ReallocFormatBuffer(10), nullptr);
  EXPECT_EQ(std::memcmp(type.Format(), "abc", 3), 0);
  EXPECT_EQ(type.FormatLength(), 10u);
  EXPECT_TRUE(type.SetFormat(nullptr, 0));
  EXPECT_EQ(type.FormatLength(), 0u);
  EXPECT_EQ(type.Format(), nullptr);
}

TEST(MediaType, SampleSizeZeroMeansVariable) {
  CMediaType type;
  // A new type counts as fixed size with samples of 1 byte. Setting 0 is what switches it to
  // variable size.
  EXPECT_TRUE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 1u);
  type.SetSampleSize(0);
  EXPECT_FALSE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 0u);
  type.SetSampleSize(4096);
  EXPECT_EQ(type.GetSampleSize(), 4096u);
}

TEST(MediaType, MatchesPartialComparesOnlyWhatThePartialTypeSpecifies) {
  const CMediaType full = TypeWithFormat("wave");
  struct Case {
    const GUID* major;
    const GUID* sub;
    const char* format;  // null: no format type
    bool matches;
  };
  // GUID_NULL in the partial type means "not specified" and matches anything. "wavy" has the same
  // length as "wave" and differs only in its last letter, so that row shows that the bytes of the
  // format block are compared and not just the length.
  const Case cases[] = {
      {&GUID_NULL, &GUID_NULL, nullptr, true},
      {&MEDIATYPE_Audio, &GUID_NULL, nullptr, true},
      {&MEDIATYPE_Video, &GUID_NULL, nullptr, false},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr, true},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP3, nullptr, false},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, "wave", true},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, "wavy", false},
  };
  for (const Case& c : cases) {
    CMediaType partial(c.major);
    partial.SetSubtype(c.sub);
    if (c.format) {
      partial.SetFormatType(&FORMAT_WaveFormatEx);
      // Four letters and the terminating zero, the same 5 bytes that TypeWithFormat stores for
      // "wave".
      partial.SetFormat(reinterpret_cast<const BYTE*>(c.format), 5);
    }
    EXPECT_EQ(full.MatchesPartial(&partial) != FALSE, c.matches) << (c.format ? c.format : "no format");
  }
  EXPECT_FALSE(full.IsPartiallySpecified());
  EXPECT_TRUE(CMediaType(&MEDIATYPE_Audio).IsPartiallySpecified());
}

TEST(FourCC, SubtypesOfFourCCsAndFormatTagsFollowTheRule) {
  struct Case {
    const GUID* subtype;
    const char* text;
  };
  // The first field of the GUID is the FourCC read as a little-endian number: 'H','2','6','4' are
  // 48, 32, 36, 34 hex, which gives 34363248. Audio format tags go into the same field as plain
  // numbers, such as 1 for PCM, and the rest of the GUID is the same in every row.
  const Case cases[] = {
      {&MEDIASUBTYPE_H264, "{34363248-0000-0010-8000-00AA00389B71}"},
      {&MEDIASUBTYPE_AVC1, "{31435641-0000-0010-8000-00AA00389B71}"},
      {&MEDIASUBTYPE_YUY2, "{32595559-0000-0010-8000-00AA00389B71}"},
      {&MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
      {&MEDIASUBTYPE_MP3, "{00000055-0000-0010-8000-00AA00389B71}"},
      {&MEDIASUBTYPE_AAC, "{000000FF-0000-0010-8000-00AA00389B71}"},
      {&MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(winbase::GuidToStringA(*c.subtype), c.text);
    EXPECT_TRUE(IsFourCCGuid(*c.subtype)) << c.text;
  }
  EXPECT_EQ(FOURCCMap(MAKEFOURCC('N', 'V', '1', '2')), MEDIASUBTYPE_NV12);
  EXPECT_EQ(FOURCCMap(MEDIASUBTYPE_I420).GetFOURCC(),
            MAKEFOURCC('I', '4', '2', '0'));
  // These subtypes do not have the common tail of the GUIDs above, so their first field must not
  // be taken for a FourCC.
  EXPECT_FALSE(IsFourCCGuid(MEDIASUBTYPE_RGB24));
  EXPECT_FALSE(IsFourCCGuid(MEDIASUBTYPE_MPEG2_VIDEO));
}

TEST(FormatBlocks, FieldsSitWhereOtherComponentsReadThem) {
  struct Case {
    const char* field;
    size_t offset;
    size_t expected;
  };
  // The offsets follow from the fields in front. AvgTimePerFrame comes after two RECTs of 16 bytes
  // and two DWORDs, so 32 + 8 = 40. The members before MinFrameInterval end at 100, and its 8-byte
  // alignment moves it to 104. A change in packing or field order shows up here.
  const Case cases[] = {
      {"VIDEOINFOHEADER.AvgTimePerFrame", offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40},
      {"VIDEOINFOHEADER2.dwPictAspectRatioX", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56},
      {"VIDEOINFOHEADER2.dwControlFlags", offsetof(VIDEOINFOHEADER2, dwControlFlags), 64},
      {"MPEG2VIDEOINFO.cbSequenceHeader", offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116},
      {"MPEG2VIDEOINFO.dwProfile", offsetof(MPEG2VIDEOINFO, dwProfile), 120},
      {"WAVEFORMATEX.nSamplesPerSec", offsetof(WAVEFORMATEX, nSamplesPerSec), 4},
      {"WAVEFORMATEX.cbSize", offsetof(WAVEFORMATEX, cbSize), 16},
      {"WAVEFORMATEXTENSIBLE.dwChannelMask", offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), 20},
      {"WAVEFORMATEXTENSIBLE.SubFormat", offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24},
      {"VIDEO_STREAM_CONFIG_CAPS.MinFrameInterval", offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval), 104},
      {"VIDEO_STREAM_CONFIG_CAPS.MaxBitsPerSecond", offsetof(VIDEO_STREAM_CONFIG_CAPS, MaxBitsPerSecond), 124},
  };
  for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
}

}  // namespace
