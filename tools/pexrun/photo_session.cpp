/*
 * Drives one picture through the engine in two passes over the same bands of rows. Analyse loads
 * the data library, creates the engine and the group, describes the source and its printed size,
 * and sends the bands as tiles; the last tile brings the verdict. Correct needs a verdict of 0: it
 * sends the bands again as source, then fetches the output region by region, reorders its channels
 * and passes the rows to the caller. The session keeps a pointer to the picture, not a copy, so
 * the picture must outlive both calls. NamedResults turns the group's result array into labelled
 * values.
 */
#include "photo_session.h"

#include <algorithm>
#include <cstring>

#include "analysis_results.h"
#include "group_context.h"
#include "pixel_layouts.h"
#include "platform/directories.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "common/toolsupport/messages.h"

namespace pexrun {

using namespace replaycore::photo;

namespace {

constexpr std::int32_t kRgbLayout = 1;  // red, green, blue; rows top first

// Describes rows without padding, as Picture stores them: a width of 241 gives 723 bytes per line,
// not a multiple of 4. Fields not set here stay zero.
PexImageInfo RgbImage(int width, int height) {
  PexImageInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = 24;
  info.format = kRgbLayout;
  info.bytes_per_line = width * 3;
  return info;
}

}  // namespace

// Releases in the reverse order of creation: the group was made from the engine, and the engine
// was given the library. Each handle is tested because Analyse can return after any of its steps.
PhotoSession::~PhotoSession() {
  if (group_) PexDestroyGroup(group_);
  if (engine_) PexDestroy(engine_);
  if (library_) FreeLibrary(library_);
}

bool PhotoSession::Fail(const char* entry, int code, std::string& error) {
  error = std::string(entry) + " answered code " + std::to_string(code);
  return false;
}

// Call it once per session: the library, engine and group go straight into the members that the
// destructor releases.
bool PhotoSession::Analyse(const Picture& picture, const Settings& settings, std::string& error) {
  picture_ = &picture;
  char path[MAX_PATH] = {};
  const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
  // The appended name takes 12 characters and a terminator, hence 13. A folder path too long for
  // the buffer is refused here as well, because the call then returns the size it would need.
  if (folder == 0 || folder + 13 >= MAX_PATH) return error = "the system folder cannot be found", false;
  std::strcat(path, "\\PEXDATA.DLL");
  // Loaded as a data file, the library serves for its contents and none of its code is run.
  library_ = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library_)
    return error = std::string("cannot load the photo data library ") + path + ": " +
                   toolsupport::ErrorWords(GetLastError()),
           false;
  PexParams params{};
  params.size = sizeof(PexParams);
  params.version = 1;
  params.scene_mode = settings.scene;
  params.effect_selector = settings.effect;
  params.effect_level = settings.level;
  params.noise_flag = settings.noise;
  params.colour_type = settings.colours;
  // On failure the member is set back to null, so that the destructor does not destroy an engine
  // that was not created. The group below is treated in the same way.
  if (int code = PexCreate(1, 1, &params, &engine_, library_); code != 0) {
    engine_ = nullptr;
    return Fail("PexCreate", code, error);
  }
  if (int code = PexCreateGroup(engine_, &params, &group_); code != 0) {
    group_ = nullptr;
    return Fail("PexCreateGroup", code, error);
  }
  // The picture is one joined group whose rectangle on the page is its size
  // at the printer's resolution.
  const PexImageInfo source = RgbImage(picture.width, picture.height);
  PexImageInfo destination = source;
  // Pixels at the placed resolution become printer dots: 240 pixels placed at 180 dpi and printed
  // at 720 give 960. The division rounds down, so 23 pixels placed at 2880 and printed at 120 give
  // 0, which is refused below.
  destination.width =
      static_cast<std::int32_t>(static_cast<std::int64_t>(picture.width) * settings.dpi / settings.placed_dpi);
  destination.height =
      static_cast<std::int32_t>(static_cast<std::int64_t>(picture.height) * settings.dpi / settings.placed_dpi);
  if (destination.width < 1 || destination.height < 1)
    return error = "the picture placed at " + std::to_string(settings.placed_dpi) + " dpi has no printed size", false;
  // The resolution is passed with its whole part in the upper 16 bits.
  std::int32_t resolution = settings.dpi << 16, left = 0, top = 0, right = 0, bottom = 0, scale = 0;
  if (int code =
          PexSetupGroup(group_, 1, &source, &destination, &resolution, 1, &left, &top, &right, &bottom, &scale, 1, 0);
      code != 0)
    return Fail("PexSetupGroup", code, error);
  for (int y = 0; y < picture.height; y += kBandRows) {
    const int rows = std::min(kBandRows, picture.height - y);
    const PexImageInfo band = RgbImage(picture.width, rows);
    // A picture of 700 rows goes as rows 0 to 511 with last 0, then 188 rows with last 1.
    const int last = y + rows >= picture.height ? 1 : 0;
    const int code = PexAnalyzeTile(group_, 0, y, &band, picture.Row(y), last);
    // A decline is accepted as an answer to the last tile, where it becomes the verdict and
    // Analyse still returns true. From an earlier tile the same code is an error.
    if (code != 0 && !(last && code == kPexDeclined)) return Fail("PexAnalyzeTile", code, error);
    if (last) verdict_ = code;
  }
  return true;
}

