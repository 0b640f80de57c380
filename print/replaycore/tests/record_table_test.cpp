// Sizes and bounds of every record kind, and the faults of lengths that do not
// add up: a record table read through the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "drawfix/dib_builders.h"
#include "drawfix/draw_command_writer.h"
#include "files/draw_command_file.h"
#include "files/record_format.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using namespace drawfix;

// Builds pages with DrawCommandWriter, writes them to disk and reads them back through
// DrawCommandFile, checking type, size, bounds and raw bytes. The writer returns the offset of a
// record as it adds it, and those offsets are both the places to read and, by their differences,
// the expected sizes. In a type word the low byte is the kind and the high byte the sub-kind.
// Later tests damage a record by patching its length fields or cutting the page, then expect
// OutOfRange or FileReadError depending on which part no longer fits.
struct Expected {
  const char* name;
  std::uint32_t offset;
  WORD type;
  RECT bounds;
};

class RecordTableTest : public testing::MachineRootTest {};

TEST_F(RecordTableTest, EveryKindHasItsSizeAndBounds) {
  DrawCommandWriter page;
  std::vector<Expected> expected;
  // Records must be added in page order, because the check below takes the start of the following
  // entry as the end of this one.
  auto add = [&](const char* name, std::uint32_t offset, WORD type, RECT bounds) {
    expected.push_back({name, offset, type, bounds});
  };
  BitmapBlit blit;
  blit.x = 10, blit.y = -20, blit.cx = 8, blit.cy = 2;
  blit.bitmap.width = 8, blit.bitmap.height = 2, blit.bitmap.width_bytes = 2;
  blit.rows = {1, 2, 3, 4};
  // Right and bottom are position plus extent: 10 + 8 = 18 and -20 + 2 = -18. Negative coordinates
  // must keep their sign.
  add("0/0", page.Add(blit), 0x0000, {10, -20, 18, -18});
  add("0/1", page.Add(PatternBlit{-5, 6, 7, 8}), 0x0100, {-5, 6, 2, 14});
  add("1/1", page.Add(SetState{}), 0x0101, {0, 0, 0, 0});
  for (std::uint8_t sub : {3, 5}) {
    Figure figure;
    figure.sub_kind = sub;
    figure.clip = {1, 2, 30, 40};
    figure.points = {1, 2, 3, 4, 5, 6, 7};
    add(sub == 3 ? "1/3" : "1/5", page.Add(figure), static_cast<WORD>(sub << 8 | 1), {1, 2, 30, 40});
  }
  for (std::uint8_t sub : {4, 6, 7, 8, 9, 10}) {
    StateFigure figure;
    figure.sub_kind = sub;
    figure.clip = {-3, -4, 5, 6};
    // The amount of point data follows the sub-kind, 4 bytes up to 10, so a size that ignored the
    // stored length would be wrong for some of them.
    figure.points = Bytes(sub, 9);
    add("state figure", page.Add(figure), static_cast<WORD>(sub << 8 | 1), {-3, -4, 5, 6});
  }
  add("1/2", page.ResetState(), 0x0201, {0, 0, 0, 0});
  add("2/0", page.Add(Pixel{100, 200, 13, 0}), 0x0002, {100, 200, 101, 201});
  // The corners arrive in reverse and are sorted, and both belong to the rectangle, so right and
  // bottom lie one past the larger values: 50 + 1 = 51 and 9 + 1 = 10.
  add("2/1 reversed", page.Add(PixelRect{50, 9, 40, 3, 13, 0}), 0x0102, {40, 3, 51, 10});
  DibToDevice dib;
  dib.sub_kind = 7;
  dib.clip = {0, 0, 4, 2};
  dib.info = InfoHeader(4, 2, 24);
  dib.image = RawImage(Bytes(24, 0x11));
  add("3", page.Add(dib), 0x0703, {0, 0, 4, 2});
  StretchDib stretch;
  stretch.clip = {5, 6, 7, 8};
  stretch.info = InfoHeader(4, 2, 24);
  stretch.image = RunImage(Bytes(24, 0x22), 12, 2);
  const std::uint32_t stretch_at = page.Add(stretch);
  add("4/0", stretch_at, 0x0004, {5, 6, 7, 8});
  // The reuse record refers to the earlier stretch by its offset, so the stretch has to be on the
  // page first.
  add("4/1", page.AddReuse(stretch, stretch_at), 0x0104, {5, 6, 7, 8});
  Text text;
  text.clip = {-1, -2, 300, 400};
  text.string = "Hello";
  text.font = Bytes(100, 0x33);
  text.font_base = 6;
  text.widths = {1, 2, 3};
  add("5", page.Add(text), 0x0005, {-1, -2, 300, 400});
  const std::uint32_t end = page.End(3);
  page.Add(Pixel{});  // never reached
  const std::string path = WriteFile("kinds.dc", page.bytes());

  DrawCommandFile file;
  file.Open(path.c_str());
  // Starts with no room and serves every record in turn, so ReadRecord has to make it large enough
  // itself.
  HeapBuffer buffer(0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    const std::uint32_t next = i + 1 < expected.size() ? expected[i + 1].offset : end;
    // Only the kind is compared here; the sub-kind shows through the size and bounds.
    EXPECT_EQ(file.RecordType(e.offset) & 0xFF, e.type & 0xFF);
    EXPECT_EQ(file.RecordSize(e.offset), next - e.offset);
    // Starts from values no record here has as its bounds, so a rectangle left unwritten fails the
    // checks, also for records whose bounds are all zero.
    RECT bounds{9, 9, 9, 9};
    file.RecordBounds(e.offset, bounds);
    EXPECT_EQ(bounds.left, e.bounds.left);
    EXPECT_EQ(bounds.top, e.bounds.top);
    EXPECT_EQ(bounds.right, e.bounds.right);
    EXPECT_EQ(bounds.bottom, e.bounds.bottom);
    EXPECT_EQ(file.ReadRecord(e.offset, buffer, 0), next - e.offset);
    EXPECT_EQ(0, std::memcmp(buffer.data(), page.bytes().data() + e.offset, next - e.offset));
  }
  EXPECT_EQ(file.RecordType(end) & 0xFF, 0xFF);
  EXPECT_EQ(file.RecordSize(end), 0u);
  RECT bounds{9, 9, 9, 9};
  file.RecordBounds(end, bounds);
  // The OR is zero only if all four sides are zero.
  EXPECT_EQ(bounds.left | bounds.top | bounds.right | bounds.bottom, 0);
}

