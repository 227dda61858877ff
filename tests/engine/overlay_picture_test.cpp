// The overlay pictures: PNG with and without alpha, BMP and JPEG files made
// by ffmpeg decode to the pixels ffmpeg reads from them; damaged files, other
// formats, oversized headers and files that are not regular are not loaded.
#include "engine/util/overlay_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/image_compare.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::LoadOverlayPicture;
using engine::OverlayPicture;
using orvatest::RawFormat;
using orvatest::RawImage;

// A 24-bit row of 64 pixels takes 192 bytes, already a multiple of four, so rows padded to four
// bytes come out as long as ffmpeg's packed ones.
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

class OverlayPictureTest : public ::testing::Test {
 protected:
  // The ending of `name` makes ffmpeg pick the file format. `filter` goes into the command line
  // unquoted, so it must hold no spaces.
  std::filesystem::path Make(const std::string& name, const std::string& filter) {
    const auto file = dir_.path() / name;
    EXPECT_TRUE(orvatest::RunFfmpeg("-f lavfi -i testsrc2=s=" + std::to_string(kPictureWidth) + "x" +
                                    std::to_string(kPictureHeight) + " -frames:v 1 -vf " + filter + " " +
                                    file.string()));
    return file;
  }
  // ffmpeg's own decode of `file` as packed top-down rows.
  std::vector<std::uint8_t> FfmpegPixels(const std::filesystem::path& file, const char* format) {
    // Each call reuses this one name. The bytes are read into memory before returning, so a later
    // call does not disturb an earlier result.
    const auto raw = dir_.path() / "reference.raw";
    EXPECT_TRUE(orvatest::RunFfmpeg("-i " + file.string() + " -f rawvideo -pix_fmt " + format + " " + raw.string()));
    return orvatest::ReadBytes(raw);
  }
  orvatest::TempDir dir_{"orva-overlay-picture"};
};

TEST_F(OverlayPictureTest, FilesDecodeToThePixelsFfmpegReads) {
  const struct {
    const char* name;
    const char* filter;
    int bytesPerPixel;
    // PNG and BMP are lossless and must match exactly. JPEG decoders may round differently, so
    // that case only needs to come close.
    double minimumPsnr;  // 100: equal
  } cases[] = {
      {"alpha.png", "format=rgba,colorchannelmixer=aa=0.5", 4, 100},
      {"plain.png", "format=rgb24", 3, 100},
      {"plain.bmp", "format=bgr24", 3, 100},
      {"photo.jpg", "format=yuvj420p", 3, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = Make(c.name, c.filter);
    const std::optional<OverlayPicture> picture = LoadOverlayPicture(file.wstring());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, kPictureWidth);
    EXPECT_EQ(picture->height, kPictureHeight);
    // This must stop the test on a mismatch: the count chooses the format and step by which the
    // rows are read below, and a wrong one could read past their end.
    ASSERT_EQ(picture->bytesPerPixel, c.bytesPerPixel);
    // Going down the picture from Top() means going backwards in memory, hence the negative sign.
    EXPECT_EQ(picture->Pitch(), -picture->Stride());
    const bool alpha = c.bytesPerPixel == 4;
    const auto reference = FfmpegPixels(file, alpha ? "bgra" : "bgr24");
    const RawFormat format = alpha ? RawFormat::kBgr32 : RawFormat::kBgr24;
    // The top row is at Top(): the rows lie bottom row first.
    const RawImage ours{format, kPictureWidth, kPictureHeight, picture->rows.data(), picture->Stride(), true};
    const RawImage theirs{format, kPictureWidth, kPictureHeight, reference.data(), 0, false};
    const orvatest::ImagePsnr psnr = orvatest::Compare(ours, theirs);
    EXPECT_GE(psnr.luma, c.minimumPsnr);
    EXPECT_GE(std::min(psnr.chroma1, psnr.chroma2), c.minimumPsnr);
    // The comparison above yields only luma and chroma, so alpha is checked separately, on the top
    // row. It is the fourth byte of each pixel: column 63 reads byte 255, the last of a 256-byte
    // row.
    if (alpha) {
      for (int x = 0; x < kPictureWidth; ++x)
        EXPECT_EQ(picture->Top()[x * 4 + 3], reference[x * 4 + 3]) << "column " << x;
    }
  }
}

TEST_F(OverlayPictureTest, DamagedForeignAndBlockingFilesAreNotLoaded) {
  const auto png = Make("whole.png", "format=rgb24");
  std::vector<std::uint8_t> bytes = orvatest::ReadBytes(png);
  const auto truncated = dir_.path() / "truncated.png";
  // The first half keeps the PNG signature and header, so the damage shows only once the pixel
  // data runs out.
  orvatest::WriteBytes(truncated, bytes.data(), bytes.size() / 2);
  // A valid header (with its checksum) that claims 30000 x 30000 pixels.
  const auto huge = dir_.path() / "huge.png";
  // At 8 bits and three channels the claimed size is 2,700,000,000 bytes, more than a signed
  // 32-bit integer holds, while the data decompresses to just 1000 bytes.
  ASSERT_EQ(
      std::system(("python3 -c \"import struct,zlib,sys;h=struct.pack('>IIBBBBB',30000,30000,8,2,0,0,0);"
                   "c=lambda t,d:struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d));"
                   "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',h)+c(b'IDAT',zlib.compress(b'\\0'*"
                   "1000))+c(b'IEND',b''))\" > " +
                   huge.string())
                      .c_str()),
      0);
  const auto gif = Make("moving.gif", "format=rgb8");
  const auto fifo = dir_.path() / "x.png";
  // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
  // opened it that way would hang the test rather than fail it, and the .png ending gives no
  // warning.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& file : {truncated, huge, gif, fifo, dir_.path() / "missing.png", dir_.path()}) {
    SCOPED_TRACE(file.string());
    EXPECT_FALSE(LoadOverlayPicture(file.wstring()));
  }
}

}  // namespace
}  // namespace enginetest
