// A freely placed entry's rectangle refitted to its picture and size, kept
// at its top-left corner: the preview draws such a watermark from that
// corner and the printed page centres it in the rectangle, so the two agree
// only while the rectangle is the watermark's own box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/path_mapping.h"
#include "watermark_library.h"

namespace watermark {

namespace {

constexpr WORD kFreePosition = 9;

// Width and signed height of a .BMP file, from its core or info header.
bool PictureSize(const char* windows_path, double& width, double& height) {
  const auto host = platform::HostPathFromWindowsPath(std::string(windows_path, strnlen(windows_path, MAX_PATH)), false);
  if (!host) return false;
  unsigned char head[26] = {};
  std::ifstream in(*host, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
  auto u16 = [&head](int at) { return static_cast<std::uint16_t>(head[at] | head[at + 1] << 8); };
  auto i32 = [&head](int at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(head[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(head[at + 3]) << 24);
  };
  if (i32(14) == 12) {
    width = u16(18), height = u16(20);
  } else {
    width = i32(18), height = i32(22);
  }
  return width != 0 && height != 0;
}

}  // namespace

bool RefitFreePlacement(WATERMARKINFO& entry, int page_width, int page_height) {
  if (entry.position < kFreePosition || page_width <= 0 || page_height <= 0) return false;
  double width = 0, height = 0;
  if (!PictureSize(entry.picture_path, width, height)) return false;
  const double a = width / std::abs(height);
  const double p = static_cast<double>(page_width) / page_height;
  const double s = entry.size_percent;
  const double left = static_cast<LONG>(entry.left), top = static_cast<LONG>(entry.top);
  // The size is a share of the page's height for a picture relatively
  // taller than the page, else of its width.
  const double box_width = a < p ? std::trunc(s * a * 100 / p) : s * 100;
  const double box_height = a < p ? s * 100 : std::trunc(s * p * 100 / a);
  // Corners from a file may lie anywhere: the sums are kept within 32 bits.
  auto stored = [](double v) {
    return static_cast<DWORD>(static_cast<LONG>(std::clamp(v, -2147483648.0, 2147483647.0)));
  };
  entry.right = stored(left + box_width);
  entry.bottom = stored(top + box_height);
  return true;
}

}  // namespace watermark