TEST_F(RecordTableTest, TheStateRecordsNeedOnlyTheirTypeWord) {
  DrawCommandWriter page;
  const std::uint32_t set_at = page.Raw(Bytes{0x01, 0x01});
  page.Raw(Bytes(20, 0xEE));  // whatever follows the type word
  const std::uint32_t reset_at = page.Raw(Bytes{0x01, 0x02});
  const std::string path = WriteFile("state.dc", page.bytes());
  DrawCommandFile file;
  file.Open(path.c_str());
  // The size is 2 + 20 = 22 whatever the bytes after the type word hold; the reset record is the
  // type word alone.
  EXPECT_EQ(file.RecordSize(set_at), 22u);
  EXPECT_EQ(file.RecordSize(reset_at), 2u);
}

TEST_F(RecordTableTest, HeaderOnlyReadsStopAfterTheBitmapInfo) {
  DrawCommandWriter page;
  DibToDevice dib;
  dib.info = InfoHeader(4, 2, 8, BI_RGB, {}, 2);  // 48 bytes with two colours
  dib.info.resize(48, 0x44);
  // The 8 pixel bytes take 10 in the record, which is the image length expected below.
  dib.image = RawImage(Bytes(8, 0x11));
  const std::uint32_t dib_at = page.Add(dib);
  StretchDib stretch;
  stretch.info = dib.info;
  stretch.image = RawImage(Bytes(8, 0x11));
  const std::uint32_t stretch_at = page.Add(stretch);
  const std::string path = WriteFile("header-only.dc", page.bytes());
  DrawCommandFile file;
  file.Open(path.c_str());
  HeapBuffer buffer(0);
  struct Case {
    std::uint32_t offset;
    // The fixed part's size and the position of the image length differ by kind. A whole DIB
    // record is 34 + 48 + 10 = 92 bytes and a header-only read stops at 82; for the stretch it is
    // 108 and 98.
    DWORD fixed, image_length_at;
  } cases[] = {{dib_at, 34, 30}, {stretch_at, 50, 46}};
  for (const auto& c : cases) {
    EXPECT_EQ(file.ReadRecord(c.offset, buffer, record::kHeaderOnly), c.fixed + 48);
    // The length in the buffer is cleared because no image bytes follow it there. The full read
    // into the same buffer must bring back the stored 10.
    EXPECT_EQ(record::U32(buffer.bytes() + c.image_length_at), 0u);
    EXPECT_EQ(file.ReadRecord(c.offset, buffer, 0), c.fixed + 48 + 10);
    EXPECT_EQ(record::U32(buffer.bytes() + c.image_length_at), 10u);
  }
}

