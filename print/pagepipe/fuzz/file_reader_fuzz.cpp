// Drives the page-data file reader over an arbitrary file with an arbitrary
// sequence of reads and skips taken from the input's first bytes, and checks
// every byte handed out against the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pagepipe.h"
#include "platform/machine_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("pagepipe-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    return true;
  }();
  (void)ready;
  if (size < 16) return 0;
  const std::uint8_t* script = data;
  std::string content(reinterpret_cast<const char*>(data + 16), size - 16);
  std::ofstream(platform::DriveFolder('c') / "fuzz.dat", std::ios::binary | std::ios::trunc) << content;
  HANDLE reader = nullptr;
  if (!SplOpenPrintingData("C:\\fuzz.dat", &reader)) return 0;
  std::size_t position = 0;
  std::vector<char> buffer(4096);
  for (int i = 0; i < 16; ++i) {
    DWORD amount = static_cast<DWORD>(script[i] & 0x7F) * 37;
    if (script[i] & 0x80) {
      DWORD skipped = 0;
      SplSkipPrintingData(reader, amount, &skipped);
      position += skipped;
    } else {
      DWORD read = 0;
      SplReadPrintingData(reader, buffer.data(), std::min<DWORD>(amount, 4096), &read);
      // A skip may have gone past the end; reads there hand out nothing.
      if (read > 0 && (position + read > content.size() || content.compare(position, read, buffer.data(), read) != 0))
        std::abort();
      position += read;
    }
    DWORD left = SplStartPagePrinter(reader);
    if (left != (position < content.size() ? content.size() - position : 0)) std::abort();
  }
  SplClosePrintingData(reader);
  return 0;
}
