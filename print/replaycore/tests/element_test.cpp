// Draw elements: payloads of every record kind against a golden dump, and the
// edge cases of pointers, read modes and 24-bit conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>

#include "drawfix/dib_builders.h"
#include "drawfix/draw_command_writer.h"
#include "drawfix/font_builder.h"
#include "elements/payloads.h"
#include "payload_dump.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "store/draw_element_store.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using namespace drawfix;

// Fills byte i with i * step + 1, cut to eight bits, so a payload read from the wrong offset gives
// other values. Sequence(6, 7) is 1, 8, 15, 22, 29, 36; in Sequence(24, 13) the last byte is 300
// and wraps to 44.
Bytes Sequence(std::size_t size, unsigned step) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * step + 1);
  return out;
}

// Every record class and sub-kind with fields that tell each other apart.
DrawCommandWriter EveryKindPage() {
  // The order of the records matters: MarkersAndEmptyPartsGiveNullPointers finds them by index.
  // The blit, pattern and state records are 0 to 2, the two own figures 3 and 4, the six state
  // figures 5 to 10, the reset 11, and the two texts come last. A record added in between moves
  // those indexes and the golden dump.
  DrawCommandWriter page;
  BitmapBlit blit;
  blit.x = 10, blit.y = 20, blit.cx = 16, blit.cy = 3, blit.src_x = 1, blit.src_y = 2;
  blit.brush = 0x40, blit.rop = 0x00CC0020, blit.bk_colour = 0x112233, blit.text_colour = 0x445566;
  blit.bitmap.width = 16, blit.bitmap.height = 3, blit.bitmap.width_bytes = 2;
  // Three rows (cy) of two bytes (width_bytes) make the six bytes.
  blit.rows = Sequence(6, 7);
  page.Add(blit);
  page.Add(PatternBlit{-1, -2, 30, 40, 0x50, 0x00F00021, 0xAABBCC, 0x010203});
  page.Add(SetState{0x10, 0x20, 7, 2, 0x0F0F0F, 0xF0F0F0});
  Figure own;
  own.sub_kind = 3, own.clip = {1, 2, 3, 4}, own.pen = 0x30, own.brush = 0x34, own.rop2 = 9, own.bk_mode = 2;
  own.bk_colour = 0x111111, own.text_colour = 0x222222, own.count = 3, own.points = Sequence(12, 3);
  page.Add(own);
  // Only the sub-kind, clip and points change; pen, brush, colours and the count of 3 carry over
  // from the figure before. kNoRect is what must come back as a null clip pointer.
  own.sub_kind = 5, own.clip = kNoRect, own.points = Sequence(5, 5);
  page.Add(own);
  // Sub-kinds 3 and 5 are left out because the own figures above use them.
  for (std::uint8_t sub : {4, 6, 7, 8, 9, 10}) {
    StateFigure figure;
    figure.sub_kind = sub, figure.clip = {static_cast<std::int16_t>(-sub), 0, 100, 50}, figure.count = sub;
    figure.points = Sequence(sub * 2u, sub);
    page.Add(figure);
  }
  page.ResetState();
  page.Add(Pixel{5, 6, 11, 0xABCDEF});
  page.Add(PixelRect{9, 8, 7, 6, 12, 0x123456});
  DibToDevice dib;
  dib.clip = {0, 0, 3, 2}, dib.x = 4, dib.y = 5, dib.first_scan = 1, dib.scan_count = 2;
  dib.bk_colour = 0x0A0B0C, dib.text_colour = 0x0D0E0F;
  // Three 8-bit pixels take three bytes, padded to four, so two rows need the eight image bytes
  // below.
  dib.info = InfoHeader(3, 2, 8, BI_RGB, {{1, 2, 3, 0}, {4, 5, 6, 0}}, 2);
  dib.image = RawImage(Sequence(8, 11));
  page.Add(dib);
  StretchDib stretch;
  stretch.clip = {0, 0, 6, 4}, stretch.dst_x = 1, stretch.dst_y = 2, stretch.dst_width = 6, stretch.dst_height = 4;
  stretch.src_x = 0, stretch.src_y = 0, stretch.src_width = 3, stretch.src_height = 2, stretch.brush = 0x60;
  stretch.info = InfoHeader(3, 2, 24);
  // Three 24-bit pixels are 9 bytes, padded to rows of 12; two rows make 24.
  stretch.image = RunImage(Sequence(24, 13), 12, 2);
  // The position of this record is kept because the next one refers back to it instead of standing
  // alone. The changed dst_x tells the two apart in the dump.
  const std::uint32_t stretch_at = page.Add(stretch);
  stretch.dst_x = -9;
  page.AddReuse(stretch, stretch_at);
  Text text;
  text.clip = {0, 0, 200, 20}, text.opaque = {1, 1, 100, 10}, text.x = 3, text.y = 4, text.options = 6;
  text.bk_mode = 2, text.tbreak_extra = 1, text.break_extra = 2, text.break_err = 3, text.break_rem = 4;
  text.break_count = 5, text.char_extra = 6;
  for (std::size_t i = 0; i < text.text_xform.size(); ++i) text.text_xform[i] = static_cast<std::uint8_t>(i);
  text.string = "ABBA";
  FontSpec font;
  font.headerOffset = 0;
  text.font = font.Build();
  text.font_base = 6;
  // One width for each of the four characters of "ABBA".
  text.widths = {10, 11, 12, 13};
  page.Add(text);
  // A text with no font, widths or opaque rectangle, for the null-pointer checks. It has to stay
  // the last record before End(), since the test looks for it at Count() - 1 and for the full text
  // just before it.
  Text bare;
  bare.string = "";
  page.Add(bare);
  page.End();
  return page;
}