TEST_F(RecordTableTest, InvalidKindsAreOutOfRange) {
  // Unknown kinds (6 and 0xFE) and known kinds with a sub-kind just outside their range: kind 1
  // takes 1 to 10, so 0 and 11 fail, and kinds 0, 2 and 4 stop at 1.
  const WORD invalid[] = {0x0006, 0x00FE, 0x0200, 0x0001, 0x0B01, 0x0202, 0x0204};
  for (WORD type : invalid) {
    SCOPED_TRACE(type);
    DrawCommandWriter page;
    // Long enough that the refusal comes from the type word and not from missing bytes.
    Bytes record(100, 0);
    record[0] = static_cast<std::uint8_t>(type);
    record[1] = static_cast<std::uint8_t>(type >> 8);
    const std::uint32_t at = page.Raw(record);
    const std::string path = WriteFile("invalid.dc", page.bytes());
    DrawCommandFile file;
    file.Open(path.c_str());
    RECT bounds;
    HeapBuffer buffer(0);
    EXPECT_THROW(file.RecordSize(at), OutOfRange);
    EXPECT_THROW(file.RecordBounds(at, bounds), OutOfRange);
    EXPECT_THROW(file.ReadRecord(at, buffer, 0), OutOfRange);
  }
}

TEST_F(RecordTableTest, LengthsThatRunPastTheFileOrBelowZeroAreOutOfRange) {
  struct Case {
    const char* name;
    // Gets a page holding only the header, so the record it adds starts at 12, where the loop
    // below reads it.
    std::function<void(DrawCommandWriter&)> write;
  };
  const Case cases[] = {
      {"text with a negative width count",
       [](DrawCommandWriter& page) {
         Text text;
         text.string = "ab";
         text.widths = {1};
         const std::uint32_t at = page.Add(text);
         // The count is signed, so it would shrink the computed size instead of adding to it.
         page.Patch16(at + 79, 0xFC18);  // -1000
       }},
      {"figure whose point data runs past the end",
       [](DrawCommandWriter& page) {
         StateFigure figure;
         figure.points = Bytes(10, 1);
         const std::uint32_t at = page.Add(figure);
         // In 32 bits this equals -16, so a sum that wrapped would come out 16 below the fixed
         // part and seem to fit.
         page.Patch32(at + 12, 0xFFFFFFF0);
       }},
      {"DIB whose lengths add up past 4 GiB",
       [](DrawCommandWriter& page) {
         DibToDevice dib;
         dib.info = InfoHeader(1, 1, 24);
         dib.image = RawImage(Bytes(4, 0));
         const std::uint32_t at = page.Add(dib);
         // The two lengths add up to exactly 2^32. A 32-bit sum would wrap to 0 and leave just the
         // 34 fixed bytes, which do fit the file.
         page.Patch32(at + 26, 0x80000000);
         page.Patch32(at + 30, 0x80000000);
       }},
      {"blit cut short", [](DrawCommandWriter& page) {
         BitmapBlit blit;
         blit.bitmap.width = 8, blit.bitmap.height = 1, blit.bitmap.width_bytes = 1;
         blit.rows = {0xFF};
         page.Add(blit);
         // Drops the single row byte: the fixed part can still be read, but the size it gives ends
         // one byte past the file.
         page.Truncate(page.Offset() - 1);
       }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawCommandWriter page;
    c.write(page);
    const std::string path = WriteFile("long.dc", page.bytes());
    DrawCommandFile file;
    file.Open(path.c_str());
    EXPECT_THROW(file.RecordSize(12), OutOfRange);
  }
}

// Here the fixed part itself is incomplete, so no size can be worked out and the failure is a read
// error, unlike the cases above, where a readable header gives an impossible size.
TEST_F(RecordTableTest, AFixedHeaderCutShortIsAReadError) {
  DrawCommandWriter page;
  page.Raw(Bytes{0x00, 0x00, 1, 2, 3});  // a bitmap blit of five bytes
  const std::string path = WriteFile("cut.dc", page.bytes());
  DrawCommandFile file;
  file.Open(path.c_str());
  EXPECT_THROW(file.RecordSize(12), FileReadError);
}

}  // namespace
}  // namespace replaycore
