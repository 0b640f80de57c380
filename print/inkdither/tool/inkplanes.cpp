// inkplanes: halftones a PPM (P6) or PGM (P5) picture through one of the
// library's kernels, with the test driver's standard resources, and writes
// each ink plane as a PGM a person can look at (dots dark on white), plus a
// simulated print of all planes as a PPM.
//
//   inkplanes <kernel> <input.ppm|input.pgm> <output prefix>
//   inkplanes --list
//
// The picture is read, halftoned and written one row at a time, so memory
// follows a row, whatever the header claims; the header is checked against
// the file's size before any row is read.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "testdriver/driver.h"
#include "tools/toolsupport/arguments.h"
#include "tools/toolsupport/messages.h"
#include "tools/toolsupport/tool_files.h"

using namespace inkdither;
using namespace inkdither::testdriver;

namespace {

constexpr const char* kTool = "inkplanes";

// The input picture read through a buffer: header words, then rows.
class PictureReader {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  const toolsupport::InputFile& file() const { return file_; }
  std::uint64_t consumed() const { return consumed_; }

  // The next word of the header; '#' starts a comment to the end of the line.
  // The blank after the word is taken with it, as the format wants before data.
  bool Word(std::string& word, std::string& error) {
    word.clear();
    int c;
    while ((c = Get(error)) >= 0) {
      if (c == '#') {
        while ((c = Get(error)) >= 0 && c != '\n') {
        }
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        if (!word.empty()) return true;
        continue;
      }
      if (word.size() >= 16) return false;  // no header word is this long
      word += static_cast<char>(c);
    }
    return false;
  }

  bool Row(std::uint8_t* row, std::size_t size, std::string& error) {
    const std::size_t from_buffer = std::min(size, end_ - at_);
    std::memcpy(row, buffer_.data() + at_, from_buffer);
    at_ += from_buffer;
    consumed_ += from_buffer;
    if (from_buffer == size) return true;
    if (!file_.ReadExactly(row + from_buffer, size - from_buffer, error)) return false;
    consumed_ += size - from_buffer;
    return true;
  }

 private:
  int Get(std::string& error) {
    if (at_ == end_) {
      long long got = file_.Read(buffer_.data(), buffer_.size(), error);
      if (got <= 0) return -1;
      at_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    ++consumed_;
    return buffer_[at_++];
  }

  toolsupport::InputFile file_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1 << 16);
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t consumed_ = 0;
};

struct PictureHeader {
  int width = 0, height = 0, channels = 0;
};

bool ReadHeader(PictureReader& reader, const std::string& path, PictureHeader& header, std::string& error) {
  std::string magic, width, height, depth;
  if (!reader.Word(magic, error) || (magic != "P6" && magic != "P5")) {
    if (error.empty()) error = "'" + path + "' is not a binary PPM (P6) or PGM (P5) picture";
    return false;
  }
  if (!reader.Word(width, error) || !reader.Word(height, error) || !reader.Word(depth, error)) {
    if (error.empty()) error = "'" + path + "' has a cut or malformed picture header";
    return false;
  }
  auto w = toolsupport::ParseNumber(width, "picture width", {1, 65535}, error);
  auto h = w ? toolsupport::ParseNumber(height, "picture height", {1, 65535}, error) : std::nullopt;
  if (!w || !h) {
    error = "'" + path + "': " + error;
    return false;
  }
  if (depth != "255") {
    error = "'" + path + "': only 8 bits per sample (a maximum of 255) are read, not '" + depth + "'";
    return false;
  }
  header.width = static_cast<int>(*w);
  header.height = static_cast<int>(*h);
  header.channels = magic == "P6" ? 3 : 1;
  if (reader.file().is_regular()) {
    const std::uint64_t needed = static_cast<std::uint64_t>(header.width) * header.height * header.channels;
    const std::uint64_t held = reader.file().size() - std::min(reader.file().size(), reader.consumed());
    if (held < needed) {
      error = "'" + path + "' is cut short: a " + width + " x " + height + " picture needs " + std::to_string(needed) +
              " bytes of pixels, the file holds " + std::to_string(held);
      return false;
    }
  }
  return true;
}

// An output picture written row by row.
class PictureWriter {
 public:
  bool Create(const std::string& path, const char* magic, const PictureHeader& header, std::string& error) {
    const std::string text =
        std::string(magic) + "\n" + std::to_string(header.width) + " " + std::to_string(header.height) + "\n255\n";
    return file_.Create(path, error) && file_.Write(text.data(), text.size(), error);
  }
  bool Row(const std::vector<std::uint8_t>& row, std::string& error) { return file_.Write(row.data(), row.size(), error); }
  bool Close(std::string& error) { return file_.Close(error); }

 private:
  toolsupport::OutputFile file_;
};

int KernelByName(const std::string& name) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    if (name == KernelName(static_cast<KernelId>(k)) || name == std::to_string(k)) return k;
  return -1;
}

}  // namespace

