// One photograph through the photo-enhancement engine, as the photo journal
// layer drives it: an engine and one joined group for the picture, the
// picture handed over in bands of rows as tiles, and the corrected (or
// enlarged) picture fetched in regions of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pex_engine.h"
#include "platform/win_types.h"

namespace pexrun {

constexpr int kBandRows = 512;  // rows of a tile and of a fetched region

struct Settings {
  int scene = 0;         // -1, 0..4
  int effect = 0;        // -1 none, 0 sharpening, 1 soft glow, 2 and 3 texture
  int level = 5;         // 0, 5 or 10
  int noise = 0;         // 0 or 1
  int colours = 0;       // 1 green, 2 sky, 4 skin
  int dpi = 720;         // the printer's resolution
  int placed_dpi = 720;  // the picture's resolution on the page
};

// A picture in memory, rows top first, red, green and blue bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* Row(int y) const { return rgb.data() + static_cast<std::size_t>(y) * width * 3; }
};

class PhotoSession {
 public:
  PhotoSession() = default;
  ~PhotoSession();
  PhotoSession(const PhotoSession&) = delete;
  PhotoSession& operator=(const PhotoSession&) = delete;

  // Loads the photo data library from the system folder, creates the engine
  // and the group, sets it up for `picture` placed at the settings'
  // resolutions and analyses it band by band. False with a message.
  bool Analyse(const Picture& picture, const Settings& settings, std::string& error);
  // After Analyse: the engine's verdict (0 corrects, 20 declines).
  int verdict() const { return verdict_; }
  const replaycore::photo::PexGroupContext& group() const { return *group_; }
  int output_width() const;
  int output_height() const;

  // After an analysis that corrects: hands the picture over as tiles and
  // gives the output's rows, region by region, to `take` (rows top first,
  // red, green and blue). False with a message.
  bool Correct(const std::function<bool(int first_row, int rows, const std::uint8_t* rgb)>& take, std::string& error);

 private:
  bool Fail(const char* entry, int code, std::string& error);

  const Picture* picture_ = nullptr;
  HMODULE library_ = nullptr;
  replaycore::photo::PexEngine* engine_ = nullptr;
  replaycore::photo::PexGroupContext* group_ = nullptr;
  int verdict_ = -1;
};

// The analysis results by name, one "name value" line each.
std::vector<std::pair<std::string, std::int32_t>> NamedResults(const replaycore::photo::PexGroupContext& group);

}  // namespace pexrun
