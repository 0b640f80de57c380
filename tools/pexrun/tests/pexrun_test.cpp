// pexrun run as a program in a machine root of its own with the photo data
// library installed: the analysis and its curve plot, the corrected and the
// enlarged picture beside the original, a declined flat picture, and strict
// arguments and inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drawfix/dib_images.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/sanitizer_build.h"

namespace {

namespace fs = std::filesystem;

// A picture as the tests hold it, rows top first. at() does not check its arguments, so the tests
// compare the sizes before they walk over the pixels.
struct Ppm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

void WritePpm(const fs::path& path, const Ppm& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
}

// The files pexrun writes have a header of three lines.
Ppm ReadPpm(const fs::path& path) {
  Ppm picture;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int depth = 0;
  in >> magic >> picture.width >> picture.height >> depth;
  // Takes the single newline after the depth. Without this it would count as the first pixel byte
  // and the size check below would be off by one.
  in.get();
  // A bad header or a wrong number of pixel bytes gives an empty picture of width 0, which then
  // fails the caller's checks on size or contents.
  if (magic != "P6" || depth != 255) return {};
  picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
  if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) return {};
  return picture;
}

// drawfix's photo-like picture (bottom-up blue, green, red) as a PPM.
Ppm Photo(int width, int height, unsigned seed) {
  // Rows of a DIB are padded to a multiple of 4 bytes, so the stride comes from DibRowBytes and
  // not from width times 3.
  const drawfix::DibFixture dib = drawfix::PhotoDib(width, height, seed);
  const std::uint32_t stride = drawfix::DibRowBytes(width, 24);
  Ppm picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    // Row 0 of the PPM is the last row stored in the bottom-up picture; the loop below also swaps
    // blue and red.
    const std::uint8_t* row = dib.bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) picture.rgb.insert(picture.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return picture;
}

