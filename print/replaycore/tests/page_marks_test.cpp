/*
 * Checks how page marks, meaning frame lines and watermarks, become drawing elements. Helpers
 * build the raw placement, geometry and watermark records byte by byte. A MarkJournal is made from
 * a placement, AddMarks fills it, and the elements are then read back by index. Picture bits are
 * present only between Lock and Unlock, so tests that look at pixels or colour tables lock the
 * element first. Bitmap files are generated on the spot, some of them damaged, to fix which input
 * is refused and which is tolerated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

#include "elements/payloads.h"
#include "marks/mark_journal.h"
#include "plan/band_assignment.h"
#include "status/replay_exception.h"
#include "tests/replay_fixture.h"

namespace replaycore {
namespace {

using namespace ReplayException;

std::vector<BYTE> Placement(RECT frame, DWORD left, DWORD top, DWORD right, DWORD bottom, RECT watermark = {},
                            LONG page_width = 1000, LONG page_height = 1000) {
  // The entry starts as zeros, so the fields between the leading flag and offset 28, the origin
  // among them, stay 0 unless a test overwrites them.
  std::vector<BYTE> entry(kPlacementEntrySize);
  const LONG printed = 1;
  std::memcpy(entry.data(), &printed, 4);
  // From offset 28 on: the frame, the line kinds of its four sides, the
  // watermark's rectangle and the page size, one LONG each.
  const LONG fields[] = {frame.left,
                         frame.top,
                         frame.right,
                         frame.bottom,
                         static_cast<LONG>(left),
                         static_cast<LONG>(top),
                         static_cast<LONG>(right),
                         static_cast<LONG>(bottom),
                         watermark.left,
                         watermark.top,
                         watermark.right,
                         watermark.bottom,
                         page_width,
                         page_height};
  // Fourteen LONGs take 56 bytes, so the entry has to be 28 + 56 = 84 bytes. A change of layout
  // stops the build here instead of shifting fields unnoticed.
  static_assert(28 + sizeof fields == kPlacementEntrySize);
  std::memcpy(entry.data() + 28, fields, sizeof fields);
  return entry;
}

// The same resolution is stored for both axes, at offsets 0 and 4; the other 24 bytes stay zero.
std::vector<BYTE> Geometry(LONG dpi) {
  std::vector<BYTE> g(32);
  std::memcpy(g.data(), &dpi, 4);
  std::memcpy(g.data() + 4, &dpi, 4);
  return g;
}

// A run is half open: from is its first dot and to is one past its last.
struct LineRun {
  LONG from, to;
  DWORD colour;
};

std::vector<LineRun> VerticalRuns(MarkJournal& journal) {
  std::vector<LineRun> runs;
  for (DWORD i = 0; i < journal.Count(); ++i) {
    int kind = -1;
    auto* p = static_cast<const PixelRectPayload*>(journal.Get(i, kind));
    EXPECT_EQ(kind, kKindPixelRect);
    EXPECT_EQ(p->drawMode.Rop2, 13);
    // The payload's y2 is the last dot drawn, so one is added to get the open end. A dash over
    // dots 0 to 59 becomes the run 0 to 60.
    runs.push_back({p->y1, p->y2 + 1, p->colour});
  }
  return runs;
}

// The dash length is the resolution divided by 6, with a minimum of 1: 360 gives 60, 300 gives 50,
// and 3 would give 0 and is raised to 1. Dashes start black and the gaps are drawn as white
// rectangles, not skipped. The last run is cut at the line's end, so 100 dots at 360 dpi split
// into 60 black and 40 white.
TEST(PageMarksTest, DashedLinesHaveDashesOfASixthOfAnInch) {
  struct Case {
    const char* name;
    LONG dpi;
    LONG length;
    std::vector<LineRun> runs;
  } cases[] = {
      {"360 dpi", 360, 240, {{0, 60, 0}, {60, 120, 0xFFFFFF}, {120, 180, 0}, {180, 240, 0xFFFFFF}}},
      {"300 dpi", 300, 150, {{0, 50, 0}, {50, 100, 0xFFFFFF}, {100, 150, 0}}},
      {"a 100-dot line", 360, 100, {{0, 60, 0}, {60, 100, 0xFFFFFF}}},
      {"below 6 dpi dashes stay one dot", 3, 3, {{0, 1, 0}, {1, 2, 0xFFFFFF}, {2, 3, 0}}},
  };
  for (const auto& c : cases) {
    // Type 2 on the left side alone selects one dashed vertical line, and the frame's height is
    // the line's length.
    auto placement = Placement({0, 0, 10, c.length}, 2, 0, 0, 0);
    MarkJournal journal(placement.data());
    auto geometry = Geometry(c.dpi);
    journal.AddMarks(geometry.data(), nullptr);
    auto runs = VerticalRuns(journal);
    // This has to be an ASSERT, because the loop below indexes the expected runs by the actual
    // count.
    ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].from, c.runs[i].from) << c.name << " " << i;
      EXPECT_EQ(runs[i].to, c.runs[i].to) << c.name << " " << i;
      EXPECT_EQ(runs[i].colour, c.runs[i].colour) << c.name << " " << i;
    }
  }
}

// Type 1 draws a solid line, 0 and 6 draw nothing, and 3 is refused with OutOfRange.
TEST(PageMarksTest, LineTypesChooseSolidNoneOrAreRefused) {
  auto geometry = Geometry(360);
  struct Case {
    DWORD type;
    std::size_t elements;
    bool refused;
  } cases[] = {{0, 0, false}, {1, 1, false}, {6, 0, false}, {3, 0, true}};
  for (const auto& c : cases) {
    auto placement = Placement({5, 7, 50, 90}, c.type, 0, 0, 0);
    MarkJournal journal(placement.data());
    if (c.refused) {
      EXPECT_THROW(journal.AddMarks(geometry.data(), nullptr), OutOfRange) << c.type;
      continue;
    }
    journal.AddMarks(geometry.data(), nullptr);
    EXPECT_EQ(journal.Count(), c.elements) << c.type;
    if (c.elements) {
      RECT r;
      journal.Bounds(0, r);
      EXPECT_EQ(r.left, 5);
      // Bounds are open on the right: a line one dot wide at x = 5 spans 5 to 6.
      EXPECT_EQ(r.right, 6);
      EXPECT_EQ(r.top, 7);
      EXPECT_EQ(r.bottom, 90);
    }
  }
  auto placement = Placement({0, 0, 10, 10}, 1, 1, 1, 1);
  MarkJournal journal(placement.data());
  journal.AddMarks(geometry.data(), nullptr);
  EXPECT_EQ(journal.Count(), 4u);  // one one-dot-wide rectangle a side
  RECT r;
  // An index past the last element is refused instead of being read.
  EXPECT_THROW(journal.Bounds(40, r), InvalidArg);
  // Ending the sheet empties the journal, so indexes obtained before it are no longer valid.
  journal.EndSheet();
  EXPECT_EQ(journal.Count(), 0u);
}

// An 8-bit BMP file of w x h pixels, with palette entry 0 black and entry 1 grey.
std::vector<BYTE> Bmp8(LONG w, LONG h, bool cut_bits = false) {
  // Rows are rounded up to a multiple of 4 bytes, so widths of 1 to 4 all take 4. The bits then
  // start at 14 + 40 + 1024 = 1078.
  const DWORD table = 256 * 4, stride = (w + 3) & ~3;
  const DWORD offset = 14 + 40 + table;
  std::vector<BYTE> file(offset + stride * h, 0);
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(&file[10], &offset, 4);
  BITMAPINFOHEADER header{40, w, h, 1, 8, 0, 0, 0, 0, 0, 0};
  std::memcpy(&file[14], &header, 40);
  // The colour table starts at 54, after the file header and the 40-byte info header. Entry 0 is
  // left black and the other 255 become grey 128, each with its fourth byte at 0.
  for (int i = 1; i < 256; ++i) std::memset(&file[54 + 4 * i], 128, 3);
  for (DWORD i = 0; i < stride * h; ++i) file[offset + i] = static_cast<BYTE>(i % 2);
  // Three bytes of bits remain, which is less than one row.
  if (cut_bits) file.resize(offset + 3);
  return file;
}

// The record has fixed offsets: the kind at 10, the colour from 280, the density at 284 and the
// path from 286 to the end at 814. Kind 0 is text and 1 is a picture. The path is copied with its
// terminator, which must fall inside the field.
std::vector<BYTE> WatermarkRecord(const std::string& path, DWORD kind, BYTE red, BYTE green, BYTE blue, SHORT density) {
  std::vector<BYTE> record(814, 0);
  std::memcpy(&record[10], &kind, 4);
  record[280] = red;
  record[281] = green;
  record[282] = blue;
  std::memcpy(&record[284], &density, 2);
  std::memcpy(&record[286], path.c_str(), path.size() + 1);
  return record;
}

class WatermarkTest : public testing::MachineRootTest {};

// For text, the black palette entry is replaced by the chosen colour lightened by the density, and
// grey stays as it is. At 50 a component of 0 becomes 255 - 255 * 50 / 100 = 128, while 255 stays
// 255. For a picture every entry checked moves towards white: 100 leaves it alone and 0 gives 255.
TEST_F(WatermarkTest, TextWatermarksTakeTheLightenedColourAndPicturesTheirDensity) {
  const std::string path = WriteFile("mark.bmp", Bmp8(4, 2));
  // The watermark reaches from -10 to 50 across and from 20 to 60 down on a page of 30 by 40, so
  // its bounds are cut on three sides.
  auto placement = Placement({}, 0, 0, 0, 0, {-10, 20, 50, 60}, 30, 40);
  auto geometry = Geometry(360);
  struct Case {
    const char* name;
    DWORD kind;
    SHORT density;
    BYTE black[3];
    BYTE grey;
  } cases[] = {
      {"text 255,0,0 at 50", 0, 50, {255, 128, 128}, 128},
      {"picture at 100 keeps its colours", 1, 100, {0, 0, 0}, 128},
      {"picture at 0 is white", 1, 0, {255, 255, 255}, 255},
  };
  for (const auto& c : cases) {
    auto record = WatermarkRecord(path, c.kind, 255, 0, 0, c.density);
    MarkJournal journal(placement.data());
    journal.AddMarks(geometry.data(), record.data());
    ASSERT_EQ(journal.Count(), 1u) << c.name;
    EXPECT_EQ(journal.Kind(0), kKindStretchDib);
    RECT bounds;
    journal.Bounds(0, bounds);
    EXPECT_EQ(bounds.left, 0) << c.name;  // clipped to the page
    EXPECT_EQ(bounds.right, 30) << c.name;
    EXPECT_EQ(bounds.bottom, 40) << c.name;
    // Each printed copy locks the element again, so the second pass must find the same colours as
    // the first.
    for (int copy = 0; copy < 2; ++copy) {
      journal.Lock(0);
      int kind = -1;
      auto* p = static_cast<const StretchDibPayload*>(journal.Get(0, kind));
      ASSERT_NE(p->bits, nullptr);
      EXPECT_EQ(p->rop, 0x01000000u);
      // The colour table follows directly after the 40-byte info header.
      const BYTE* table = reinterpret_cast<const BYTE*>(p->info) + 40;
      for (int b = 0; b < 3; ++b) EXPECT_EQ(table[b], c.black[b]) << c.name << " copy " << copy << " byte " << b;
      EXPECT_EQ(table[4], c.grey) << c.name << " copy " << copy;
      journal.Unlock(0);
      // Unlocking clears the bits pointer but leaves the payload itself readable, so a stale use
      // shows up as null.
      EXPECT_EQ(p->bits, nullptr);
    }
  }
}

TEST_F(WatermarkTest, BrokenPicturesAreRefusedClearly) {
  auto placement = Placement({}, 0, 0, 0, 0, {0, 0, 10, 10});
  auto geometry = Geometry(360);
  auto bmp = Bmp8(4, 2);
  auto not_bmp = bmp;
  not_bmp[0] = 'X';
  auto offset_past_end = bmp;
  // One mebibyte is far beyond the 1086 bytes of this small file.
  const DWORD far = 1 << 20;
  std::memcpy(&offset_past_end[10], &far, 4);
  struct Case {
    const char* name;
    std::vector<BYTE> file;
    bool missing;
    int status;
  } cases[] = {
      {"missing file", {}, true, 100},
      {"no BM signature", not_bmp, false, 404},
      {"bits offset past the file", offset_past_end, false, 404},
  };
  for (const auto& c : cases) {
    const std::string path = c.missing ? "C:\\none.bmp" : WriteFile("broken.bmp", c.file);
    auto record = WatermarkRecord(path, 1, 0, 0, 0, 100);
    MarkJournal journal(placement.data());
    // The exception is caught by hand because its status is checked as well as the fact that it
    // was thrown: 100 for a missing file, 404 for malformed content.
    try {
      journal.AddMarks(geometry.data(), record.data());
      ADD_FAILURE() << c.name;
    } catch (const RepExp& e) {
      EXPECT_EQ(e.status(), c.status) << c.name;
    }
  }
  // A picture whose file ends early loads what is there, the rest zero.
  const std::string cut = WriteFile("cut.bmp", Bmp8(4, 2, true));
  auto record = WatermarkRecord(cut, 1, 0, 0, 0, 100);
  MarkJournal journal(placement.data());
  journal.AddMarks(geometry.data(), record.data());
  journal.Lock(0);
  int kind = -1;
  auto* p = static_cast<const StretchDibPayload*>(journal.Get(0, kind));
  const BYTE* bits = static_cast<const BYTE*>(p->bits);
  // The shortened file still holds the bits 0, 1, 0. Byte 3 would be 1 in the full file, so
  // reading 0 there shows that the missing part is zero filled. The size stays 2 rows of 4 bytes.
  EXPECT_EQ(bits[1], 1);
  EXPECT_EQ(bits[3], 0);
  EXPECT_EQ(p->bitsSize, 8u);
  journal.Unlock(0);
  // A path without its end inside the field is refused.
  auto unterminated = WatermarkRecord("x", 1, 0, 0, 0, 100);
  // All 528 bytes of the path field are overwritten, so no terminator is left before the record
  // ends.
  std::memset(&unterminated[286], 'A', 814 - 286);
  MarkJournal other(placement.data());
  EXPECT_THROW(other.AddMarks(geometry.data(), unterminated.data()), OutOfRange);
}

// A 1-bit BMP file of 8 x 2 pixels whose header is `header_size` bytes long,
// with a two-entry colour table of distinct colours after it.
std::vector<BYTE> Bmp1(DWORD header_size) {
  // The 12-byte core header differs in two ways: its sizes are 16-bit fields and its colour
  // entries take 3 bytes instead of 4. Its bits therefore start at 14 + 12 + 6 = 32, against 14 +
  // 40 + 8 = 62 for the 40-byte header.
  const bool core = header_size == 12;
  const DWORD entry = core ? 3 : 4;
  const DWORD offset = 14 + header_size + 2 * entry;
  std::vector<BYTE> file(offset + 2 * 4, 0);
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(&file[10], &offset, 4);
  std::memcpy(&file[14], &header_size, 4);
  if (core) {
    const WORD fields[4] = {8, 2, 1, 1};
    std::memcpy(&file[18], fields, 8);
  } else {
    const LONG size[2] = {8, 2};
    const WORD planes_bits[2] = {1, 1};
    std::memcpy(&file[18], size, 8);
    std::memcpy(&file[26], planes_bits, 4);
  }
  const BYTE colours[2][3] = {{10, 20, 30}, {200, 210, 220}};
  // The table is placed after the header's stated size, so a loader that assumed 40 bytes would
  // read the wrong colours for the other layouts.
  for (int i = 0; i < 2; ++i) std::memcpy(&file[14 + header_size + i * entry], colours[i], 3);
  // The two rows get different bytes, so swapped or shifted rows would be noticed.
  file[offset] = 0xF0;
  file[offset + 4] = 0x0F;
  return file;
}

// Whatever header the file has, the payload carries a 40-byte header with the colour table right
// behind it. The 3-byte entries of the core layout are widened to 4 with a zero.
TEST_F(WatermarkTest, EveryHeaderLayoutKeepsItsColourTable) {
  auto placement = Placement({}, 0, 0, 0, 0, {0, 0, 16, 4});
  auto geometry = Geometry(360);
  for (const DWORD header_size : {12u, 40u, 42u, 108u, 124u}) {
    const std::string path = WriteFile("layout.bmp", Bmp1(header_size));
    auto record = WatermarkRecord(path, 1, 0, 0, 0, 100);
    MarkJournal journal(placement.data());
    journal.AddMarks(geometry.data(), record.data());
    journal.Lock(0);
    int kind = -1;
    auto* p = static_cast<const StretchDibPayload*>(journal.Get(0, kind));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(p->info);
    EXPECT_EQ(header->biSize, 40u) << header_size;
    EXPECT_EQ(header->biWidth, 8) << header_size;
    EXPECT_EQ(header->biHeight, 2) << header_size;
    EXPECT_EQ(header->biBitCount, 1) << header_size;
    const BYTE* table = reinterpret_cast<const BYTE*>(p->info) + 40;
    const BYTE expected[8] = {10, 20, 30, 0, 200, 210, 220, 0};
    EXPECT_EQ(std::memcmp(table, expected, 8), 0) << header_size;
    EXPECT_EQ(static_cast<const BYTE*>(p->bits)[0], 0xF0) << header_size;
    EXPECT_EQ(static_cast<const BYTE*>(p->bits)[4], 0x0F) << header_size;
    journal.Unlock(0);
  }
}

// Coordinates near the ends of LONG must be refused rather than wrap. A left edge of 0 less an
// origin of the smallest LONG would be 2147483648, one more than LONG can hold, and a width from
// the smallest to the largest value does not fit either.
TEST_F(WatermarkTest, PlacementsOutsideTheCoordinateRangeAreRefused) {
  const std::string path = WriteFile("mark.bmp", Bmp8(4, 2));
  auto record = WatermarkRecord(path, 1, 0, 0, 0, 100);
  auto geometry = Geometry(360);
  constexpr LONG kMin = std::numeric_limits<LONG>::min(), kMax = std::numeric_limits<LONG>::max();
  struct Case {
    const char* name;
    LONG origin_x;
    RECT frame, watermark;
    bool with_watermark;
  } cases[] = {
      {"picture left less the origin", kMin, {}, {0, 0, 10, 10}, true},
      {"picture wider than the range", 0, {}, {kMin, 0, kMax, 10}, true},
      {"frame at the range's end", 0, {0, 0, kMax, 10}, {}, false},
      {"frame from the range's start", 0, {kMin, 0, 10, 10}, {}, false},
  };
  for (const auto& c : cases) {
    auto placement = Placement(c.frame, 1, 0, 1, 0, c.watermark);
    // The horizontal origin is the LONG at offset 4, which Placement leaves at 0.
    std::memcpy(&placement[4], &c.origin_x, 4);
    MarkJournal journal(placement.data());
    EXPECT_THROW(journal.AddMarks(geometry.data(), c.with_watermark ? record.data() : nullptr), OutOfRange) << c.name;
  }
}

TEST(ApplyDensityTest, FieldsMoveTowardsTheirMaximum) {
  BITMAPINFOHEADER h{40, 2, 1, 1, 24, 0, 0, 0, 0, 0, 0};
  // Two pixels of 3 bytes and 2 bytes of padding make up one row. At density 50 the value 100
  // becomes 255 - 155 * 50 / 100 = 178, and 255 is already at the maximum.
  BYTE bits[8] = {0, 100, 255, 0, 10, 20, 0, 0};
  ApplyDensity(&h, bits, 50, sizeof bits);
  EXPECT_EQ(bits[0], 128);  // 255 - 255 * 50 / 100
  EXPECT_EQ(bits[1], 178);
  EXPECT_EQ(bits[2], 255);
  struct {
    BITMAPINFOHEADER h;
    DWORD masks[3];
  } info16{{40, 1, 1, 1, 16, 0, 0, 0, 0, 0, 0}, {}};
  BYTE pixel[4] = {0, 0, 0, 0};  // 5-5-5 black
  ApplyDensity(&info16.h, pixel, 0, sizeof pixel);
  // At density 0 each 5-bit field reaches 31, which gives 0x7FFF; the unused top bit stays clear.
  EXPECT_EQ(pixel[0] | (pixel[1] << 8), 0x7FFF);
  BITMAPINFOHEADER odd{40, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0};
  // A depth of 2 bits has no rule for lightening and is refused.
  EXPECT_THROW(ApplyDensity(&odd, pixel, 50, sizeof pixel), OutOfRange);
}

}  // namespace
}  // namespace replaycore
