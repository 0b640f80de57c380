// Records as the file format lays them out: a walker written here from the
// size table finds every record the writer wrote, and fields sit at their offsets.
#include <gtest/gtest.h>

#include <vector>

#include "drawfix/draw_command_writer.h"
#include "record_walk.h"
#include "run_decode.h"

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

// Keeps only the offsets of the records found, for comparison with those that the writer returned.
std::vector<std::uint32_t> Walk(const Bytes& b) {
  std::vector<std::uint32_t> offsets;
  for (const auto& record : testing::Walk(b)) offsets.push_back(record.offset);
  return offsets;
}

// The header is 12 bytes long, so the first record of a page starts at offset 12, a number that
// other tests use directly.
TEST(DrawCommandWriter, HeaderIsTheSignatureAndFourFreeBytes) {
  const Bytes expected = {0x44, 0x45, 0x0C, 0x00, 0x10, 0x03, 0x00, 0x03, 0, 0, 0, 0};
  EXPECT_EQ(DrawCommandWriter().bytes(), expected);
}

// Notes the offset that each call returns and the type word it should write, then lets Walk find
// the records again from their sizes alone. One wrong size throws off the offsets of the records
// after it. The indices into written used further down follow the order of the calls.
TEST(DrawCommandWriter, EveryKindIsFoundWhereTheSizeTableSaysAndCarriesItsTypeWord) {
  DrawCommandWriter w;
  std::vector<std::pair<std::uint32_t, unsigned>> written;  // offset, type word
  BitmapBlit blit;
  // Eight pixels wide, two rows, two bytes a row, one plane of one bit: that makes the four bytes
  // of rows below.
  blit.bitmap = {0, 8, 2, 2, 1, 1};
  blit.rows = {0xF0, 0x0F, 0xF0, 0x0F};
  written.push_back({w.Add(blit), 0x0000});
  written.push_back({w.Add(PatternBlit{}), 0x0100});
  written.push_back({w.Add(SetState{}), 0x0101});
  written.push_back({w.ResetState(), 0x0201});
  written.push_back({w.Add(Figure{3, kNoRect, 0, 0, 13, 1, 0, 0, 2, Bytes(8, 1)}), 0x0301});
  written.push_back({w.Add(Figure{5, {}, 0, 0, 13, 1, 0, 0, 1, Bytes(12, 2)}), 0x0501});
  // The data length changes with the sub-kind, so the walker has to read it from each record.
  // Sub-kind 5 is left out because it belongs to Figure. The shift binds before the "or", so 4
  // gives 0x0401.
  for (std::uint8_t sub : {4, 6, 7, 8, 9, 10}) written.push_back({w.Add(StateFigure{sub, {}, 1, Bytes(sub, 3)}), 0x0001u | sub << 8});
  written.push_back({w.Add(Pixel{}), 0x0002});
  written.push_back({w.Add(PixelRect{}), 0x0102});
  DibToDevice dib;
  dib.info = Bytes(40, 0);
  dib.image = RunImage(Bytes(12, 5), 6, 2);
  written.push_back({w.Add(dib), 0x0003});
  StretchDib stretch;
  stretch.info = Bytes(44, 0);
  stretch.image = RawImage(Bytes(16, 6));
  // The offset is kept because the reuse record names this record by it.
  const std::uint32_t stretch_at = w.Add(stretch);
  written.push_back({stretch_at, 0x0004});
  written.push_back({w.AddReuse(stretch, stretch_at), 0x0104});
  Text text;
  text.string = "AB";
  text.font = Bytes(100, 9);
  text.widths = {5, 6};
  written.push_back({w.Add(text), 0x0005});
  written.push_back({w.End(), 0x00FF});
  const Bytes& b = w.bytes();
  const auto offsets = Walk(b);
  // Must hold before the loop, which indexes both lists by the same i.
  ASSERT_EQ(offsets.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(offsets[i], written[i].first) << i;
    EXPECT_EQ(U16(b, offsets[i]), written[i].second) << i;
  }
  // The end record is its type word alone, so the file stops two bytes after its offset.
  EXPECT_EQ(b.size(), written.back().first + 2u);
  // 4/1 names the 4/0 record; 3 carries P and Q; text carries S, F, k.
  EXPECT_EQ(U32(b, written[16].first + 42), stretch_at);
  // The length of the info stands at 26 and the info itself starts at 34, so the coding word
  // follows at 34 + 40.
  EXPECT_EQ(U32(b, written[14].first + 26), 40u);
  EXPECT_EQ(U16(b, written[14].first + 34 + 40), 1u);  // coding word of the run-coded image
  EXPECT_EQ(U16(b, stretch_at + 50 + 44), 0u);         // coding word of the raw image
  // The image length counts the coding word: 2 + 16 raw bytes.
  EXPECT_EQ(U32(b, stretch_at + 46), 18u);
  EXPECT_EQ(U32(b, written[17].first + 67), 2u);
  EXPECT_EQ(U16(b, written[17].first + 79), 2u);
  EXPECT_EQ(U16(b, written[17].first + 22), 2u);  // character count
}