class ElementTest : public testing::MachineRootTest {
 protected:
  // Writes the page to a file and returns a store that is already indexed. An exception from
  // Index() passes to the caller, which lets the out-of-range test tell a page that cannot be
  // indexed from a record that fails in Lock().
  std::unique_ptr<DrawElementStore> Open(const DrawCommandWriter& page, const char* name = "page.dc") {
    const std::string path = WriteFile(name, page.bytes());
    auto store = std::make_unique<DrawElementStore>(nullptr, path.c_str());
    store->Index();
    return store;
  }

  std::string Dump(DrawElementStore& store) {
    std::ostringstream out;
    for (DWORD i = 0; i < store.Count(); ++i) {
      // The payload is read only between Lock() and Unlock(), so it is turned into text before the
      // lock is given back.
      store.Lock(i);
      int kind = -1;
      const void* payload = store.Get(i, kind);
      out << i << " " << testing::DumpPayload(kind, payload) << "\n";
      store.Unlock(i);
    }
    return out.str();
  }
};

TEST_F(ElementTest, EveryKindGivesItsGoldenPayload) {
  auto store = Open(EveryKindPage());
  const std::string dump = Dump(*store);
  const std::string golden_path = std::string(REPLAYCORE_TEST_DATA) + "/every_kind_payloads.txt";
  // Setting the variable to any value rewrites the golden file. The temporary stream closes at the
  // end of this statement, so the text is on disk before the file is opened for reading below. A
  // missing golden file reads as empty text and fails the comparison.
  if (std::getenv("REPLAYCORE_UPDATE_GOLDEN")) std::ofstream(golden_path) << dump;
  std::ifstream golden(golden_path);
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(dump, expected.str());
}