static int Main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
      std::cout << k << " " << KernelName(static_cast<KernelId>(k)) << "\n";
    return 0;
  }
  if (argc != 4)
    return toolsupport::Usage("inkplanes <kernel> <input.ppm|input.pgm> <output prefix>\n       inkplanes --list");
  const int kernel = KernelByName(argv[1]);
  if (kernel < 0) return toolsupport::Fail(kTool, std::string("unknown kernel '") + argv[1] + "' (see --list)");
  const std::string input_path = argv[2];
  const std::string prefix = argv[3];
  if (prefix.empty()) return toolsupport::Fail(kTool, "the output prefix must not be empty");
  std::string error;
  PictureReader reader;
  PictureHeader picture;
  if (!reader.Open(input_path, error) || !ReadHeader(reader, input_path, picture, error))
    return toolsupport::Fail(kTool, error);

  Configuration config = StandardConfiguration(static_cast<KernelId>(kernel), {.width = picture.width});
  Session session(config);
  if (DWORD code = session.SetUp(); code != CM_OK) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return toolsupport::Fail(kTool, std::string("the halftone set-up failed with code ") + hex);
  }
  const int planes = config.planes();
  const int bits = config.ht.bits_per_pixel == 2 ? 2 : 1;
  const int stride = config.plane_stride();
  const int bpp = config.source_bytes_per_pixel();
  const auto width = static_cast<std::size_t>(picture.width);

  // Plane k holds ink kPlaneInk[k]: cyan, magenta, yellow, black, light cyan, light magenta.
  static const char* kPlaneNames[6] = {"cyan", "magenta", "yellow", "black", "light-cyan", "light-magenta"};
  static const int kAbsorb[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {90, 0, 0}, {0, 90, 0}};
  std::vector<std::unique_ptr<PictureWriter>> plane_files;
  for (int k = 0; k < planes; ++k) {
    plane_files.push_back(std::make_unique<PictureWriter>());
    const std::string name = planes == 1 ? "grey" : kPlaneNames[k];
    if (!plane_files.back()->Create(prefix + "-" + name + ".pgm", "P5", picture, error))
      return toolsupport::Fail(kTool, error);
  }
  const std::string print_path = prefix + "-print.ppm";
  PictureWriter print_file;
  if (!print_file.Create(print_path, "P6", picture, error)) return toolsupport::Fail(kTool, error);

  std::vector<std::uint8_t> row(width * picture.channels), source(width * bpp),
      packed(static_cast<std::size_t>(stride) * planes), plane_row(width), print_row(width * 3);
  for (int y = 0; y < picture.height; ++y) {
    if (!reader.Row(row.data(), row.size(), error)) return toolsupport::Fail(kTool, error);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row.data() + x * picture.channels;
      const int r = p[0], g = picture.channels == 3 ? p[1] : p[0], b = picture.channels == 3 ? p[2] : p[0];
      if (bpp == 1) {
        source[x] = static_cast<std::uint8_t>(255 - (r * 30 + g * 59 + b * 11) / 100);  // grey ink amount
      } else {
        source[x * bpp] = static_cast<std::uint8_t>(b);  // blue first
        source[x * bpp + 1] = static_cast<std::uint8_t>(g);
        source[x * bpp + 2] = static_cast<std::uint8_t>(r);
      }
    }
    if (DWORD code = session.Line(source.data(), static_cast<std::uint32_t>(y), packed.data()); code != CM_OK) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
      return toolsupport::Fail(kTool, "line " + std::to_string(y) + " failed with code " + hex);
    }
    std::fill(print_row.begin(), print_row.end(), 255);
    for (int k = 0; k < planes; ++k) {
      const int* absorb = planes == 1 ? kAbsorb[3] : kAbsorb[k];
      for (std::size_t x = 0; x < width; ++x) {
        const int byte = packed[k * stride + x * bits / 8];
        const int value = bits == 2 ? (byte >> (6 - 2 * (x % 4))) & 3 : ((byte >> (7 - x % 8)) & 1) * 3;
        plane_row[x] = static_cast<std::uint8_t>(255 - value * 85);
        const int coverage = value * 85;
        for (int c = 0; c < 3; ++c) {
          const int left = print_row[x * 3 + c] - absorb[c] * coverage / 255;
          print_row[x * 3 + c] = static_cast<std::uint8_t>(left < 0 ? 0 : left);
        }
      }
      if (!plane_files[k]->Row(plane_row, error)) return toolsupport::Fail(kTool, error);
    }
    if (!print_file.Row(print_row, error)) return toolsupport::Fail(kTool, error);
  }
  for (auto& file : plane_files)
    if (!file->Close(error)) return toolsupport::Fail(kTool, error);
  if (!print_file.Close(error)) return toolsupport::Fail(kTool, error);
  std::cout << "inkplanes: " << KernelName(static_cast<KernelId>(kernel)) << ", " << planes << " plane(s) written to "
            << prefix << "-*.pgm and " << print_path << "\n";
  return 0;
}

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
