// modelart: draws the pictures of the model's stand-in libraries at build
// time and writes them, with the bitmap library's resource script, into one
// folder:
//   modelart FOLDER
// - status pictures 510-588 (109 x 86): the printer with a sign of the state
//   each picture stands for (ready or printing, paused, head cleaning, ink
//   near its end or ended, cartridge, maintenance box, an error, status not
//   read), its lamp and sign green for ready, blue for a passing state,
//   orange for a warning and red for an error or an unread status; pictures
//   no state uses show the printer alone; 589-591 (100 x 85): paper leaving
//   the printer, the progress animation;
// - guide pictures 420-424 (160 x 120): a cartridge going into the printer,
//   lower at each step (its height alone shows the step: no number);
// - the monitoring preferences' pictures: 400 (32 x 16), the notification
//   items' state images, an empty and a ticked box on the mask colour
//   RGB(0, 0, 128); 500-503 (56 x 40), the task bar's corner with no icon and
//   with icon 700, 701 or 702;
// - icons 611, 612, 621, 640, 641 and 700-702 (32 x 32 and 16 x 16);
// - modelbmp.rsc naming the status pictures.
// All pictures are 256-colour bitmaps with the same palette.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// The palette: 18 named colours, then a grey ramp.
enum Colour : std::uint8_t {
  kWhite = 0, kBlack, kGrey, kDarkGrey, kLightGrey, kRed, kGreen, kBlue, kYellow, kOrange, kCyan, kMagenta,
  kPaper, kSky, kDarkBlue, kLightCyan, kLightMagenta, kDarkRed
};
constexpr int kNamedCount = 18;
constexpr std::array<Rgb, kNamedCount> kNamed{
    {{255, 255, 255}, {0, 0, 0}, {160, 160, 160}, {96, 96, 96}, {212, 212, 212}, {210, 30, 30}, {30, 160, 60},
     {40, 80, 200}, {240, 210, 40}, {240, 140, 20}, {0, 170, 200}, {200, 40, 160}, {250, 250, 240}, {225, 238, 250},
     {20, 40, 110}, {120, 215, 235}, {240, 140, 210}, {150, 20, 20}}};
// The last entry of the ramp, white, is never drawn: the icons' clear colour.
constexpr std::uint8_t kClear = 255;

Rgb PaletteEntry(int index) {
  if (index < kNamedCount) return kNamed[static_cast<std::size_t>(index)];
  const auto level = static_cast<std::uint8_t>((index - kNamedCount) * 255 / (255 - kNamedCount));
  return {level, level, level};
}

class Canvas {
 public:
  Canvas(int width, int height, std::uint8_t background)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), background) {}
  void Fill(int left, int top, int right, int bottom, std::uint8_t colour) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Set(x, y, colour);
  }
  void Frame(int left, int top, int right, int bottom, std::uint8_t colour) {
    Fill(left, top, right, top + 1, colour);
    Fill(left, bottom - 1, right, bottom, colour);
    Fill(left, top, left + 1, bottom, colour);
    Fill(right - 1, top, right, bottom, colour);
  }
  // A straight stroke `width` dots wide from (x0, y0) to (x1, y1).
  void Line(int x0, int y0, int x1, int y1, int width, std::uint8_t colour) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const int x = x0 + (steps ? (x1 - x0) * i / steps : 0), y = y0 + (steps ? (y1 - y0) * i / steps : 0);
      Fill(x - width / 2, y - width / 2, x - width / 2 + width, y - width / 2 + width, colour);
    }
  }
  void Disc(int cx, int cy, int radius, std::uint8_t colour) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Set(x, y, colour);
  }
  // Digits and a few letters in a 3 x 5 font, each dot scale x scale.
  void Text(int x, int y, const std::string& text, int scale, std::uint8_t colour) {
    for (char c : text) {
      const char* rows = Glyph(c);
      for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
          if (rows[row * 3 + column] == '#')
            Fill(x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale, colour);
      x += 4 * scale;
    }
  }
  void Set(int x, int y, std::uint8_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y * width_ + x)] = colour;
  }
  std::uint8_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  static const char* Glyph(char c) {
    switch (c) {
      case '0': return "####.##.##.####";
      case '1': return ".#.##..#..#.###";
      case '2': return "###..#####..###";
      case '3': return "###..####..####";
      case '4': return "#.##.####..#..#";
      case '5': return "####..###..####";
      case '6': return "####..####.####";
      case '7': return "###..#..#..#..#";
      case '8': return "####.#####.####";
      case '9': return "####.####..####";
      case '!': return ".#..#..#.....#.";
      case '+': return "....#.###.#....";
      case '?': return "###..#.##....#.";
      case ':': return "....#.....#....";
      default: return "...............";
    }
  }
  int width_, height_;
  std::vector<std::uint8_t> pixels_;
};

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An 8-bit BMP file, bottom-up, with the whole palette; `clear_as`, when
// given, is the colour written for the clear entry.
std::string Bmp(const Canvas& canvas, const Rgb* clear_as = nullptr) {
  const int stride = (canvas.width() + 3) & ~3;
  const std::uint32_t bits = static_cast<std::uint32_t>(stride * canvas.height());
  std::string out = "BM";
  Put32(out, 14 + 40 + 1024 + bits);
  Put32(out, 0);
  Put32(out, 14 + 40 + 1024);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(canvas.width()));
  Put32(out, static_cast<std::uint32_t>(canvas.height()));
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);
  Put32(out, bits);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 0);
  for (int i = 0; i < 256; ++i) {
    const Rgb c = i == kClear && clear_as != nullptr ? *clear_as : PaletteEntry(i);
    out += static_cast<char>(c.b);
    out += static_cast<char>(c.g);
    out += static_cast<char>(c.r);
    out += '\0';
  }
  for (int y = canvas.height() - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width(); ++x) out += static_cast<char>(canvas.At(x, y));
    out.append(static_cast<std::size_t>(stride - canvas.width()), '\0');
  }
  return out;
}