TEST_F(ElementTest, MarkersAndEmptyPartsGiveNullPointers) {
  auto store = Open(EveryKindPage());
  int kind;
  store->Lock(4);  // 1/5 with 0x8000 four times
  const auto* figure = static_cast<const OwnFigurePayload*>(store->Get(4, kind));
  EXPECT_EQ(kind, kKindOwnFigure);
  EXPECT_EQ(figure->clip, nullptr);
  store->Lock(11);  // 1/2
  // A reset record has no payload, yet its kind is still reported.
  EXPECT_EQ(store->Get(11, kind), nullptr);
  EXPECT_EQ(kind, kKindResetDrawState);
  const DWORD bare = store->Count() - 1;
  store->Lock(bare);
  const auto* text = static_cast<const TextPayload*>(store->Get(bare, kind));
  EXPECT_EQ(kind, kKindText);
  EXPECT_EQ(text->string, nullptr);
  EXPECT_EQ(text->font, nullptr);
  EXPECT_EQ(text->widths, nullptr);
  EXPECT_EQ(text->opaque, nullptr);
  // The font block leaves room for its base offset in front of it.
  store->Lock(bare - 1);
  const auto* full = static_cast<const TextPayload*>(store->Get(bare - 1, kind));
  ASSERT_NE(full->font, nullptr);
  EXPECT_EQ(full->fontBase, 6);
  FontSpec font;
  // This must describe the same font as the full text in EveryKindPage, because its bytes are
  // compared with the stored block.
  font.headerOffset = 0;
  const Bytes image = font.Build();
  // The size counts the six bytes of the base offset as well as the font image; font points behind
  // them, so font[-6] is the first byte of that room.
  ASSERT_GE(full->fontImageSize, image.size() + 6);
  EXPECT_EQ(0, std::memcmp(full->font, image.data(), image.size()));
  EXPECT_EQ(full->font[-6], 0);
}

// A 2 x 2 image of 16 or 32 bits and its bit-field masks.
struct DeepDib {
  Bytes info;
  Bytes bits;
};

// The sign of the height goes only into the header; the bits are the same for either direction.
// Pixels are stored low byte first, so 0x00, 0xF8 is 0xF800.
DeepDib Dib16(LONG height) {
  // Pure red under 5-6-5, then white, black and pure blue; rows of 4 bytes.
  return {InfoHeader(2, height, 16, BI_BITFIELDS, {}, 0, {0xF800, 0x07E0, 0x001F}),
          Bytes{0x00, 0xF8, 0xFF, 0xFF, 0x00, 0x00, 0x1F, 0x00}};
}

// Each pixel is three colour bytes and a zero, which makes rows of 8 bytes. The colour bytes all
// differ, so a swapped or lost one shows.
DeepDib Dib32(LONG height) {
  return {InfoHeader(2, height, 32), Bytes{0x01, 0x02, 0x03, 0, 0x04, 0x05, 0x06, 0, 0x07, 0x08, 0x09, 0, 0x0A,
                                           0x0B, 0x0C, 0}};
}

TEST_F(ElementTest, TheConversionFlagMakesDeepImagesTwentyFourBit) {
  const DeepDib red = Dib16(2);
  // A negative height marks a top-down image, and the conversion has to keep that sign.
  const DeepDib top_down = Dib32(-2);
  DrawCommandWriter page;
  DibToDevice dib;
  dib.info = red.info;
  dib.image = RawImage(red.bits);
  page.Add(dib);
  StretchDib stretch;
  stretch.info = top_down.info;
  stretch.image = RawImage(top_down.bits);
  page.Add(stretch);
  auto store = Open(page);
  int kind;

  // Set before Lock(), which builds the payload that Get() then hands out.
  store->SetConvertTo24(true);
  store->Lock(0);
  const auto* converted = static_cast<const DibToDevicePayload*>(store->Get(0, kind));
  ASSERT_NE(converted->bits, nullptr);
  EXPECT_EQ(converted->info->bmiHeader.biBitCount, 24);
  EXPECT_EQ(converted->info->bmiHeader.biCompression, BI_RGB);
  // Two 24-bit pixels are 6 bytes, padded to 8, and two rows make 16.
  EXPECT_EQ(converted->info->bmiHeader.biSizeImage, 16u);
  EXPECT_EQ(converted->bitsSize, 16u);
  // Blue comes first: 0xF800 becomes 00 00 FF and 0x001F becomes FF 00 00. A full five-bit value
  // of 31 must widen to 255, not 248. Two zero bytes pad each row.
  const Bytes expected16{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0, 0};
  EXPECT_EQ(Bytes(static_cast<const BYTE*>(converted->bits), static_cast<const BYTE*>(converted->bits) + 16),
            expected16);
  store->Lock(1);
  const auto* stretched = static_cast<const StretchDibPayload*>(store->Get(1, kind));
  EXPECT_EQ(stretched->info->bmiHeader.biBitCount, 24);
  EXPECT_EQ(stretched->info->bmiHeader.biHeight, -2);
  // The fourth byte of each pixel is dropped and each row of 6 bytes gets two of padding.
  const Bytes expected32{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0};
  EXPECT_EQ(Bytes(static_cast<const BYTE*>(stretched->bits), static_cast<const BYTE*>(stretched->bits) + 16),
            expected32);
  store->Unlock(0);
  store->Unlock(1);

  // Without the flag the bits stay as recorded.
  store->SetConvertTo24(false);
  // The read mode goes to 1 and back, ending where it began. Record 0 was handed out in converted
  // form above, and the next Lock() has to give it as recorded.
  store->SetReadMode(1);
  store->SetReadMode(0);
  store->Lock(0);
  const auto* plain = static_cast<const DibToDevicePayload*>(store->Get(0, kind));
  EXPECT_EQ(plain->info->bmiHeader.biBitCount, 16);
  EXPECT_EQ(plain->info->bmiHeader.biCompression, BI_BITFIELDS);
  EXPECT_EQ(Bytes(static_cast<const BYTE*>(plain->bits), static_cast<const BYTE*>(plain->bits) + 8), red.bits);
  store->Unlock(0);
}

