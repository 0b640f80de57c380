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
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/picture_files.h"

using namespace inkdither;
using namespace inkdither::testdriver;

namespace {

constexpr const char* kTool = "inkplanes";

using toolsupport::PictureHeader;
using toolsupport::PictureReader;
using toolsupport::PictureWriter;

// Accepts a kernel's name or its number as --list prints it. The number is compared as text, so
// "3" matches but "03" does not; -1 means no match.
int KernelByName(const std::string& name) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    if (name == KernelName(static_cast<KernelId>(k)) || name == std::to_string(k)) return k;
  return -1;
}

}  // namespace

// Arguments, picture header and halftone set-up are all dealt with before the first output file is
// created, so a refusal at any of those steps leaves no output behind.
static int Main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
      std::cout << k << " " << KernelName(static_cast<KernelId>(k)) << "\n";
    return 0;
  }
  constexpr const char* kUsage = "inkplanes <kernel> <input.ppm|input.pgm> <output prefix>\n       inkplanes --list";
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc != 4) return toolsupport::Usage(kUsage);
  const int kernel = KernelByName(argv[1]);
  if (kernel < 0) return toolsupport::Fail(kTool, std::string("unknown kernel '") + argv[1] + "' (see --list)");
  const std::string input_path = argv[2];
  const std::string prefix = argv[3];
  if (prefix.empty()) return toolsupport::Fail(kTool, "the output prefix must not be empty");
  std::string error;
  PictureReader reader;
  PictureHeader picture;
  if (!reader.Open(input_path, error) || !toolsupport::ReadPictureHeader(reader, input_path, picture, error))
    return toolsupport::Fail(kTool, error);

  Configuration config = StandardConfiguration(static_cast<KernelId>(kernel), {.width = picture.width});
  Session session(config);
  if (DWORD code = session.SetUp(); code != CM_OK) {
    // The longest text is "0x" with eight digits and the closing zero, 11 characters, so 16 are
    // enough.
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
  // What each ink takes from red, green and blue at full coverage, in the same plane order as the
  // names; the light inks take 90 where the full ones take 255.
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
        // The weights add up to 100, and the result is inverted because the kernel wants ink, not
        // light: white gives 0, black 255, pure red 255 - 76 = 179.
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
    // Every row starts as white paper, from which the planes then subtract.
    std::fill(print_row.begin(), print_row.end(), 255);
    for (int k = 0; k < planes; ++k) {
      // A single plane is printed as black, whose absorption is entry 3, not as the cyan of entry
      // 0.
      const int* absorb = planes == 1 ? kAbsorb[3] : kAbsorb[k];
      for (std::size_t x = 0; x < width; ++x) {
        // Planes lie one after another, stride bytes apart, with the leftmost pixel in a byte's
        // highest bits. With two bits, pixel 5 is in byte 1, shifted down by 4; with one bit,
        // pixel 10 is in byte 1, shifted down by 5. A single bit is multiplied by 3, so both
        // depths give values from 0 to 3.
        const int byte = packed[k * stride + x * bits / 8];
        const int value = bits == 2 ? (byte >> (6 - 2 * (x % 4))) & 3 : ((byte >> (7 - x % 8)) & 1) * 3;
        // 3 * 85 = 255, so no ink is white, full ink black, and value 1 gives 170.
        plane_row[x] = static_cast<std::uint8_t>(255 - value * 85);
        const int coverage = value * 85;
        for (int c = 0; c < 3; ++c) {
          // Light cyan at value 1 takes 90 * 85 / 255 = 30 from red. Inks add up and may ask for
          // more than is left: full cyan and then full light cyan reach -90, which would wrap to
          // 166 in a byte without the stop at 0.
          const int left = print_row[x * 3 + c] - absorb[c] * coverage / 255;
          print_row[x * 3 + c] = static_cast<std::uint8_t>(left < 0 ? 0 : left);
        }
      }
      if (!plane_files[k]->Row(plane_row, error)) return toolsupport::Fail(kTool, error);
    }
    if (!print_file.Row(print_row, error)) return toolsupport::Fail(kTool, error);
  }
  // Closing can fail too, so the success message waits until every plane and the print have been
  // closed.
  for (auto& file : plane_files)
    if (!file->Close(error)) return toolsupport::Fail(kTool, error);
  if (!print_file.Close(error)) return toolsupport::Fail(kTool, error);
  std::cout << "inkplanes: " << KernelName(static_cast<KernelId>(kernel)) << ", " << toolsupport::Counted(planes, "plane") << " written to "
            << prefix << "-*.pgm and " << print_path << "\n";
  return 0;
}

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
