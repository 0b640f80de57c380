// propfix: writes the print-properties library's fixtures and dumps
// print-properties files.
//   propfix model <folder>          sample MODEL.dat, MODEL.cfg, USER.ucf and USER.wat
//   propfix bitmap <file> <w> <h>   a 1-bit BMP picture
//   propfix dump <Windows path>     device mode and replay options of a print-properties file
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "propfix.h"
#include "propkit.h"
#include "props_dump.h"

namespace {

bool Write(const std::filesystem::path& path, const propfix::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr, "usage: propfix model <folder> | bitmap <file> <width> <height> | dump <print-properties file>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "model") {
    const std::filesystem::path folder = argv[2];
    const auto model = propfix::SampleModel();
    const bool ok = Write(folder / "MODEL.dat", model.Dat()) && Write(folder / "MODEL.cfg", model.Cfg()) &&
                    Write(folder / "USER.ucf", model.Ucf()) && Write(folder / "USER.wat", propfix::WatFile({}));
    return ok ? 0 : 1;
  }
  if (command == "bitmap" && argc == 5) {
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || width > 10000 || height > 10000) return Usage();
    return Write(argv[2], propfix::Bitmap(width, height)) ? 0 : 1;
  }
  if (command == "dump") {
    HGLOBAL handle = CreatePrintProperties(argv[2]);
    if (!handle) {
      std::fprintf(stderr, "propfix: %s is not a print-properties file\n", argv[2]);
      return 1;
    }
    std::fputs(propfix::DumpPrintProperties(handle).c_str(), stdout);
    ReleasePrintProperties(handle);
    return 0;
  }
  return Usage();
}
