/*
 * Drives the generator library through its exported entries and decodes what it writes, and also
 * tests the row code and the stream decoder alone. PrintSheet runs a whole job from open to close
 * and collects the output in an Output, and Decode turns those bytes into page images through
 * DecodeStream and PageRaster. Tests that need a single odd call use Cmdgen and OpenDocument
 * directly. A script has to be written before Cmdgen is constructed, because the library reads it
 * while loading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/replaycore/replaycore.h"
#include "page_raster.h"
#include "platform/byte_order.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "raster_stream.h"

namespace {

using cmdgen::PageImage;

// The job and page information structures as the print-properties library fills them.
std::vector<std::uint8_t> JobInfo(bool colour, std::uint32_t width, std::uint32_t height, std::uint32_t dpi = 360) {
  // The fields written here take 34 bytes. The padding is worked out from the current size, so the
  // structure stays at 92 bytes if a field is added.
  platform::ByteWriter w;
  w.u16(1);
  w.u32(colour ? 2 : 0);
  w.u32(1);
  w.u32(dpi);
  w.u32(dpi);
  w.u32(dpi);
  w.u32(dpi);
  w.u32(width);
  w.u32(height);
  w.zeros(92 - w.size());
  return w.take();
}
std::vector<std::uint8_t> PageInfo() {
  // Two bytes of value 1 and 52 zeros, 54 bytes in all.
  platform::ByteWriter w;
  w.u16(1);
  w.zeros(52);
  return w.take();
}

// A deterministic sheet: a grey ramp across, dark blocks and white margins.
std::uint8_t SheetGrey(std::uint32_t x, std::uint32_t y) {
  // The sheet test relies on this margin of 4 columns and 3 rows staying free of dots.
  if (x < 4 || y < 3) return 255;
  // Blocks of 16 by 16 dots: at (64, 16) the sum is 4 + 1 = 5, so the dot is dark. At (20, 5) the
  // sum is 1, and the ramp gives 140 + 15 = 155.
  if ((x / 16 + y / 16) % 5 == 0) return 20;
  return static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
}

// The same sheet with the channels apart, white staying white.
std::uint8_t SheetColour(std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
  // Grey 20 becomes 20, 60 and 68 in channels 0, 1 and 2. White is left out because 255 ^ 40 = 215
  // would put ink in the margins.
  const std::uint8_t grey = SheetGrey(x, y);
  return grey == 255 ? grey : static_cast<std::uint8_t>(grey ^ (channel * 40));
}

// Collects what the generator writes. Its address is the context of the write callback, so it has
// to stay in place while the document is open.
struct Output {
  std::vector<std::uint8_t> bytes;
  bool fail = false;
  static int Write(void* context, const void* data, DWORD count) {
    auto* out = static_cast<Output*>(context);
    // Zero reports failure to the generator and 1 success.
    if (out->fail) return 0;
    auto p = static_cast<const std::uint8_t*>(data);
    out->bytes.insert(out->bytes.end(), p, p + count);
    return 1;
  }
};

// Loads the library and finds its entries by ordinal, then unloads it on destruction. Documents
// have to be closed while this object lives. Check loaded() before calling an entry, as each
// pointer may be null.
class Cmdgen {
 public:
  Cmdgen() {
    module_ = LoadLibraryA("CMDGEN.DLL");
    // Leaves the pointers null, so loaded() is false and no entry is looked up in a null module.
    if (!module_) return;
    open_ = Entry<VornOpenFunction>(10);
    start_ = Entry<VornStartPageFunction>(11);
    band_ = Entry<VornBandFunction>(12);
    close_ = Entry<VornCloseFunction>(14);
    reset_ = Entry<VornResetFunction>(15);
    end_ = Entry<VornEndPageFunction>(16);
  }
  ~Cmdgen() {
    if (module_) FreeLibrary(module_);
  }
  bool loaded() const { return module_ && open_ && start_ && band_ && close_ && reset_ && end_; }

  template <class F>
  F Entry(WORD ordinal) {
    return platform::EntryAs<F>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
  }

  HMODULE module_ = nullptr;
  VornOpenFunction open_ = nullptr;
  VornStartPageFunction start_ = nullptr;
  VornBandFunction band_ = nullptr;
  VornCloseFunction close_ = nullptr;
  VornResetFunction reset_ = nullptr;
  VornEndPageFunction end_ = nullptr;
};

// A document of the generator for a job of the given kind, writing into out.
struct OpenDocument {
  // Opens the document at once and keeps the result in opened for the test to check. The init
  // block points at this object's own out member, so the object must not be copied or moved.
  OpenDocument(Cmdgen& generator, bool colour, std::uint32_t width, std::uint32_t height, bool failing_output = false)
      : gen(generator), job(JobInfo(colour, width, height)), page(PageInfo()) {
    // Set before the open call, which may already write.
    out.fail = failing_output;
    opened = gen.open_(&handle, job.data(), &init);
  }
  int StartPage() { return gen.start_(handle, page.data()); }
  // Ends page 1 as not cancelled and closes the document. The results are not checked, so this is
  // for tests that look at the stream afterwards.
  void Finish() {
    VornPageEnd end{1, 0};
    gen.end_(handle, &end);
    gen.close_(handle);
  }

  Cmdgen& gen;
  Output out;
  VornInitBlock init{"a", "b", nullptr, 0, &Output::Write, &out};
  std::vector<std::uint8_t> job, page;
  VornHandle handle = nullptr;
  // Not zero, so a document that was never opened cannot pass for a successful one.
  int opened = -1;
};

class CmdgenTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::InstallBuiltModules(); }

  // Call this before constructing Cmdgen, or the library has already loaded without it.
  void WriteScript(const std::string& text) { std::ofstream(platform::StateFolder() / "cmdgen.ini") << text; }
  std::string CallLog() {
    std::ifstream in(platform::StateFolder() / "cmdgen-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Prints one sheet of the given size in bands of band_height rows and
  // returns the generator's stream.
  std::vector<std::uint8_t> PrintSheet(bool colour, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t band_height, bool cancel = false,
                                       std::uint8_t (*pixel_value)(std::uint32_t, std::uint32_t,
                                                                   std::uint32_t) = SheetColour) {
    Cmdgen gen;
    EXPECT_TRUE(gen.loaded());
    // The expectation above does not stop the function, and going on would call through null
    // pointers.
    if (!gen.loaded()) return {};
    Output out;
    VornInitBlock init{"init1", "init2", nullptr, 0, &Output::Write, &out};
    auto job = JobInfo(colour, width, height);
    auto page = PageInfo();
    VornHandle handle = nullptr;
    EXPECT_EQ(gen.open_(&handle, job.data(), &init), 0);
    EXPECT_EQ(gen.start_(handle, page.data()), 0);
    const std::uint32_t pixel = colour ? 3 : 1;
    // Rows are padded to a multiple of four bytes: 203 grey dots take 204 bytes, and 97 colour
    // dots take 291 rounded up to 292.
    const std::uint32_t stride = (width * pixel + 3) & ~3u;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * band_height);
    for (std::uint32_t top = 0; top < height; top += band_height) {
      // The last band may be shorter: 150 rows in bands of 64 give 64, 64 and 22.
      const std::uint32_t rows = std::min(band_height, height - top);
      for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t x = 0; x < width; ++x)
          for (std::uint32_t c = 0; c < pixel; ++c)
            buffer[r * stride + x * pixel + c] = pixel_value(x, top + r, c);
      // The band lies in sheet coordinates, while the dirty rectangle below is relative to it and
      // so starts at 0, 0.
      VornRect band{0, top, width, top + rows};
      VornRect dirty{0, 0, width, rows};
      VornPlane plane0{stride, buffer.data()};
      EXPECT_EQ(gen.band_(handle, &dirty, &plane0, nullptr, &band, 0), 0);
    }
    VornPageEnd end{1, cancel ? 1u : 0u};
    EXPECT_EQ(gen.end_(handle, &end), 0);
    EXPECT_EQ(gen.close_(handle), 0);
    return out.bytes;
  }


 public:
  // Decodes a framed stream or a bare payload. Without an error pointer a failed decode fails the
  // test; with one, the caller judges the message. A failure gives an empty list even when pages
  // were completed before it. It is public and static so that tests without the fixture can call
  // it.
  static std::vector<PageImage> Decode(const std::vector<std::uint8_t>& stream, std::string* error = nullptr) {
    std::vector<PageImage> pages;
    cmdgen::PageRaster raster([&](const cmdgen::DocumentHeader&, const PageImage& page) {
      pages.push_back(page);
      return true;
    });
    std::size_t at = 0;
    std::string message;
    bool ok = cmdgen::DecodeStream(
        [&](std::uint8_t* buffer, std::size_t size) {
          // Once the stream is used up n is 0, which the decoder takes as the end. The copy is
          // then skipped, as an empty vector may have a null data pointer.
          std::size_t n = std::min(size, stream.size() - at);
          if (n) std::memcpy(buffer, stream.data() + at, n);
          at += n;
          return n;
        },
        raster, message);
    if (error) *error = message;
    EXPECT_TRUE(ok || error) << message;
    return ok ? pages : std::vector<PageImage>{};
  }


 protected:
  // The payloads of the data records alone, as a port receives them.
  static std::vector<std::uint8_t> Payloads(const std::vector<std::uint8_t>& framed,
                                            std::vector<std::uint16_t>* sections = nullptr) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    // Walks the records by their headers, dropping these and noting section numbers if asked. It
    // expects whole records, as the generator writes them.
    while (at + 2 <= framed.size()) {
      std::uint16_t header = platform::load_le16(&framed[at]);
      at += 2;
      if (header == 0) {
        if (sections) sections->push_back(platform::load_le16(&framed[at]));
        at += 2;
        continue;
      }
      std::size_t n = header & 0x7FFF;
      out.insert(out.end(), framed.begin() + static_cast<std::ptrdiff_t>(at),
                 framed.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    return out;
  }

  // As a member it is built before SetUp runs, so the modules are installed with the test's own
  // machine root in place.
  platform::testing::ScopedMachineRoot root_;
};

struct SheetCase {
  const char* name;
  bool colour;
  std::uint32_t width, height;
};

class CmdgenSheetTest : public CmdgenTest, public ::testing::WithParamInterface<SheetCase> {};

// Prints the same sheet once as a single band and then in bands of several heights, and expects
// identical bits. A halftone that restarted with each band would show up here.
TEST_P(CmdgenSheetTest, PlanesDoNotDependOnBandingAndPayloadsDecodeAlone) {
  const SheetCase& c = GetParam();
  auto whole = PrintSheet(c.colour, c.width, c.height, c.height);
  auto pages = Decode(whole);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].planes, c.colour ? 6u : 1u);
  EXPECT_EQ(pages[0].width, c.width);
  EXPECT_EQ(pages[0].height, c.height);
  // Heights that do not divide the sheet are included: 150 rows in bands of 7 end with a band of
  // 3.
  for (std::uint32_t band_height : {1u, 7u, 32u, 64u}) {
    auto banded = Decode(PrintSheet(c.colour, c.width, c.height, band_height));
    ASSERT_EQ(banded.size(), 1u);
    EXPECT_EQ(banded[0].bits, pages[0].bits) << "band height " << band_height;
  }
  // Without the record headers the stream begins with a tag, so this also covers the decoder's
  // unframed path.
  auto alone = Decode(Payloads(whole));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].bits, pages[0].bits);
  // White margins print no dot; the dark blocks print some.
  std::size_t dots = 0;
  // Both conditions are needed: an empty page would pass the margin check, so the total must be
  // above zero.
  for (std::uint32_t p = 0; p < pages[0].planes; ++p)
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        bool dot = pages[0].Dot(p, x, y);
        if (x < 4 || y < 3) {
          EXPECT_FALSE(dot) << p << " " << x << " " << y;
        }
        dots += dot;
      }
  EXPECT_GT(dots, 0u);
}

// Neither width is a multiple of 8, so the last byte of a plane row is partly used: 203 dots take
// 26 bytes and 97 take 13.
INSTANTIATE_TEST_SUITE_P(Sheets, CmdgenSheetTest,
                         ::testing::Values(SheetCase{"grey", false, 203, 150}, SheetCase{"colour", true, 97, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CmdgenTest, RecordsAreFramedBySectionWithBlocksCutAt32767Bytes) {
  // 3000 dots are 375 bytes per plane row; 6 planes and 40 rows make 90000 bytes before coding,
  // enough to need more than one record.
  auto framed = PrintSheet(true, 3000, 40, 40);
  std::vector<std::uint16_t> sections;
  Payloads(framed, &sections);
  // Header, page and trailer, each opened once and in this order.
  EXPECT_EQ(sections, (std::vector<std::uint16_t>{9, 2, 1}));
  // Every record fits 32767 bytes; a block cut in several has bit 15 on its last record only.
  std::size_t at = 0, records = 0, long_blocks = 0, fragments = 0;
  while (at < framed.size()) {
    std::uint16_t header = platform::load_le16(&framed[at]);
    at += 2;
    if (header == 0) {
      at += 2;
      continue;
    }
    ++records;
    // Counts the records since the last one that had bit 15 set. More than one at such a record
    // means the block was cut.
    ++fragments;
    if (header & 0x8000) {
      if (fragments > 1) ++long_blocks;
      fragments = 0;
    }
    at += header & 0x7FFF;
  }
  // Landing exactly on the end shows that the last record is whole, and no fragments left over
  // shows that the last block was closed.
  EXPECT_EQ(at, framed.size());
  EXPECT_EQ(fragments, 0u);
  EXPECT_GE(long_blocks, 1u);
  // Header, page start, page end and document end take one record each and the cut band at least
  // two, which makes six.
  EXPECT_GT(records, 5u);
}

// Black prints black ink on every dot, whatever the dot's cell of the
// threshold matrix; white prints nothing. (The top cell of the matrix once
// got a cyan dot and no black one: black stopped at 254 in the separation.)
TEST_F(CmdgenTest, BlackAreasPrintBlackOnEveryDot) {
  constexpr std::uint32_t kSide = 64, kBlackPlane = 3;
  const auto black_left_half = [](std::uint32_t x, std::uint32_t, std::uint32_t) -> std::uint8_t {
    // The left 32 columns are black in all three channels and the rest are white.
    return x < kSide / 2 ? 0 : 255;
  };
  const auto pages = Decode(PrintSheet(true, kSide, kSide, 16, false, black_left_half));
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].planes, 6u);
  std::uint32_t black_missing = 0, ink_on_white = 0;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      if (x < kSide / 2) {
        // Only the black plane is asked about here; on the white half any of the six planes counts
        // as a fault.
        black_missing += !pages[0].Dot(kBlackPlane, x, y);
      } else {
        for (std::uint32_t plane = 0; plane < 6; ++plane) ink_on_white += pages[0].Dot(plane, x, y);
      }
    }
  EXPECT_EQ(black_missing, 0u);
  EXPECT_EQ(ink_on_white, 0u);
}

TEST_F(CmdgenTest, CancelledPageIsMarkedInItsEnd) {
  auto pages = Decode(PrintSheet(false, 40, 20, 10, /*cancel=*/true));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].cancelled);
}