// An icon file of one 32-bit image per canvas, transparent where the canvas
// holds `clear`.
std::string Ico(const std::vector<Canvas>& images, std::uint8_t clear) {
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(images.size()));
  std::vector<std::string> blobs;
  for (const Canvas& image : images) {
    std::string blob;
    Put32(blob, 40);
    Put32(blob, static_cast<std::uint32_t>(image.width()));
    Put32(blob, static_cast<std::uint32_t>(image.height() * 2));
    Put16(blob, 1);
    Put16(blob, 32);
    Put32(blob, 0);
    Put32(blob, 0);
    Put32(blob, 0);
    Put32(blob, 0);
    Put32(blob, 0);
    Put32(blob, 0);
    for (int y = image.height() - 1; y >= 0; --y)
      for (int x = 0; x < image.width(); ++x) {
        const std::uint8_t index = image.At(x, y);
        const Rgb c = PaletteEntry(index);
        blob += static_cast<char>(c.b);
        blob += static_cast<char>(c.g);
        blob += static_cast<char>(c.r);
        blob += static_cast<char>(index == clear ? 0 : 255);
      }
    const int mask_stride = ((image.width() + 31) / 32) * 4;
    for (int y = image.height() - 1; y >= 0; --y) {
      std::string row(static_cast<std::size_t>(mask_stride), '\0');
      for (int x = 0; x < image.width(); ++x)
        if (image.At(x, y) == clear) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      blob += row;
    }
    blobs.push_back(blob);
  }
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out += static_cast<char>(images[i].width());
    out += static_cast<char>(images[i].height());
    out += '\0';
    out += '\0';
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<std::uint32_t>(blobs[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(blobs[i].size());
  }
  for (const auto& blob : blobs) out += blob;
  return out;
}

// The printer seen from the front: body, paper tray, output slot and lamp.
void DrawPrinter(Canvas& c, int left, int top, int width, int height, std::uint8_t lamp = kGreen) {
  c.Fill(left + width / 5, top, left + width * 4 / 5, top + height / 4, kPaper);  // paper in the tray
  c.Frame(left + width / 5, top, left + width * 4 / 5, top + height / 4, kGrey);
  c.Fill(left, top + height / 4, left + width, top + height, kLightGrey);
  c.Frame(left, top + height / 4, left + width, top + height, kDarkGrey);
  c.Fill(left + width / 6, top + height * 3 / 5, left + width * 5 / 6, top + height * 3 / 5 + 3, kDarkGrey);  // slot
  c.Fill(left + width - 12, top + height / 4 + 5, left + width - 6, top + height / 4 + 8, lamp);
}

// What a status picture shows, by the state it stands for.
enum class Sign { kNone, kReady, kPaused, kCleaning, kInk, kCartridge, kBox, kBoxFull, kError, kUnread };