// Each test gets a fixture of its own, and with it a fresh machine root. The root is a member, so
// it exists before SetUp installs the modules, and it also holds the pictures that the tests
// write.
class PexrunTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::InstallBuiltModules(); }
  platform::testing::ProgramRun Run(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ToolBuildPath("pexrun"), args);
  }
  fs::path Path(const std::string& name) const { return root_.path() / name; }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(PexrunTest, AnalysePrintsTheVerdictTheResultsByNameAndPlotsTheCurves) {
  WritePpm(Path("photo.ppm"), Photo(300, 200, 11));
  const auto run = Run({"analyse", Path("photo.ppm").string(), "--scene", "1", "--noise", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Apart from the verdict, the labels are checked without their values, so the test holds the
  // names in the output and not the engine's figures. "zone 13 mean" is the last of the zones.
  for (const char* line :
       {"verdict: corrected", "gain luminance: ", "zone 13 mean: ", "skin mean blue: ", "detail ratio: ", "gamma: ",
        "saturation amount: ", "sharpening amount: ", "sharpening threshold: "})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << " missing from\n" << run.output;
  const Ppm plot = ReadPpm(Path("photo-curves.ppm"));
  ASSERT_EQ(plot.width, 256);
  ASSERT_EQ(plot.height, 256);
  // Every column holds a point of a curve.
  for (int x = 0; x < 256; x += 15) {
    bool inked = false;
    for (int y = 0; y < 256; ++y)
      inked |= plot.at(x, y)[0] != 255 || plot.at(x, y)[1] != 255 || plot.at(x, y)[2] != 255;
    EXPECT_TRUE(inked) << "column " << x;
  }
}

// The result and the comparison: the comparison's left half is the original
// replicated to the result's size, its right half the result.
TEST_F(PexrunTest, EnhanceWritesTheResultAndTheComparison) {
  // 700 rows split into 512 and 188, so the second band and the second region are shorter than the
  // first.
  const Ppm photo = Photo(240, 700, 5);  // two bands and two regions
  WritePpm(Path("in.ppm"), photo);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int scale;  // at least this enlargement: (side - 1) x scale + 1 pixels
  } cases[] = {{"placed at the printer's resolution", {}, 1},
               {"a 180-dpi picture at 720 dpi is enlarged", {"--dpi", "720", "--placed-dpi", "180"}, 2},
               {"soft glow at level 10 with noise reduction", {"--effect", "1", "--level", "10", "--noise", "1"}, 1}};
  // The cases write to the same two files, so each run replaces the pictures of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"enhance", Path("in.ppm").string(), Path("out.ppm").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const Ppm out = ReadPpm(Path("out.ppm"));
    const Ppm compare = ReadPpm(Path("out-compare.ppm"));
    // A lower bound, because the exact enlarged size is the engine's affair: at scale 2 the 240 x
    // 700 photo must reach at least 479 x 1399. The comparison's size, by contrast, must follow
    // exactly from the result's.
    ASSERT_GE(out.width, (photo.width - 1) * c.scale + 1);
    ASSERT_GE(out.height, (photo.height - 1) * c.scale + 1);
    ASSERT_EQ(compare.width, 2 * out.width);
    ASSERT_EQ(compare.height, out.height);
    std::size_t changed = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        // Repeats the rounding down that pexrun uses for the original's half. Another rounding
        // here would pick a neighbouring pixel and fail on correct output.
        const std::uint8_t* before = photo.at(static_cast<int>(static_cast<long long>(x) * photo.width / out.width),
                                              static_cast<int>(static_cast<long long>(y) * photo.height / out.height));
        // ASSERT and not EXPECT: the test ends at the first wrong pixel instead of printing a
        // message for each of them.
        ASSERT_TRUE(std::equal(before, before + 3, compare.at(x, y))) << x << ", " << y;
        ASSERT_TRUE(std::equal(out.at(x, y), out.at(x, y) + 3, compare.at(out.width + x, y))) << x << ", " << y;
        changed += !std::equal(before, before + 3, out.at(x, y));
      }
    // More than a quarter of the pixels must differ from the replicated original; for an output of
    // 240 x 700 that is more than 42000. A result that merely copies the input would pass all the
    // checks above.
    EXPECT_GT(changed, static_cast<std::size_t>(out.width) * out.height / 4) << "the picture was not corrected";
  }
}