// The buffer is black although the dirty rectangle is empty, so rows sent by mistake would show as
// dots. The page still has its full size from the paper, with each byte zero.
TEST_F(CmdgenTest, UntouchedBandSendsNoRows) {
  Cmdgen gen;
  ASSERT_TRUE(gen.loaded());
  OpenDocument doc(gen, true, 64, 16);
  ASSERT_EQ(doc.opened, 0);
  ASSERT_EQ(doc.StartPage(), 0);
  std::vector<std::uint8_t> black(64 * 3 * 16, 0);
  VornRect band{0, 0, 64, 16}, none{0, 0, 0, 0};
  VornPlane plane0{64 * 3, black.data()};
  ASSERT_EQ(gen.band_(doc.handle, &none, &plane0, nullptr, &band, 0), 0);
  doc.Finish();
  auto pages = Decode(doc.out.bytes);
  ASSERT_EQ(pages.size(), 1u);
  for (auto byte : pages[0].bits) ASSERT_EQ(byte, 0);
}

TEST_F(CmdgenTest, ScriptForcesResultsAndFailsTheNthCall) {
  // Forces 7 for every page start and 1 for the second band call.
  WriteScript("[results]\nVornStartPage=7\n[fail]\nVornBand=2\n");
  Cmdgen gen;
  ASSERT_TRUE(gen.loaded());
  OpenDocument doc(gen, false, 32, 8);
  ASSERT_EQ(doc.opened, 0);
  EXPECT_EQ(doc.StartPage(), 7);
  std::vector<std::uint8_t> rows(32 * 8, 255);
  VornRect band{0, 0, 32, 8}, dirty{0, 0, 32, 8};
  VornPlane plane0{32, rows.data()};
  // The forced start did nothing, so the generator has no page yet.
  EXPECT_NE(gen.band_(doc.handle, &dirty, &plane0, nullptr, &band, 0), 0);
  EXPECT_EQ(gen.band_(doc.handle, &dirty, &plane0, nullptr, &band, 0), 1);
  // Closes directly, because Finish would first end a page that was never started.
  gen.close_(doc.handle);
  std::string log = CallLog();
  EXPECT_NE(log.find("VornStartPage() -> 7 (forced)"), std::string::npos) << log;
  EXPECT_NE(log.find("VornBand(band 0,0,32,8 dirty 0,0,32,8) -> 1 (forced)"), std::string::npos) << log;
}

