// Writes the photo data library's texture patterns and resource scripts:
// four 8-bit grey bitmap files of deterministic grain (ids 1 to 3 of
// 128 x 128, id 4 of 256 x 256) and the scripts of the library and of its two
// test variants (without pattern 2, and with pattern 2 one byte short).
//
//   pexdata_pattern_writer OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes: 14 + 40 + 1024 =
// 1078.
constexpr std::uint32_t kHeadBytes = 1078;  // file header, info header, palette

// Low byte first, as bitmap files need it; bits above the sixteenth are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A repeatable noise source, so every build writes the same bytes.
class Noise {
 public:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, so the output would
  // stay zero for good.
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    // The three steps build on each other, so their order and shift widths decide the whole
    // sequence and with it the bytes of every pattern.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Grain: noise blurred over a square of `radius`, wrapping at the edges so
// the pattern tiles without a seam, stretched around a light mid-grey. The
// canvas pattern adds a woven ridge every `weave` pixels.
std::vector<std::uint8_t> Grain(int side, int radius, int weave, std::uint32_t seed) {
  Noise noise(seed);
  std::vector<int> raw(static_cast<std::size_t>(side) * side);
  // The raw field is filled completely before any blurring, because a pixel near the top also
  // reads rows at the bottom.
  for (int& value : raw) value = static_cast<int>(noise.Next() % 256);
  std::vector<std::uint8_t> pixels(raw.size());
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int sum = 0;
      int count = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          // Adding side before the remainder keeps the index from going negative: with side 128, y
          // = 0 and dy = -1 give row 127. This holds as long as radius is not larger than side.
          sum += raw[static_cast<std::size_t>((y + dy + side) % side) * side + (x + dx + side) % side];
          ++count;
        }
      }
      // Averaging narrows the spread, so the distance from 128 is widened again by radius + 1.
      // With radius 1, a sum of 1260 over 9 samples averages 140, and 200 + 12 * 2 gives 224.
      int value = 200 + (sum / count - 128) * (radius + 1);
      // Only pixels on exactly one of the two ridge lines are darkened. With weave 8, (8, 3) loses
      // 40 while the crossing (8, 8) keeps its value.
      if (weave > 0 && ((x % weave == 0) != (y % weave == 0))) value -= 40;
      // The stretched value can leave the byte range, so it is clamped before the cast would wrap
      // it: radius 0 with a raw 255 gives 327, stored as 255.
      pixels[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
  return pixels;
}

// The order of the writes below is the file layout; inserting or dropping one shifts everything
// after it, and the pixel offset in kHeadBytes would no longer fit.
std::vector<std::uint8_t> BitmapFile(int side, const std::vector<std::uint8_t>& pixels) {
  std::uint32_t pixel_bytes = static_cast<std::uint32_t>(side) * side;  // rows of 128 or 256 need no padding
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, kHeadBytes + pixel_bytes);
  Put32(out, 0);
  Put32(out, kHeadBytes);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(side));
  // A positive height means rows stored from the bottom up, so row 0 of pixels is the lowest row
  // of the picture.
  Put32(out, static_cast<std::uint32_t>(side));
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);
  Put32(out, pixel_bytes);
  // Resolution is given in pixels per metre; 2835 is about 72 per inch.
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 0);
  // Equal blue, green and red with a zero fourth byte make index and grey level the same: level
  // 0x80 becomes 0x00808080.
  for (std::uint32_t level = 0; level < 256; ++level) Put32(out, level * 0x010101u);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets errors from the final flush count as a failed write.
  file.close();
  if (!file) {
    std::fprintf(stderr, "pexdata_pattern_writer: cannot write \"%s\"\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string Script(const std::string& what, const std::vector<std::pair<int, std::string>>& entries) {
  std::string text = "# " + what + "\n";
  for (const auto& [id, file] : entries) text += "resource 1001 " + std::to_string(id) + " file \"" + file + "\"\n";
  return text;
}

}  // namespace

constexpr const char* kUsage =
    "usage: pexdata_pattern_writer OUTPUT_FOLDER\n"
    "  writes the photo data library's texture patterns and resource scripts into OUTPUT_FOLDER\n";

int main(int argc, char** argv) {
  const std::string word = argc == 2 ? argv[1] : "";
  if (argc == 2 && (word == "--help" || word == "-h")) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // An argument starting with a dash is taken for an option, so a folder of such a name has to be
  // given as "./-name".
  if (argc != 2 || word.empty() || word[0] == '-') {
    if (argc == 2) {
      std::fprintf(stderr, "pexdata_pattern_writer: %s\n",
                   word.empty() ? "the output folder must not be empty" : ("unknown option '" + word + "'").c_str());
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The folder must already exist, since opening a file for writing doesn't create it.
  std::string folder = word + "/";
  struct Pattern {
    int id;
    int side;
    int radius;
    int weave;
  } patterns[] = {{1, 128, 0, 0}, {2, 128, 1, 0}, {3, 128, 2, 0}, {4, 256, 1, 8}};
  std::vector<std::uint8_t> second;
  for (const Pattern& p : patterns) {
    // The product wraps at 32 bits; it gives each id its own seed, none of them zero.
    std::vector<std::uint8_t> file = BitmapFile(p.side, Grain(p.side, p.radius, p.weave, 0x9E3779B9u * p.id));
    if (!WriteFile(folder + "pattern" + std::to_string(p.id) + ".bmp", file)) return 1;
    if (p.id == 2) second = file;
  }
  // The table must keep an entry with id 2, as pop_back needs a non-empty vector. The header still
  // announces the full 17462 bytes while 17461 are written.
  second.pop_back();
  if (!WriteFile(folder + "pattern2_short.bmp", second)) return 1;

  bool written =
      WriteText(folder + "pexdata.rsc", Script("Texture patterns of the photo data library.",
                                               {{1, "pattern1.bmp"}, {2, "pattern2.bmp"}, {3, "pattern3.bmp"}, {4, "pattern4.bmp"}})) &&
      WriteText(folder + "pexdata_no2.rsc", Script("Test variant: pattern 2 is missing.",
                                                   {{1, "pattern1.bmp"}, {3, "pattern3.bmp"}, {4, "pattern4.bmp"}})) &&
      WriteText(folder + "pexdata_short2.rsc",
                Script("Test variant: pattern 2 lacks its last pixel byte.",
                       {{1, "pattern1.bmp"}, {2, "pattern2_short.bmp"}, {3, "pattern3.bmp"}, {4, "pattern4.bmp"}}));
  return written ? 0 : 1;
}
