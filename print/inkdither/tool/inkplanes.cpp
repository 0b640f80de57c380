// inkplanes: halftones a PPM (P6) or PGM (P5) picture through one of the
// library's kernels, with the test driver's standard resources, and writes
// each ink plane as a PGM a person can look at (dots dark on white), plus a
// simulated print of all planes as a PPM.
//
//   inkplanes <kernel> <input.ppm|input.pgm> <output prefix>
//   inkplanes --list
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "testdriver/driver.h"

using namespace inkdither;
using namespace inkdither::testdriver;

namespace {

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;
};

bool ReadToken(std::istream& in, std::string& token) {
  token.clear();
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
      continue;
    }
    if (std::isspace(c)) {
      if (!token.empty()) return true;
      continue;
    }
    token += static_cast<char>(c);
  }
  return !token.empty();
}

bool ReadPicture(const char* path, Picture& p, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + std::string(path);
    return false;
  }
  std::string magic, w, h, max;
  if (!ReadToken(in, magic) || !ReadToken(in, w) || !ReadToken(in, h) || !ReadToken(in, max)) {
    error = "not a PPM or PGM file";
    return false;
  }
  if (magic != "P6" && magic != "P5") {
    error = "only binary PPM (P6) and PGM (P5) are read";
    return false;
  }
  try {
    p.width = std::stoi(w);
    p.height = std::stoi(h);
    if (std::stoi(max) != 255) throw std::invalid_argument("depth");
  } catch (const std::exception&) {
    error = "bad size or depth (only 8 bits per sample)";
    return false;
  }
  if (p.width <= 0 || p.height <= 0 || p.width > 65535 || p.height > 65535) {
    error = "picture size out of range";
    return false;
  }
  p.channels = magic == "P6" ? 3 : 1;
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
  if (in.gcount() != static_cast<std::streamsize>(p.pixels.size())) {
    error = "picture data cut short";
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& header, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

int KernelByName(const std::string& name) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    if (name == KernelName(static_cast<KernelId>(k)) || name == std::to_string(k)) return k;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
      std::cout << k << " " << KernelName(static_cast<KernelId>(k)) << "\n";
    return 0;
  }
  if (argc != 4) {
    std::cerr << "usage: inkplanes <kernel> <input.ppm|input.pgm> <output prefix>\n       inkplanes --list\n";
    return 2;
  }
  const int kernel = KernelByName(argv[1]);
  if (kernel < 0) {
    std::cerr << "inkplanes: unknown kernel " << argv[1] << " (see --list)\n";
    return 2;
  }
  Picture picture;
  std::string error;
  if (!ReadPicture(argv[2], picture, error)) {
    std::cerr << "inkplanes: " << error << "\n";
    return 1;
  }
  Configuration config = StandardConfiguration(static_cast<KernelId>(kernel), {.width = picture.width});
  Session session(config);
  if (DWORD code = session.SetUp(); code != CM_OK) {
    std::cerr << "inkplanes: set-up failed with code 0x" << std::hex << code << "\n";
    return 1;
  }
  const int planes = config.planes();
  const int bits = config.ht.bits_per_pixel == 2 ? 2 : 1;
  const int stride = config.plane_stride();
  const int bpp = config.source_bytes_per_pixel();
  std::vector<std::uint8_t> source(static_cast<std::size_t>(picture.width) * bpp), packed(stride * planes);
  std::vector<std::vector<std::uint8_t>> images(planes, std::vector<std::uint8_t>(
                                                            static_cast<std::size_t>(picture.width) * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * picture.channels;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = row + x * picture.channels;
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
      std::cerr << "inkplanes: line " << y << " failed with code 0x" << std::hex << code << "\n";
      return 1;
    }
    for (int k = 0; k < planes; ++k)
      for (int x = 0; x < picture.width; ++x) {
        const int byte = packed[k * stride + x * bits / 8];
        const int value = bits == 2 ? (byte >> (6 - 2 * (x % 4))) & 3 : ((byte >> (7 - x % 8)) & 1) * 3;
        images[k][static_cast<std::size_t>(y) * picture.width + x] = static_cast<std::uint8_t>(255 - value * 85);
      }
  }
  // Plane k holds ink kPlaneInk[k]: cyan, magenta, yellow, black, light cyan, light magenta.
  static const char* kPlaneNames[6] = {"cyan", "magenta", "yellow", "black", "light-cyan", "light-magenta"};
  static const int kAbsorb[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {90, 0, 0}, {0, 90, 0}};
  std::vector<std::uint8_t> print(static_cast<std::size_t>(picture.width) * picture.height * 3, 255);
  for (int k = 0; k < planes; ++k) {
    const std::string name = planes == 1 ? "grey" : kPlaneNames[k];
    const std::string path = std::string(argv[3]) + "-" + name + ".pgm";
    if (!WriteFile(path, "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n",
                   images[k])) {
      std::cerr << "inkplanes: cannot write " << path << "\n";
      return 1;
    }
    const int* absorb = planes == 1 ? kAbsorb[3] : kAbsorb[k];
    for (std::size_t i = 0; i < images[k].size(); ++i) {
      const int coverage = 255 - images[k][i];
      for (int c = 0; c < 3; ++c) {
        const int left = print[i * 3 + c] - absorb[c] * coverage / 255;
        print[i * 3 + c] = static_cast<std::uint8_t>(left < 0 ? 0 : left);
      }
    }
  }
  const std::string path = std::string(argv[3]) + "-print.ppm";
  if (!WriteFile(path, "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n",
                 print)) {
    std::cerr << "inkplanes: cannot write " << path << "\n";
    return 1;
  }
  std::cout << "inkplanes: " << KernelName(static_cast<KernelId>(kernel)) << ", " << planes << " plane(s) written to "
            << argv[3] << "-*.pgm and " << path << "\n";
  return 0;
}