TEST_F(CmdgenTest, ChecksumModePassesBandBytesThrough) {
  WriteScript("[cmdgen]\nmode=checksums\n");
  Cmdgen gen;
  ASSERT_TRUE(gen.loaded());
  OpenDocument doc(gen, true, 5, 3);
  ASSERT_EQ(doc.opened, 0);
  ASSERT_EQ(doc.StartPage(), 0);
  // Five dots take 15 colour bytes in a row of 16 and 5 tag bytes in a row of 8. The bytes left
  // over are padding, filled with values too, so hashing them would change the result.
  std::vector<std::uint8_t> colour(16 * 3), tags(8 * 3);
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 13);
  for (std::size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<std::uint8_t>(i);
  VornRect band{0, 0, 5, 3}, dirty{0, 0, 5, 3};
  VornPlane plane0{16, colour.data()}, plane1{8, tags.data()};
  ASSERT_EQ(gen.band_(doc.handle, &dirty, &plane0, &plane1, &band, 0), 0);
  doc.Finish();
  auto pages = Decode(doc.out.bytes);
  ASSERT_EQ(pages.size(), 1u);
  // The usual FNV-1a starting value, the same as the default of Fnv1a.
  std::uint64_t expected0 = 14695981039346656037ull, expected1 = 14695981039346656037ull;
  for (int r = 0; r < 3; ++r) {
    // Each row goes on from the hash of the one before and leaves out its padding, as the
    // checksums in the stream do.
    expected0 = cmdgen::Fnv1a(colour.data() + r * 16, 15, expected0);
    expected1 = cmdgen::Fnv1a(tags.data() + r * 8, 5, expected1);
  }
  EXPECT_EQ(pages[0].band_checksums, (std::vector<std::uint64_t>{expected0, expected1}));
}