struct StatusArt {
  Sign sign;
  std::uint8_t colour;  // the lamp and the sign: green ready, blue passing, orange warning, red error
  int ink;              // the ink whose cartridge the picture shows, -1 for all six
  bool second = false;  // a later frame of an animation: the badge blinks or the sign moves
};

// The pictures the status window shows (its picture table) and the state of each.
StatusArt ArtOf(int id) {
  switch (id) {
    case 510: return {Sign::kReady, kGreen, -1};                   // ready, printing
    case 516: case 517: return {Sign::kUnread, kRed, -1, id == 517};     // the status cannot be read
    case 521: case 522: return {Sign::kCleaning, kBlue, -1, id == 522};  // head cleaning
    case 526: case 527: return {Sign::kInk, kOrange, -1};          // ink near its end or ended
    case 528: return {Sign::kInk, kOrange, 0};                     // ... black
    case 533: return {Sign::kInk, kOrange, 1};                     // ... cyan
    case 531: return {Sign::kInk, kOrange, 2};                     // ... magenta
    case 529: return {Sign::kInk, kOrange, 3};                     // ... yellow
    case 532: return {Sign::kInk, kOrange, 4};                     // ... light cyan
    case 530: return {Sign::kInk, kOrange, 5};                     // ... light magenta
    case 534: case 535: return {Sign::kPaused, kBlue, -1, id == 535};                // paused
    case 539: case 540: case 541: return {Sign::kBoxFull, kRed, -1, id == 540};      // maintenance box full
    case 544: case 545: return {Sign::kCartridge, kRed, -1, id == 545};              // cartridge error
    case 549: case 550: return {Sign::kCartridge, kRed, -1, id == 550};              // cartridge missing or wrong
    case 554: case 555: case 556: return {Sign::kBox, kOrange, -1, id == 555};       // maintenance box near full
    case 557: case 558: return {Sign::kError, kRed, -1, id == 558};                  // double-sided unit
    case 559: case 560: return {Sign::kError, kRed, -1, id == 560};                  // errors
    case 561: return {Sign::kError, kRed, -1};                                       // paper tray missing
    default: return {Sign::kNone, kGreen, -1};
  }
}

constexpr std::uint8_t kInkColours[] = {kBlack, kCyan, kMagenta, kYellow, kLightCyan, kLightMagenta};

// An ink cartridge standing at (left, top), 16 x 40, filled to `level` of 40.
void DrawCartridge(Canvas& c, int left, int top, std::uint8_t ink, int level) {
  c.Fill(left, top, left + 16, top + 40, kWhite);
  c.Fill(left, top + 40 - level, left + 16, top + 40, ink);
  c.Fill(left, top, left + 16, top + 6, ink);  // the label
  c.Frame(left, top, left + 16, top + 40, kDarkGrey);
}

// The sign in a round badge at (cx, cy); `second` is the animation's other
// frame, in which the badge blinks or the sign moves.
void DrawSign(Canvas& c, const StatusArt& art, int cx, int cy) {
  const bool second = art.second;
  const std::uint8_t badge =
      second && (art.sign == Sign::kError || art.sign == Sign::kUnread) ? std::uint8_t{kDarkRed} : art.colour;
  c.Disc(cx, cy, 16, kWhite);
  c.Disc(cx, cy, 14, badge);
  switch (art.sign) {
    case Sign::kReady:  // a tick
      c.Line(cx - 8, cy, cx - 3, cy + 6, 4, kWhite);
      c.Line(cx - 3, cy + 6, cx + 8, cy - 7, 4, kWhite);
      break;
    case Sign::kPaused:  // two bars
      c.Fill(cx - 7, cy - 8, cx - 2, cy + 9, kWhite);
      c.Fill(cx + 2, cy - 8, cx + 7, cy + 9, kWhite);
      break;
    case Sign::kCleaning:  // drops falling from the head, further in the second frame
      c.Fill(cx - 9, cy - 9, cx + 9, cy - 5, kWhite);
      for (int drop = -1; drop <= 1; ++drop) c.Disc(cx + drop * 6, cy + (second ? 7 : 1), 2, kWhite);
      break;
    case Sign::kUnread:  // a question mark
      c.Text(cx - 6, cy - 10, "?", 4, kWhite);
      break;
    default:  // an exclamation mark
      c.Fill(cx - 2, cy - 10, cx + 3, cy + 3, kWhite);
      c.Fill(cx - 2, cy + 6, cx + 3, cy + 11, kWhite);
      break;
  }
}

