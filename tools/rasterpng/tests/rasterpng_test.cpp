/*
 * Runs the built rasterpng program on small streams and checks its exit code, its output and the
 * PNGs it writes. TwoPages builds a stream in memory, the fixture's Write puts it on disk,
 * RunProgram runs the tool, and ReadPng loads a result for pixel checks. Each plane's dot sits in
 * its own column, so one row of a picture shows which ink each plane got. ReadPng reports failure
 * as an empty picture, so the tests assert a width or channel count before they index pixels.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "page_pictures.h"
#include "platform/testing/child_process.h"
#include "raster_stream.h"

namespace {

namespace fs = std::filesystem;

// Programs are built beside the modules folder.
fs::path Tool() { return platform::testing::ModuleBuildFolder().parent_path() / "bin" / "rasterpng"; }


// A stream of two pages of 16 x 4 dots with `planes` planes: page 1 has a dot
// at (x = plane, y = 1) on each plane, page 2 is blank.
std::vector<std::uint8_t> TwoPages(std::uint16_t planes, bool framed) {
  cmdgen::DocumentHeader header;
  header.planes = planes;
  header.paper_width = 16;
  header.paper_height = 4;
  header.colour = planes == 6 ? 2 : 0;
  // The second rectangle covers row 1 alone, so rows 0, 2 and 3 have no data and must come out
  // white.
  auto band = cmdgen::BandBlockHead({0, 0, 16, 4}, {0, 1, 16, 2}, 1, 2);
  for (std::uint16_t p = 0; p < planes; ++p) {
    // The leftmost dot is the highest bit: plane 3 gives 0x80 >> 3 = 0x10, the dot at x = 3. The
    // second byte holds dots 8 to 15, all blank.
    std::vector<std::uint8_t> row = {static_cast<std::uint8_t>(0x80 >> p), 0};
    cmdgen::AppendBandRow(band, row);
  }
  cmdgen::FinishBlock(band);
  std::vector<std::vector<std::uint8_t>> blocks = {cmdgen::HeaderBlock(header), cmdgen::PageStartBlock({1, 0, 0, 0}),
                                                   band, cmdgen::PageEndBlock(false),
                                                   cmdgen::PageStartBlock({2, 0, 0, 0}), cmdgen::PageEndBlock(false),
                                                   cmdgen::DocumentEndBlock(2)};
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // A bare stream is the same blocks end to end, without section or block frames.
    if (!framed) {
      out.insert(out.end(), blocks[i].begin(), blocks[i].end());
      continue;
    }
    if (i == 0) cmdgen::FrameSection(cmdgen::kSectionHeader, out);
    // Blocks 1 and 4 are the two page starts and block 6 is the document end. These numbers follow
    // the order of the list above and must change with it.
    if (i == 1 || i == 4) cmdgen::FrameSection(cmdgen::kSectionPage, out);
    if (i == 6) cmdgen::FrameSection(cmdgen::kSectionTrailer, out);
    cmdgen::FrameBlock(blocks[i], out);
  }
  return out;
}

// A decoded picture with its rows packed top first, without padding. For a 16-wide RGB picture,
// at(3, 1) is byte (1 * 16 + 3) * 3 = 57. It checks no bounds.
struct Picture {
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

Picture ReadPng(const fs::path& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // The format is left as libpng found it in the file, so the channel count shows whether the tool
  // wrote grey (1) or RGB (3).
  picture.channels = PNG_IMAGE_PIXEL_CHANNELS(image.format);
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  // A half-decoded picture is dropped whole, so a width of 0 covers a missing file and a damaged
  // one alike.
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) picture = {};
  return picture;
}

// GoogleTest builds a new fixture for each test, so each test has its own dir_ for its streams and
// pictures.
class RasterPngTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path path = dir_.path() / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  platform::testing::ScopedMachineRoot dir_;
};

TEST_F(RasterPngTest, WritesEveryPageInInkColoursFromFramedOrBarePayloads) {
  for (bool framed : {true, false}) {
    const auto stream = Write("doc.prn", TwoPages(6, framed));
    // The two passes reuse doc.prn but not the prefix, so the second pass cannot succeed on
    // pictures left by the first.
    const fs::path prefix = dir_.path() / (framed ? "framed" : "bare");
    auto run = platform::testing::RunProgram(Tool(), {stream.string(), prefix.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Picture first = ReadPng(prefix.string() + "-1.png");
    Picture second = ReadPng(prefix.string() + "-2.png");
    ASSERT_EQ(first.width, 16u);
    ASSERT_EQ(first.height, 4u);
    ASSERT_EQ(first.channels, 3);
    ASSERT_EQ(second.width, 16u);
    // Plane 0 is cyan (lets red through least), 1 magenta, 2 yellow (blocks
    // blue), 3 black; 4 and 5 the light inks.
    EXPECT_LT(first.at(0, 1)[0], 40);
    // High blue beside low red tells cyan from black, which would be low in both.
    EXPECT_GT(first.at(0, 1)[2], 200);
    EXPECT_LT(first.at(1, 1)[1], 40);
    EXPECT_LT(first.at(2, 1)[2], 40);
    EXPECT_LT(first.at(3, 1)[1], 40);
    EXPECT_LT(first.at(3, 1)[0], 40);
    // Plane 4 is a light ink, so its dot still lets a good part of the red through.
    EXPECT_GT(first.at(4, 1)[0], 100);
    // With six planes the dots end at x = 5, so x = 6 on the same row is bare paper, as is row 0
    // below.
    EXPECT_EQ(first.at(6, 1)[0], 255);
    EXPECT_EQ(first.at(0, 0)[0], 255);
    // Page 2 has no band at all, yet it must still give a full picture, white in every channel.
    for (std::size_t i = 0; i < second.pixels.size(); ++i) ASSERT_EQ(second.pixels[i], 255);
  }
}

TEST_F(RasterPngTest, DocumentsOneAfterAnotherCountTheirPagesOn) {
  // A port's file: two documents, each numbering its pages from 1.
  for (bool framed : {true, false}) {
    auto first = TwoPages(6, framed);
    const auto second = TwoPages(1, framed);
    // The second document follows with its own header and trailer, so the tool has to start afresh
    // with one plane after six.
    first.insert(first.end(), second.begin(), second.end());
    const auto stream = Write("port.prn", first);
    const fs::path prefix = dir_.path() / (framed ? "framed" : "bare");
    auto run = platform::testing::RunProgram(Tool(), {stream.string(), prefix.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const Picture pages[] = {ReadPng(prefix.string() + "-1.png"), ReadPng(prefix.string() + "-2.png"),
                             ReadPng(prefix.string() + "-3.png"), ReadPng(prefix.string() + "-4.png")};
    // Four pictures are expected, two from each document. The width check also stops the test
    // before a missing one is indexed.
    for (const Picture& page : pages) ASSERT_EQ(page.width, 16u);
    // The six-plane document's first page has its cyan dot; the one-plane document's first page is black on white.
    EXPECT_LT(pages[0].at(0, 1)[0], 40);
    EXPECT_GT(pages[0].at(0, 1)[2], 200);
    EXPECT_LT(pages[2].at(0, 1)[0], 40);
    // Plane 0 of a one-plane document prints black, so blue is low here, where the six-plane page
    // above has it high.
    EXPECT_LT(pages[2].at(0, 1)[2], 40);
    // The count ends at the fourth page: no further picture may be written.
    EXPECT_FALSE(fs::exists(prefix.string() + "-5.png"));
    // Each file is named by its place in the stream and said to be which
    // document's which page.
    const char* lines[] = {"-1.png: page 1 of the stream (document 1, page 1)", "-2.png: page 2 of the stream (document 1, page 2)",
                           "-3.png: page 3 of the stream (document 2, page 1)", "-4.png: page 4 of the stream (document 2, page 2)"};
    for (const char* line : lines) EXPECT_NE(run.output.find(prefix.string() + line), std::string::npos) << line << "\n" << run.output;
  }
}

TEST_F(RasterPngTest, OnePlaneAloneIsBlackDotsOnWhite) {
  const auto stream = Write("doc.prn", TwoPages(6, true));
  const fs::path prefix = dir_.path() / "plane";
  auto run = platform::testing::RunProgram(Tool(), {"--plane", "3", stream.string(), prefix.string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Picture page = ReadPng(prefix.string() + "-1.png");
  ASSERT_EQ(page.channels, 1);
  // Plane 3 has its dot at x = 3, y = 1. The dots of the other five planes lie on the same row and
  // must not show.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) EXPECT_EQ(page.at(x, y)[0], (x == 3 && y == 1) ? 0 : 255) << x << "," << y;
}

TEST_F(RasterPngTest, BadArgumentsAndStreamsFailWithAMessage) {
  const auto good = TwoPages(1, true);
  const auto stream = Write("doc.prn", good);
  // Dropping the last five bytes cuts into the document's end, after both pages are complete.
  const auto cut = Write("cut.prn", std::vector<std::uint8_t>(good.begin(), good.end() - 5));
  const auto text = Write("text.prn", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  const auto empty = Write("empty.prn", {});
  const std::string out = (dir_.path() / "out").string();
  // Each case is one run of the tool. Plane 2 lies within the accepted 0 to 5, but the stream has
  // plane 0 alone, so that case gets past the argument check and fails on the stream.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no arguments", {}, "a stream and an output prefix are needed"},
      {"missing file", {(dir_.path() / "none.prn").string(), out}, "cannot open"},
      {"a folder", {dir_.path().string(), out}, "cannot read"},
      {"cut stream", {cut.string(), out}, "not a valid raster stream"},
      {"not a stream", {text.string(), out}, "not a valid raster stream"},
      {"empty file", {empty.string(), out}, "empty stream"},
      {"plane not a number", {"--plane", "x", stream.string(), out}, "--plane takes a number from 0 to 5"},
      {"plane beyond the stream", {"--plane", "2", stream.string(), out}, "there is no plane 2"},
      {"unknown option", {"--colour", stream.string(), out}, "unknown option"},
      {"too many arguments", {stream.string(), out, "more"}, "too many arguments"},
  };
  for (const auto& c : cases) {
    auto run = platform::testing::RunProgram(Tool(), c.args);
    EXPECT_EQ(run.exit_code, 1) << c.name << ": " << run.output;
    // The message may stand anywhere in the output, so words around it can change without breaking
    // the test.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
  }
}

}  // namespace