TEST_F(ElementTest, HeaderOnlyReadsGiveNullBitsAndKeepTheRecordedHeader) {
  DrawCommandWriter page;
  DibToDevice palette;
  palette.info = InfoHeader(2, 2, 8, BI_RGB, {{1, 2, 3, 0}, {9, 8, 7, 0}}, 2);
  palette.image = RawImage(Bytes(8, 1));
  page.Add(palette);
  const DeepDib deep16 = Dib16(2);
  DibToDevice dib16;
  dib16.info = deep16.info;
  dib16.image = RawImage(deep16.bits);
  page.Add(dib16);
  const DeepDib deep32 = Dib32(2);
  StretchDib stretch32;
  stretch32.info = deep32.info;
  stretch32.image = RunImage(deep32.bits, 8, 2);
  page.Add(stretch32);
  auto store = Open(page);
  store->SetConvertTo24(true);
  // Conversion is on as well, but with no bits to convert the header must keep its recorded depth
  // and compression, as the 16-bit and 32-bit records check.
  store->SetReadMode(1);
  int kind;
  store->Lock(0);
  const auto* table = static_cast<const DibToDevicePayload*>(store->Get(0, kind));
  EXPECT_EQ(table->bits, nullptr);
  EXPECT_EQ(table->bitsSize, 0u);
  // A 40-byte header and two colours of 4 bytes each.
  ASSERT_EQ(table->infoSize, 48u);
  EXPECT_EQ(table->info->bmiColors[1].rgbBlue, 9);
  store->Lock(1);
  const auto* header16 = static_cast<const DibToDevicePayload*>(store->Get(1, kind));
  EXPECT_EQ(header16->bits, nullptr);
  EXPECT_EQ(header16->info->bmiHeader.biBitCount, 16);
  EXPECT_EQ(header16->info->bmiHeader.biCompression, BI_BITFIELDS);
  store->Lock(2);
  const auto* header32 = static_cast<const StretchDibPayload*>(store->Get(2, kind));
  EXPECT_EQ(header32->bits, nullptr);
  EXPECT_EQ(header32->info->bmiHeader.biBitCount, 32);
}