TEST_F(CmdgenTest, FailedWriteCallbackFailsTheEntry) {
  Cmdgen gen;
  ASSERT_TRUE(gen.loaded());
  // The output refuses from the first write, so the open call itself must fail and leave no handle
  // to close.
  OpenDocument doc(gen, false, 32, 8, /*failing_output=*/true);
  EXPECT_NE(doc.opened, 0);
  EXPECT_EQ(doc.handle, nullptr);
}

TEST_F(CmdgenTest, RefusesBandsWhosePlanesAreTooShort) {
  Cmdgen gen;
  ASSERT_TRUE(gen.loaded());
  OpenDocument doc(gen, true, 32, 8);
  ASSERT_EQ(doc.opened, 0);
  ASSERT_EQ(doc.StartPage(), 0);
  std::vector<std::uint8_t> rows(32 * 8);
  VornRect band{0, 0, 32, 8}, dirty{0, 0, 32, 8};
  // 32 colour dots need 96 bytes per row, and this plane gives 32.
  VornPlane plane0{32, rows.data()};  // a grey-sized row for a colour job
  EXPECT_NE(gen.band_(doc.handle, &dirty, &plane0, nullptr, &band, 0), 0);
  // The left edge lies right of the right edge. The plane below has a full 96-byte row, so the row
  // length is no reason to refuse it.
  VornRect inverted{10, 0, 5, 8};
  VornPlane wide{96, rows.data()};
  EXPECT_NE(gen.band_(doc.handle, &dirty, &wide, nullptr, &inverted, 0), 0);
  gen.close_(doc.handle);
}