// Gives the fields different values, so that two of them swapped or shifted would show at the
// offsets read back.
TEST(DrawCommandWriter, FieldsSitAtTheirOffsets) {
  DrawCommandWriter w;
  const auto pixel_rect = w.Add(PixelRect{9, -2, 3, 4, 7, 0x123456});
  EXPECT_EQ(U16(w.bytes(), pixel_rect + 2), 9u);
  // -2 stored as a 16-bit two's complement word.
  EXPECT_EQ(U16(w.bytes(), pixel_rect + 4), 0xFFFEu);
  EXPECT_EQ(U16(w.bytes(), pixel_rect + 10), 7u);
  EXPECT_EQ(U32(w.bytes(), pixel_rect + 12), 0x123456u);
  SetState state{0x10, 0x20, 6, 2, 0xAA, 0xBB};
  const auto s = w.Add(state);
  EXPECT_EQ(U32(w.bytes(), s + 2), 0x10u);
  EXPECT_EQ(U32(w.bytes(), s + 6), 0x20u);
  EXPECT_EQ(U16(w.bytes(), s + 10), 6u);
  EXPECT_EQ(U16(w.bytes(), s + 12), 2u);
  EXPECT_EQ(U32(w.bytes(), s + 18), 0xBBu);
  BitmapBlit blit;
  blit.brush = 0x77;
  blit.bitmap = {0, 3, 1, 4, 1, 24};
  blit.rows = {1, 2, 3, 0};
  const auto b = w.Add(blit);
  EXPECT_EQ(U32(w.bytes(), b + 14), 0x77u);
  EXPECT_EQ(U16(w.bytes(), b + 30 + 6), 4u);           // bmWidthBytes
  EXPECT_EQ(w.bytes()[b + 30 + 9], 24);                // bmBitsPixel
  EXPECT_EQ(U32(w.bytes(), b + 62), 4u);               // R
  EXPECT_EQ(U32(w.bytes(), b + 66), 1u);               // N
  // The field at 40 counts the bytes of the record from 62 to its end, so adding 62 gives the
  // whole size, which is the distance to the place where the next record would start.
  EXPECT_EQ(U32(w.bytes(), b + 40) + 62, w.Offset() - b);
}

// The font is cut into rows of font_row_bytes, the last one filled up with zeros, and stored as
// runs. The test decodes the block and compares it with the padded font.
TEST(DrawCommandWriter, TextCarriesItsFontAsByteRunRowsAndItsBaseOffset) {
  Text text;
  text.string = "x";
  text.font = Bytes(150, 0);
  // Neighbouring bytes differ, so rows that were shifted or mixed up would not decode to the same
  // font by chance.
  for (std::size_t i = 0; i < text.font.size(); ++i) text.font[i] = static_cast<std::uint8_t>(i * 7);
  text.font_base = 6;
  text.font_row_bytes = 64;
  DrawCommandWriter w;
  const std::uint32_t at = w.Add(text);
  const Bytes& b = w.bytes();
  EXPECT_EQ(U16(b, at + 75), 6u);
  const std::uint32_t font_bytes = U32(b, at + 71);
  // The font block follows the 81 fixed bytes and the one byte of the string "x".
  const Bytes block(b.begin() + at + 81 + 1, b.begin() + at + 81 + 1 + font_bytes);
  const auto font = testing::Decode(block, 1);
  ASSERT_TRUE(font);
  Bytes expected = text.font;
  // 150 bytes need three rows of 64, so 42 zeros are added.
  expected.resize(192, 0);  // three rows of 64, the last padded
  EXPECT_EQ(*font, expected);
  // No font: no block at all.
  text.font.clear();
  const std::uint32_t bare = w.Add(text);
  EXPECT_EQ(U32(w.bytes(), bare + 71), 0u);
}

// Patching and truncating work on bytes already written and do not mend the rest of the record,
// which is how a recording is broken on purpose.
TEST(DrawCommandWriter, PatchesAndTruncationBreakWrittenRecords) {
  DrawCommandWriter w;
  const std::uint32_t at = w.Add(Pixel{});
  w.Patch16(at, 0x0006);
  w.Patch32(at + 8, 0xDEADBEEF);
  EXPECT_EQ(U16(w.bytes(), at), 6u);
  EXPECT_EQ(U32(w.bytes(), at + 8), 0xDEADBEEFu);
  // Four bytes from two before the end would run past it, so the patch is refused and the file
  // does not grow.
  EXPECT_THROW(w.Patch32(w.Offset() - 2, 0), std::out_of_range);
  // Cuts inside the record: its type word and one more byte remain.
  w.Truncate(at + 3);
  EXPECT_EQ(w.Offset(), at + 3);
}

// Sub-kind 4 is a StateFigure's and 5 a Figure's, so each is refused by the other type; 11 lies
// just past the last one a StateFigure may have.
TEST(DrawCommandWriter, WrongSubKindsAreRefused) {
  DrawCommandWriter w;
  Figure figure;
  figure.sub_kind = 4;
  EXPECT_THROW(w.Add(figure), std::invalid_argument);
  for (const std::uint8_t sub_kind : {5, 11}) {
    StateFigure state_figure;
    state_figure.sub_kind = sub_kind;
    EXPECT_THROW(w.Add(state_figure), std::invalid_argument);
  }
}

}  // namespace
}  // namespace drawfix
