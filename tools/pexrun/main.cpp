// pexrun: a PPM picture through the photo-enhancement engine.
//
//   pexrun analyse <photo.ppm> [options]
//     prints the verdict, the analysis results by name, gamma, the saturation
//     amount and the sharpening amount and threshold, and writes the sixteen
//     tone curves as a 256 x 256 picture, <photo>-curves.ppm.
//   pexrun enhance <in.ppm> <out.ppm> [options] [--dpi N] [--placed-dpi N]
//     writes the corrected (or enlarged) picture and <out>-compare.ppm, the
//     original (replicated to the same size) and the result side by side.
//
// Options: --scene -1..4, --effect -1..3, --level 0|5|10, --noise 0|1,
// --colours 0..7 (1 green, 2 sky, 4 skin). The picture is placed on the page
// at --placed-dpi (default: the printer's) and printed at --dpi (120, 180,
// 300, 360, 600 or 720; default 720). The photo data library is the machine
// root's system folder PEXDATA.DLL.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "curve_plot.h"
#include "group_context.h"
#include "photo_session.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/picture_files.h"

namespace {

constexpr const char* kTool = "pexrun";
constexpr const char* kUsage =
    "pexrun analyse <photo.ppm> [--scene -1..4] [--effect -1..3] [--level 0|5|10] [--noise 0|1] [--colours 0..7]\n"
    "       pexrun enhance <in.ppm> <out.ppm> [the same] [--dpi 120|180|300|360|600|720] [--placed-dpi 1..2880]\n"
    "analyse also writes <photo>-curves.ppm, the tone curves; enhance also writes <out>-compare.ppm,\n"
    "the original and the result side by side (<photo> and <out> without their .ppm)";

// A signed option value within [low, high]: the strict parser takes whole
// numbers only, so a leading '-' is taken off first.
bool SignedOption(std::string_view name, std::string_view text, int low, int high, int& out, std::string& error) {
  // The sign is taken off here and put back at the end, so the magnitude's upper bound depends on
  // it: -low for a negative text, high otherwise. For --scene -1 the limits are -1 and 4, the text
  // "1" is parsed within 0 to 1, and the result is -1. For -2 the magnitude 2 is beyond that bound
  // and is refused.
  const bool negative = !text.empty() && text[0] == '-';
  const std::string what = "value of " + std::string(name);
  auto magnitude = toolsupport::ParseNumber(negative ? text.substr(1) : text, what.c_str(),
                                            {0, static_cast<std::uint64_t>(negative ? -low : high)}, error);
  // Two signed cases are refused here whatever the parser says: a minus sign where the range
  // starts at 0 or above, as in --noise -1, and "-0". The message replaces the parser's own, which
  // would speak of the magnitude's bounds and not of the signed range.
  if (!magnitude || (negative && low >= 0) || (negative && *magnitude == 0)) {
    error = "invalid " + what + " '" + std::string(text) + "': expected a whole number from " + std::to_string(low) +
            " to " + std::to_string(high);
    return false;
  }
  out = negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude);
  return true;
}

// The path with its ".ppm" ending (if any) replaced by `suffix`.
std::string Beside(const std::string& path, const char* suffix) {
  // The ending is compared exactly and in lower case: "photo.ppm" with "-curves.ppm" gives
  // "photo-curves.ppm", while "photo.PPM" keeps its ending and gives "photo.PPM-curves.ppm". A
  // path that is nothing but ".ppm" is also kept whole, so the stem is not empty for it.
  const std::string stem =
      path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0 ? path.substr(0, path.size() - 4) : path;
  return stem + suffix;
}

// Reads the whole picture into memory, since the session goes over its rows twice, once to analyse
// and once to correct, and the comparison needs them again. On false the picture may be partly
// filled and must not be used.
bool ReadPicture(const std::string& path, pexrun::Picture& picture, std::string& error) {
  toolsupport::PictureReader reader;
  toolsupport::PictureHeader header;
  if (!reader.Open(path, error) || !toolsupport::ReadPictureHeader(reader, path, header, error, false)) return false;
  picture.width = header.width;
  picture.height = header.height;
  // The cast comes first so that the whole product is computed as size_t; width times height times
  // 3 can exceed an int.
  picture.rgb.resize(static_cast<std::size_t>(header.width) * header.height * 3);
  for (int y = 0; y < header.height; ++y)
    if (!reader.Row(picture.rgb.data() + static_cast<std::size_t>(y) * header.width * 3,
                    static_cast<std::size_t>(header.width) * 3, error))
      return false;
  return true;
}