TEST(RasterStream, RowCodeRoundTripsAndRefusesCodeThatDoesNotFit) {
  // The fixed seed gives the same rows on each run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::uint8_t> row(random() % 700);
    // About three bytes in four are zero, so rows mix runs with literal stretches. Rows of no
    // bytes can occur as well.
    for (auto& b : row) b = (random() % 4 == 0) ? static_cast<std::uint8_t>(random()) : 0;
    std::vector<std::uint8_t> code;
    cmdgen::PackRow(row, code);
    std::vector<std::uint8_t> back(row.size());
    ASSERT_TRUE(cmdgen::UnpackRow(code, back));
    ASSERT_EQ(back, row);
    // One byte more than the code yields: a row that comes out short must be refused too.
    std::vector<std::uint8_t> shorter(row.size() + 1);
    EXPECT_FALSE(cmdgen::UnpackRow(code, shorter));
  }
  std::vector<std::uint8_t> out(4);
  // In turn: the control byte without a meaning, 6 literals announced with 2 present, 257 - 240 =
  // 17 repeats for 4 bytes of room, and a repeat of 4 whose byte is missing.
  const std::vector<std::vector<std::uint8_t>> bad = {{0x80}, {0x05, 1, 2}, {0xF0, 1}, {0xFD}};
  for (const auto& code : bad) EXPECT_FALSE(cmdgen::UnpackRow(code, out));
}