int PhotoSession::output_width() const { return group_ ? group_->output.info.width : 0; }
int PhotoSession::output_height() const { return group_ ? group_->output.info.height : 0; }

bool PhotoSession::Correct(const std::function<bool(int, int, const std::uint8_t*)>& take, std::string& error) {
  // This also stops a call before a completed analysis, when the verdict is still -1.
  if (verdict_ != 0) return error = "the engine declined the picture", false;
  const Picture& picture = *picture_;
  // The whole source is handed over before the first region is fetched, in the same bands as in
  // the analysis.
  for (int y = 0; y < picture.height; y += kBandRows) {
    const PexImageInfo band = RgbImage(picture.width, std::min(kBandRows, picture.height - y));
    if (int code = PexPutSource(group_, 0, y, &band, picture.Row(y)); code != 0)
      return Fail("PexPutSource", code, error);
  }
  const PexImageInfo output = group_->output.info;
  // The output's layout is the engine's choice and may differ from the source's, so the channel
  // positions and the pixel size are taken from its description.
  const ChannelOffsets channels = OffsetsOfLayout(LayoutOf(output));
  const int pixel = output.bits_per_pixel / 8;
  // A region is a band of rows, or the whole output when it is lower.
  const std::size_t region_rows = static_cast<std::size_t>(std::min(kBandRows, output.height));
  std::vector<std::uint8_t> region(static_cast<std::size_t>(output.width) * pixel * region_rows);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(output.width) * 3 * region_rows);
  for (int y = 0; y < output.height; y += kBandRows) {
    const int rows = std::min(kBandRows, output.height - y);
    PexImageInfo wanted = output;
    // Clearing the bottom-up flag asks for rows top first, the order that take is promised. The
    // line length set below leaves no padding, so the loop can treat the region as one run of
    // pixels.
    wanted.format &= ~kBottomUp;
    wanted.height = rows;
    wanted.bytes_per_line = output.width * pixel;
    if (int code = PexGetCorrected(group_, 0, 0, 0, 0, &wanted, region.data(), 0, y); code != 0)
      return Fail("PexGetCorrected", code, error);
    for (std::size_t i = 0; i < static_cast<std::size_t>(output.width) * rows; ++i) {
      rgb[3 * i] = region[pixel * i + channels.red];
      rgb[3 * i + 1] = region[pixel * i + channels.green];
      rgb[3 * i + 2] = region[pixel * i + channels.blue];
    }
    // When take returns false, the message is left to take itself.
    if (!take(y, rows, rgb.data())) return false;
  }
  if (int code = PexReleaseRegion(group_, 0, 0, picture.width, picture.height); code != 0)
    return Fail("PexReleaseRegion", code, error);
  return true;
}

std::vector<std::pair<std::string, std::int32_t>> NamedResults(const PexGroupContext& group) {
  static const char* kChannels[4] = {"luminance", "red", "green", "blue"};
  std::vector<std::pair<std::string, std::int32_t>> named;
  const std::int32_t* r = group.analysis;
  // Adds four consecutive entries, in the order of kChannels.
  auto four = [&](const char* what, int first) {
    for (int c = 0; c < 4; ++c) named.emplace_back(std::string(what) + " " + kChannels[c], r[first + c]);
  };
  four("gain", kResultGain);
  four("offset", kResultOffset);
  four("low level", kResultLowLevel);
  four("high level", kResultHighLevel);
  named.emplace_back("spread", r[kResultSpread]);
  four("bright mean", kResultBrightMean);
  named.emplace_back("reference low level", r[kResultZoneLow]);
  named.emplace_back("reference high level", r[kResultZoneHigh]);
  // Entry 0 of each zone array is not a zone: it holds the reference levels named above and the
  // subject brightness named below. The zones therefore start at 1.
  for (int k = 1; k <= 13; ++k) {
    named.emplace_back("zone " + std::to_string(k) + " low level", r[kResultZoneLow + k]);
    named.emplace_back("zone " + std::to_string(k) + " high level", r[kResultZoneHigh + k]);
    named.emplace_back("zone " + std::to_string(k) + " mean", r[kResultSubject + k]);
  }
  named.emplace_back("subject brightness", r[kResultSubject]);
  four("green mean", kResultGreenMeans);
  four("sky mean", kResultSkyMeans);
  four("skin mean", kResultSkinMeans);
  named.emplace_back("saturation", r[kResultSaturation]);
  named.emplace_back("detail level", r[kResultDetailLevel]);
  named.emplace_back("detail ratio", r[kResultDetailRatio]);
  return named;
}

}  // namespace pexrun