// Writes a finished picture in one piece. The chain stops at the first step that fails, with the
// message in error, and a failing Close counts as a failed write.
bool WritePicture(const std::string& path, int width, int height, const std::uint8_t* rgb, std::string& error) {
  toolsupport::PictureWriter writer;
  return writer.Create(path, "P6", {width, height, 3}, error) &&
         writer.Row(rgb, static_cast<std::size_t>(width) * height * 3, error) && writer.Close(error);
}

// Returns 0 for a declined picture too: a decline is a verdict to print, and just a failed read,
// analysis or write ends through Fail.
int Analyse(const std::string& path, const pexrun::Settings& settings) {
  std::string error;
  pexrun::Picture picture;
  if (!ReadPicture(path, picture, error)) return toolsupport::Fail(kTool, error);
  pexrun::PhotoSession session;
  if (!session.Analyse(picture, settings, error)) return toolsupport::Fail(kTool, error);
  const auto& group = session.group();
  // Two values can arrive here, because a successful session analysis of a picture with rows
  // leaves either 0 or the engine's decline code.
  std::printf("verdict: %s\n", session.verdict() == 0 ? "corrected" : "declined (code 20): printed as recorded");
  for (const auto& [name, value] : pexrun::NamedResults(group)) std::printf("%s: %d\n", name.c_str(), value);
  // Gamma is held in hundredths, so 110 prints as 1.10. The sharpening amount below is held in
  // 256ths, so 384 prints as 1.50.
  std::printf("gamma: %.2f\n", group.presets.gamma_percent / 100.0);
  std::printf("saturation amount: %d/256\n", group.curves.saturation_amount);
  std::printf("sharpening amount: %.2f\nsharpening threshold: %d\n", group.curves.sharpen_amount / 256.0,
              group.curves.sharpen_threshold);
  // The first table stands for all sixteen: when it is null, no plot is written and the command
  // still succeeds. The test looks at the table and not at the verdict, so the plot depends on
  // what there is to draw.
  if (!group.curves.tables[0][0]) {
    std::printf("no tone curves: the picture is not corrected\n");
    return 0;
  }
  const std::string plot = Beside(path, "-curves.ppm");
  // The vector returned by PlotCurves is a temporary that lives until the end of this full
  // expression, which is long enough for WritePicture to use its data pointer.
  if (!WritePicture(plot, 256, 256, pexrun::PlotCurves(group.curves).data(), error))
    return toolsupport::Fail(kTool, error);
  std::printf("curves: %s\n", plot.c_str());
  return 0;
}

// Both output files are created after the analysis has succeeded, so an unreadable picture or an
// engine error leaves neither behind. Corrected and declined pictures then go through the same row
// writer.
int Enhance(const std::string& in, const std::string& out, const pexrun::Settings& settings) {
  std::string error;
  pexrun::Picture picture;
  if (!ReadPicture(in, picture, error)) return toolsupport::Fail(kTool, error);
  pexrun::PhotoSession session;
  if (!session.Analyse(picture, settings, error)) return toolsupport::Fail(kTool, error);
  const bool corrected = session.verdict() == 0;
  // A declined picture prints as recorded: the result is the original.
  const int width = corrected ? session.output_width() : picture.width;
  const int height = corrected ? session.output_height() : picture.height;
  const std::string compare_path = Beside(out, "-compare.ppm");
  toolsupport::PictureWriter result, compare;
  if (!result.Create(out, "P6", {width, height, 3}, error) ||
      !compare.Create(compare_path, "P6", {2 * width, height, 3}, error))
    return toolsupport::Fail(kTool, error);
  // One row of the comparison: width times 3 bytes of the original, then as many of the result. It
  // is reused for every row.
  std::vector<std::uint8_t> side_by_side(static_cast<std::size_t>(width) * 6);
  // Takes a run of output rows starting at row first. Each row goes to the result as it is and to
  // the comparison behind the matching original row. Rows are appended to both files, so the calls
  // must come in order from the top without gaps.
  auto take = [&](int first, int rows, const std::uint8_t* rgb) {
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* after = rgb + static_cast<std::size_t>(r) * width * 3;
      // The original is replicated by rounding down: with 700 source rows and 1399 output rows,
      // output row 1398 maps to 978600 / 1399, which is row 699, the last. The index stays below
      // the source height because first + r stays below the output height. The columns follow the
      // same rule, and the 64-bit product keeps large sides from overflowing.
      const std::uint8_t* before =
          picture.Row(static_cast<int>(static_cast<std::int64_t>(first + r) * picture.height / height));
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p =
            before + static_cast<std::size_t>(static_cast<std::int64_t>(x) * picture.width / width) * 3;
        std::memcpy(&side_by_side[static_cast<std::size_t>(x) * 3], p, 3);
      }
      std::memcpy(&side_by_side[static_cast<std::size_t>(width) * 3], after, static_cast<std::size_t>(width) * 3);
      if (!result.Row(after, static_cast<std::size_t>(width) * 3, error) || !compare.Row(side_by_side, error))
        return false;
    }
    return true;
  };
  // A declined picture is passed as one run of all its rows; width and height are then the
  // picture's own, so the mapping in take copies each pixel unchanged.
  const bool written = corrected ? session.Correct(take, error) : take(0, picture.height, picture.rgb.data());
  if (!written || !result.Close(error) || !compare.Close(error)) return toolsupport::Fail(kTool, error);
  std::printf("%s: %d x %d %s\ncompare: %s\n", out.c_str(), width, height,
              corrected ? (width != picture.width ? "corrected and enlarged" : "corrected")
                        : "as recorded (the engine declined the picture)",
              compare_path.c_str());
  return 0;
}