Canvas StatusPicture(int id) {
  Canvas c(109, 86, kSky);
  const StatusArt art = ArtOf(id);
  switch (art.sign) {
    case Sign::kNone:
      DrawPrinter(c, 8, 14, 74, 60, kGreen);
      break;
    case Sign::kUnread:  // the printer greyed out: nothing is known of it
      DrawPrinter(c, 8, 14, 74, 60, kGrey);
      c.Fill(9, 30, 81, 73, kGrey);
      c.Fill(20, 50, 70, 53, kDarkGrey);
      DrawSign(c, art, 86, 58);
      break;
    case Sign::kInk:
    case Sign::kCartridge:
      DrawPrinter(c, 4, 14, 62, 60, art.colour);
      if (art.sign == Sign::kCartridge) {
        DrawCartridge(c, 78, 8, kGrey, 40);
        c.Line(74, 10, 98, 46, 3, kRed);  // crossed out
        c.Line(98, 10, 74, 46, 3, kRed);
      } else if (art.ink < 0) {
        for (int ink = 0; ink < 6; ++ink) {  // the six cartridges, low
          const int left = 70 + ink * 6;
          c.Fill(left, 24, left + 5, 50, kWhite);
          c.Fill(left, 44, left + 5, 50, kInkColours[ink]);
          c.Frame(left, 24, left + 5, 50, kDarkGrey);
        }
      } else {
        DrawCartridge(c, 80, 8, kInkColours[art.ink], 5);
      }
      DrawSign(c, art, 88, 66);
      break;
    case Sign::kBox:
    case Sign::kBoxFull: {  // the maintenance box beside the printer, filling up
      DrawPrinter(c, 4, 14, 62, 60, art.colour);
      c.Fill(72, 20, 102, 44, kWhite);
      c.Fill(72, art.sign == Sign::kBoxFull ? 22 : 30, 102, 44, kDarkGrey);
      c.Frame(72, 20, 102, 44, kBlack);
      DrawSign(c, art, 88, 66);
      break;
    }
    default:
      DrawPrinter(c, 8, 14, 74, 60, art.colour);
      DrawSign(c, art, 86, 58);
      break;
  }
  c.Frame(0, 0, 109, 86, kDarkGrey);
  return c;
}

Canvas ProgressPicture(int step) {
  Canvas c(100, 85, kSky);
  DrawPrinter(c, 12, 8, 76, 58);
  // The sheet comes out further at each step.
  const int out = 8 + step * 8;
  c.Fill(30, 50, 70, 50 + out, kPaper);
  c.Frame(30, 50, 70, 50 + out, kGrey);
  for (int line = 0; line < step + 1; ++line) c.Fill(34, 54 + line * 5, 60, 55 + line * 5, kDarkGrey);
  return c;
}

Canvas GuidePicture(int step) {
  Canvas c(160, 120, kWhite);
  DrawPrinter(c, 20, 30, 120, 80);
  // The cartridge: above the printer at step 0, lower at each step, in at the last.
  const int top = 4 + step * 12;
  c.Fill(66, top, 94, top + 26, kBlack);
  c.Fill(70, top + 4, 90, top + 12, kCyan);
  c.Fill(70, top + 14, 90, top + 22, kMagenta);
  c.Frame(0, 0, 160, 120, kGrey);
  return c;
}

Canvas IconPicture(int id, int size) {
  Canvas c(size, size, kClear);
  const int m = size / 8;
  switch (id) {
    case 641:  // the tips button: a light bulb
      c.Disc(size / 2, size * 2 / 5, size / 3, kYellow);
      c.Fill(size * 3 / 8, size * 2 / 3, size * 5 / 8, size - m, kDarkGrey);
      break;
    case 700: case 701: case 702: {  // ink marks: empty, near end, ended
      const std::uint8_t colour = id == 700 ? kGreen : id == 701 ? kYellow : kRed;
      c.Disc(size / 2, size / 2, size / 2 - 1, colour);
      c.Text(size / 2 - (size >= 32 ? 5 : 2), size / 2 - (size >= 32 ? 7 : 3), "!", size >= 32 ? 3 : 1, kWhite);
      break;
    }
    default: {  // the window's printer icon in a colour per id
      c.Fill(m, size / 4, size - m, size - m, kLightGrey);
      c.Frame(m, size / 4, size - m, size - m, kDarkGrey);
      c.Fill(size / 4, m, size * 3 / 4, size / 4, kPaper);
      const std::uint8_t lamp = id == 611 ? kGreen : id == 612 ? kRed : id == 640 ? kOrange : kBlue;
      c.Fill(size - 3 * m, size / 2, size - 2 * m, size / 2 + m, lamp);
      break;
    }
  }
  return c;
}

