// A draw-object file of arbitrary bytes walked record by record, as a failed
// replay has it walked to name the file: the walk ends on any bytes, reading
// nothing outside the file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "draw_object_file.h"
#include "platform/machine_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    const auto root =
        std::filesystem::temp_directory_path() / ("replayhost-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  std::ofstream(platform::DriveFolder('c') / "fuzz.drawobj", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  replayhost::DrawObjectFileProblem("C:\\fuzz.drawobj");
  return 0;
}