// Checks every argument before any picture is opened. A wrong command or wrong file arguments end
// in a usage error, a wrong option in a plain failure; the tests expect exit codes 2 and 1 for
// them.
int Main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  const std::string_view command = argc > 1 ? argv[1] : "";
  const int files = command == "analyse" ? 1 : command == "enhance" ? 2 : 0;
  if (argc < 2) return toolsupport::Usage(kUsage);
  if (!files) return toolsupport::UsageError(kTool, "unknown command '" + std::string(command) + "'", kUsage);
  const std::string takes = files == 1 ? "analyse takes a photo file first" : "enhance takes an input and an output file first";
  if (argc < 2 + files) return toolsupport::UsageError(kTool, takes, kUsage);
  std::vector<std::string> paths;
  for (int i = 2; i < 2 + files; ++i) {
    // An option in a file's place is caught here: "enhance in.ppm --dpi 360" has enough arguments,
    // but "--dpi" must not become the output's name.
    if (!*argv[i] || argv[i][0] == '-')
      return toolsupport::UsageError(kTool, takes + ", not '" + std::string(argv[i]) + "'", kUsage);
    paths.emplace_back(argv[i]);
  }
  pexrun::Settings settings;
  bool placed_given = false;
  std::string error;
  // Options come in pairs of name and value, so a value may itself start with '-', as in --scene
  // -1. When an option is repeated, the later value replaces the earlier one.
  for (int i = 2 + files; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(name) + " needs a value");
    const std::string_view value = argv[i + 1];
    const bool enhance_only = name == "--dpi" || name == "--placed-dpi";
    if (enhance_only && files != 2) return toolsupport::Fail(kTool, std::string(name) + " goes with enhance");
    bool ok = true;
    if (name == "--scene")
      ok = SignedOption(name, value, -1, 4, settings.scene, error);
    else if (name == "--effect")
      ok = SignedOption(name, value, -1, 3, settings.effect, error);
    else if (name == "--level") {
      ok = SignedOption(name, value, 0, 10, settings.level, error);
      // The range check leaves 0 to 10, of which 0, 5 and 10 are the multiples of 5.
      if (ok && settings.level % 5)
        ok = false, error = "invalid value of --level '" + std::string(value) + "': expected 0, 5 or 10";
    } else if (name == "--noise")
      ok = SignedOption(name, value, 0, 1, settings.noise, error);
    else if (name == "--colours")
      ok = SignedOption(name, value, 0, 7, settings.colours, error);
    else if (name == "--dpi") {
      ok = SignedOption(name, value, 120, 720, settings.dpi, error);
      const int d = settings.dpi;
      if (ok && d != 120 && d != 180 && d != 300 && d != 360 && d != 600 && d != 720)
        ok = false,
        error = "invalid value of --dpi '" + std::string(value) + "': expected 120, 180, 300, 360, 600 or 720";
    } else if (name == "--placed-dpi") {
      ok = SignedOption(name, value, 1, 2880, settings.placed_dpi, error);
      placed_given = true;
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(name) + "'\nusage: " + kUsage);
    }
    if (!ok) return toolsupport::Fail(kTool, error);
  }
  // Done after the loop so that the order of options does not matter: --dpi 360 alone places the
  // picture at 360 too, which keeps its size.
  if (!placed_given) settings.placed_dpi = settings.dpi;
  // Both commands run the engine on the machine's photo data library.
  if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
  return files == 1 ? Analyse(paths[0], settings) : Enhance(paths[0], paths[1], settings);
}

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