// The notification items' state images: an empty box (off) and a ticked one
// (on), 16 x 16 each, on the clear colour that the dialog masks out.
Canvas StateImages() {
  Canvas c(32, 16, kClear);
  for (int image = 0; image < 2; ++image) {
    const int left = image * 16 + 2;
    c.Fill(left, 2, left + 12, 14, kWhite);
    c.Frame(left, 2, left + 12, 14, kDarkGrey);
    if (image == 1) {
      c.Line(left + 3, 7, left + 5, 10, 2, kGreen);
      c.Line(left + 5, 10, left + 9, 4, 2, kGreen);
    }
  }
  return c;
}

// The preview of a task-bar icon: the corner of the task bar under the
// desktop, its clock, and the icon left of the clock (icon < 0: none).
Canvas TrayPreview(int icon) {
  Canvas c(56, 40, kSky);
  c.Fill(0, 20, 56, 40, kLightGrey);
  c.Fill(0, 20, 56, 21, kWhite);
  c.Fill(4, 24, 54, 37, kLightGrey);
  c.Fill(4, 24, 54, 25, kGrey);
  c.Fill(4, 24, 5, 37, kGrey);
  c.Fill(4, 36, 54, 37, kWhite);
  c.Fill(53, 24, 54, 37, kWhite);
  c.Text(32, 28, "12:00", 1, kBlack);
  if (icon >= 0) {
    const Canvas small = IconPicture(700 + icon, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (small.At(x, y) != kClear) c.Set(10 + x, 22 + y, small.At(x, y));
  }
  c.Frame(0, 0, 56, 40, kDarkGrey);
  return c;
}

bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
  if (WriteFile(folder + "/" + name, bytes)) return true;
  std::fprintf(stderr, "modelart: cannot write '%s/%s'\n", folder.c_str(), name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: modelart FOLDER\n"
      "  draws the pictures of the model's stand-in libraries and their resource script into FOLDER\n";
  const std::string word = argc == 2 ? argv[1] : "";
  if (argc == 2 && (word == "--help" || word == "-h")) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 2 || word.empty() || word[0] == '-') {
    if (argc == 2) {
      std::fprintf(stderr, "modelart: %s\n",
                   word.empty() ? "the folder must not be empty" : ("unknown option '" + word + "'").c_str());
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = word;
  std::string script = "# Written by modelart: the status pictures of the model's bitmap library.\n";
  for (int id = 510; id <= 588; ++id) {
    const std::string name = "status_" + std::to_string(id) + ".bmp";
    if (!Write(folder, name, Bmp(StatusPicture(id)))) return 1;
    script += "bitmap " + std::to_string(id) + " \"" + name + "\"\n";
  }
  for (int step = 0; step < 3; ++step) {
    const std::string name = "progress_" + std::to_string(589 + step) + ".bmp";
    if (!Write(folder, name, Bmp(ProgressPicture(step)))) return 1;
    script += "bitmap " + std::to_string(589 + step) + " \"" + name + "\"\n";
  }
  script += "fileversion 1.0.0.1\nproductversion 1.0.0.1\nversionstring \"ProductVersion\" \"1.00\"\n";
  if (!Write(folder, "modelbmp.rsc", script)) return 1;
  for (int step = 0; step < 5; ++step)
    if (!Write(folder, "guide_" + std::to_string(420 + step) + ".bmp", Bmp(GuidePicture(step)))) return 1;
  const Rgb mask{0, 0, 128};
  if (!Write(folder, "prefs_400.bmp", Bmp(StateImages(), &mask))) return 1;
  for (int icon = -1; icon < 3; ++icon)
    if (!Write(folder, "prefs_" + std::to_string(501 + icon) + ".bmp", Bmp(TrayPreview(icon)))) return 1;
  for (int id : {611, 612, 621, 640, 641, 700, 701, 702})
    if (!Write(folder, "icon_" + std::to_string(id) + ".ico", Ico({IconPicture(id, 32), IconPicture(id, 16)}, kClear)))
      return 1;
  return 0;
}