TEST(RasterStream, MalformedStreamsAreRefusedWithAReason) {
  cmdgen::DocumentHeader header;
  header.paper_width = 16;
  header.paper_height = 2;
  auto doc = cmdgen::HeaderBlock(header);
  auto page = cmdgen::PageStartBlock({1, 0, 0, 0});
  // A band of 16 by 2 dots whose first row alone is dirty: one row of 2 bytes.
  auto band = cmdgen::BandBlockHead({0, 0, 16, 2}, {0, 0, 16, 1}, 1, 2);
  std::vector<std::uint8_t> row = {0xFF, 0x00};
  cmdgen::AppendBandRow(band, row);
  cmdgen::FinishBlock(band);
  auto end = cmdgen::PageEndBlock(false);
  auto fin = cmdgen::DocumentEndBlock(1);
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Claims two rows for a dirty rectangle one row high.
  auto wrong_rows = cmdgen::BandBlockHead({0, 0, 16, 2}, {0, 0, 16, 1}, 2, 2);
  cmdgen::AppendBandRow(wrong_rows, row);
  cmdgen::FinishBlock(wrong_rows);
  // The dirty right edge is 17 in a band 16 dots wide.
  auto outside = cmdgen::BandBlockHead({0, 0, 16, 2}, {0, 0, 17, 1}, 1, 2);
  cmdgen::AppendBandRow(outside, row);
  cmdgen::FinishBlock(outside);
  // A right edge far below a far-right left edge: its width does not fit.
  auto wrapped = cmdgen::BandBlockHead({1375797504, 0, -1701183488, 2}, {0, 0, 0, 0}, 0, 2);
  // The width would be -1701183488 - 1375797504 = -3076980992, below the least 32-bit value. The
  // edges have to be compared without subtracting.
  cmdgen::FinishBlock(wrapped);
  std::vector<std::uint8_t> unknown = {'X', 'X', 'X', 'X', 0, 0, 0, 0};
  // Claims a body of 0x7FFFFFFF bytes with none behind it; the head alone has to be enough to
  // refuse it.
  std::vector<std::uint8_t> huge = {'R', 'S', 'B', 'D', 0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    const char* reason;
  } cases[] = {
      {"empty", {}, "empty stream"},
      {"no document end", join({doc, page, band, end}), "before its document end"},
      {"band outside a page", join({doc, band}), "band outside a page"},
      {"no header", join({page}), "does not begin with a document header"},
      {"unknown block", join({doc, unknown}), "unknown block"},
      {"rows not matching dirty rows", join({doc, page, wrong_rows}), "row count"},
      {"dirty outside band", join({doc, page, outside}), "dirty rectangle"},
      {"band edges whose width overflows", join({doc, page, wrapped}), "band rectangle out of range"},
      {"cut inside a block", std::vector<std::uint8_t>(doc.begin(), doc.end() - 3), "ends inside"},
      {"block too long", join({doc, page, huge}), "too long"},
  };
  for (const auto& c : cases) {
    // Each reason is a part of the message, so block numbers and offsets may change without
    // breaking the cases.
    std::string error;
    auto pages = CmdgenTest::Decode(c.stream, &error);
    EXPECT_TRUE(pages.empty()) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  // The same parts in the right order and complete, which shows that the cases above fail for
  // their own defect.
  auto good = CmdgenTest::Decode(join({doc, page, band, end, fin}), &error);
  ASSERT_EQ(good.size(), 1u) << error;
  // The row bytes are 0xFF and 0x00: dot 7 is the last of the first byte and dot 8 the first of
  // the second.
  EXPECT_TRUE(good[0].Dot(0, 7, 0));
  EXPECT_FALSE(good[0].Dot(0, 8, 0));
}

}  // namespace