// A picture one row high and as wide as a picture may be (196 KB of pixels)
// is fetched in regions of its own height: it is enhanced within a data limit
// of 64 MB, where regions of a whole band's rows would need some 200 MB.
TEST_F(PexrunTest, AWideLowPictureIsEnhancedInLittleMemory) {
  if (platform::testing::kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizer's runtime maps far more than the limit";
  // 65535 pixels of 3 bytes are 196605 bytes. A region of 512 such rows would take about 100 MB,
  // and the session holds two buffers of that size.
  Ppm wide{65535, 1, {}};
  // Red and blue wrap around at 256 while green rises by one every 256 pixels, so the row is far
  // from flat. That matters because a declined picture is written without fetching a region, which
  // would leave the buffers untested.
  for (int x = 0; x < wide.width; ++x)
    wide.rgb.insert(wide.rgb.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(x >> 8),
                                     static_cast<std::uint8_t>(x * 31)});
  WritePpm(Path("wide.ppm"), wide);
  // The limit is given in units of 1024 bytes, so 65536 is 64 MB. The first argument after the
  // script becomes $0, the program, and the rest become its arguments. With exec the program takes
  // the shell's place, keeps the limit and returns its own exit code.
  const auto run = platform::testing::RunProgram(
      "/bin/sh", {"-c", "ulimit -d 65536 && exec \"$0\" \"$@\"", platform::testing::ToolBuildPath("pexrun").string(),
                  "enhance", Path("wide.ppm").string(), Path("wide-out.ppm").string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Ppm out = ReadPpm(Path("wide-out.ppm"));
  EXPECT_EQ(out.width, wide.width);
  EXPECT_EQ(out.height, 1);
}

// One grey value throughout gives the engine nothing to correct. Both commands must still end with
// code 0, as a decline is not an error.
TEST_F(PexrunTest, AFlatPictureIsDeclinedAndWrittenAsItIs) {
  Ppm flat{64, 48, std::vector<std::uint8_t>(64 * 48 * 3, 128)};
  WritePpm(Path("flat.ppm"), flat);
  const auto analysed = Run({"analyse", Path("flat.ppm").string()});
  ASSERT_EQ(analysed.exit_code, 0) << analysed.output;
  EXPECT_NE(analysed.output.find("verdict: declined (code 20)"), std::string::npos) << analysed.output;
  const auto run = Run({"enhance", Path("flat.ppm").string(), Path("flat-out.ppm").string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Compares every byte. An unreadable output would come back empty and fail here too.
  EXPECT_EQ(ReadPpm(Path("flat-out.ppm")).rgb, flat.rgb);
}

// The table separates two kinds of failure by exit code: 2 for a wrong command or missing files, 1
// for a bad option or picture. Each message is matched in part, on the words that tell the user
// what was wrong.
TEST_F(PexrunTest, BadArgumentsAndPicturesFailWithAMessage) {
  WritePpm(Path("photo.ppm"), Photo(40, 30, 3));
  std::ofstream(Path("grey.pgm"), std::ios::binary) << "P5\n4 4\n255\n" << std::string(16, 'x');
  // The header promises 400 x 300 x 3 = 360000 bytes and 1000 follow.
  std::ofstream(Path("short.ppm"), std::ios::binary) << "P6\n400 300\n255\n" << std::string(1000, 'x');
  // 4 x 4 pixels of three 16-bit samples are exactly 96 bytes, so the file is complete and its
  // depth is the one reason to refuse it.
  std::ofstream(Path("deep.ppm"), std::ios::binary) << "P6\n4 4\n65535\n" << std::string(96, 'x');
  const std::string photo = Path("photo.ppm").string(), out = Path("o.ppm").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {"no command", {}, 2, "usage: pexrun analyse"},
      {"--help names the picture written beside the output", {"--help"}, 0, "enhance also writes <out>-compare.ppm"},
      {"an unknown command", {"show", photo}, 2, "usage:"},
      {"enhance without its output", {"enhance", photo}, 2, "usage:"},
      {"an unknown option", {"analyse", photo, "--size", "3"}, 1, "unknown option '--size'"},
      {"an option without its value", {"analyse", photo, "--scene"}, 1, "--scene needs a value"},
      {"a scene out of range", {"analyse", photo, "--scene", "-2"}, 1, "expected a whole number from -1 to 4"},
      {"a level between the steps", {"analyse", photo, "--level", "3"}, 1, "expected 0, 5 or 10"},
      {"letters after a number", {"analyse", photo, "--effect", "1x"}, 1, "invalid value of --effect '1x'"},
      {"a resolution the engine does not take", {"enhance", photo, out, "--dpi", "100"}, 1, "expected 120, 180"},
      {"a placement resolution with analyse", {"analyse", photo, "--placed-dpi", "100"}, 1, "goes with enhance"},
      {"a missing picture", {"analyse", Path("none.ppm").string()}, 1, "none.ppm"},
      {"a grey picture", {"analyse", Path("grey.pgm").string()}, 1, "is not a binary PPM (P6) picture"},
      {"a picture cut short", {"analyse", Path("short.ppm").string()}, 1, "is cut short"},
      {"16-bit samples", {"analyse", Path("deep.ppm").string()}, 1, "only 8 bits per sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The case with --dpi 100 names this output. The value is refused while the arguments are read,
  // before a file is created.
  EXPECT_FALSE(fs::exists(Path("o.ppm")));
}

}  // namespace