TEST_F(ElementTest, ImagesThatDoNotFitTheirRecordAreOutOfRange) {
  struct Case {
    const char* name;
    // Writes a page whose first record carries the fault. The page must still pass indexing, so
    // that the fault comes to light in Lock().
    std::function<void(DrawCommandWriter&)> write;
  };
  const Case cases[] = {
      {"image part of one byte",
       [](DrawCommandWriter& page) {
         DibToDevice dib;
         dib.info = InfoHeader(2, 2, 24);
         dib.image = RawImage(Bytes(16, 0));
         const std::uint32_t at = page.Add(dib);
         page.Patch32(at + 30, 1);
         page.Truncate(page.Offset() - 17);
       }},
      {"raw bits shorter than the image",
       [](DrawCommandWriter& page) {
         DibToDevice dib;
         dib.info = InfoHeader(2, 2, 24);
         // A 2 x 2 image of 24 bits needs 16 bytes, one more than given.
         dib.image = RawImage(Bytes(15, 0));
         page.Add(dib);
       }},
      {"colour table cut short",
       [](DrawCommandWriter& page) {
         DibToDevice dib;
         // The header announces two colours but only one follows.
         dib.info = InfoHeader(2, 2, 8, BI_RGB, {{1, 2, 3, 0}}, 2);
         dib.image = RawImage(Bytes(8, 0));
         page.Add(dib);
       }},
      {"no header at all",
       [](DrawCommandWriter& page) {
         StretchDib stretch;
         // Twelve bytes are fewer than the 40 of a BITMAPINFOHEADER.
         stretch.info = Bytes(12, 0);
         page.Add(stretch);
       }},
      {"masks missing",
       [](DrawCommandWriter& page) {
         StretchDib stretch;
         // BI_BITFIELDS calls for three colour masks after the header, and none are passed here.
         stretch.info = InfoHeader(2, 2, 16, BI_BITFIELDS);
         stretch.image = RawImage(Bytes(8, 0));
         page.Add(stretch);
       }},
      {"decoded rows too few to convert",
       [](DrawCommandWriter& page) {
         DibToDevice dib;
         // Four rows of 8 bytes need 32 bytes, but the image decodes to two rows, 16 bytes.
         dib.info = InfoHeader(2, 4, 32);
         dib.image = RunImage(Bytes(16, 7), 8, 2);
         page.Add(dib);
       }},
      {"blit bitmap larger than its rows",
       [](DrawCommandWriter& page) {
         BitmapBlit blit;
         blit.bitmap.width = 8, blit.bitmap.height = 2, blit.bitmap.width_bytes = 1;
         blit.rows = {1, 2};
         // The record is written with matching sizes and one field is patched afterwards, so the
         // lengths around it stay consistent and only the bitmap's height disagrees with its rows.
         const std::uint32_t at = page.Add(blit);
         page.Patch16(at + 34, 3);  // three rows of one byte in two bytes
       }},
      {"blit rows too narrow for the width",
       [](DrawCommandWriter& page) {
         BitmapBlit blit;
         blit.bitmap.width = 8, blit.bitmap.height = 2, blit.bitmap.width_bytes = 1, blit.bitmap.bits_pixel = 1;
         blit.rows = {1, 2};
         const std::uint32_t at = page.Add(blit);
         page.Patch16(at + 32, 9);  // nine one-bit pixels in one byte
       }},
      {"blit payload without its row header",
       [](DrawCommandWriter& page) {
         BitmapBlit blit;
         blit.payload_override = {1, 0, 0};
         page.Add(blit);
       }},
      {"font block without its row header", [](DrawCommandWriter& page) {
         Text text;
         text.string = "A";
         text.font_block_override = {1, 2, 3};
         page.Add(text);
       }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawCommandWriter page;
    c.write(page);
    std::unique_ptr<DrawElementStore> store;
    try {
      store = Open(page);
    } catch (const RepExp& e) {
      // A case that fails in indexing is reported and skipped, and the remaining cases still run.
      ADD_FAILURE() << "indexing failed: " << e.message();
      continue;
    }
    // The case with too few decoded rows is about the conversion, so the flag is on for the whole
    // table.
    store->SetConvertTo24(true);
    EXPECT_THROW(store->Lock(0), OutOfRange);
    // A Lock() that throws must not leave the element marked as built.
    EXPECT_FALSE(store->IsBuilt(0));
  }
}

}  // namespace
}  // namespace replaycore
