// Draw-object files: header words, pens, brushes and the pattern brush's
// BITMAP at 20 and bits at 52 of its data.
#include <gtest/gtest.h>

#include "drawfix/draw_object_writer.h"
#include "record_walk.h"

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

// The two constructor arguments fill the last two words of the 12-byte header.
TEST(DrawObjectWriter, HeaderCarriesTheSignatureAndTheJobQueuesTwoWords) {
  EXPECT_EQ(DrawObjectWriter(0, 3).bytes(), (Bytes{0x4F, 0x45, 0x0C, 0x00, 0x00, 0x03, 0x00, 0x03, 0, 0, 3, 0}));
}

// Each call returns the offset of the object's length word, the value that draw-command records
// use to name it. The pen at 12 takes 4 + 10 bytes, which puts the hatched brush at 26.
TEST(DrawObjectWriter, ObjectsAreALengthAndTheirDataAtTheReturnedOffsets) {
  DrawObjectWriter w;
  const std::uint32_t pen = w.Pen(5, 3, -1, 0x123456);
  const std::uint32_t hatched = w.HatchedBrush(4, 0xAABBCC, 0x010203);
  const std::uint8_t bits[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint32_t pattern = w.PatternBrush({0, 4, 4, 2, 1, 1}, bits);
  const Bytes& b = w.bytes();
  EXPECT_EQ(pen, 12u);
  EXPECT_EQ(U32(b, pen), 10u);
  EXPECT_EQ(U16(b, pen + 4), 5u);
  EXPECT_EQ(U16(b, pen + 6), 3u);
  EXPECT_EQ(U16(b, pen + 8), 0xFFFFu);
  EXPECT_EQ(U32(b, pen + 10), 0x123456u);
  EXPECT_EQ(hatched, 26u);
  EXPECT_EQ(U32(b, hatched), 12u);
  EXPECT_EQ(U16(b, hatched + 4), kBrushHatched);
  EXPECT_EQ(U32(b, hatched + 6), 0xAABBCCu);
  EXPECT_EQ(U16(b, hatched + 10), 4u);
  EXPECT_EQ(U32(b, hatched + 12), 0x010203u);
  const std::size_t data = pattern + 4;
  // The length counts the data but not its own four bytes: 52 ahead of the bits and 8 of bits.
  EXPECT_EQ(U32(b, pattern), 52u + 8);
  EXPECT_EQ(U16(b, data), kBrushPattern);
  EXPECT_EQ(U16(b, data + 20 + 2), 4u);  // bmWidth
  EXPECT_EQ(U16(b, data + 20 + 6), 2u);  // bmWidthBytes
  EXPECT_EQ(b[data + 20 + 9], 1);        // bmBitsPixel
  // The pattern is the last object, so its bits run to the end of the file.
  EXPECT_EQ(Bytes(b.begin() + data + 52, b.end()), Bytes(bits, bits + 8));
}

// LengthOnly writes the four-byte length and no data, so the file is 12 + 4 bytes however large
// the length claims to be. Cutting it to 14 leaves half of the length word.
TEST(DrawObjectWriter, LengthOnlyAndTruncateMakeShortFiles) {
  DrawObjectWriter w;
  const std::uint32_t at = w.LengthOnly(99);
  EXPECT_EQ(U32(w.bytes(), at), 99u);
  EXPECT_EQ(w.bytes().size(), 16u);
  w.Truncate(14);
  EXPECT_EQ(w.bytes().size(), 14u);
}

}  // namespace
}  // namespace drawfix
