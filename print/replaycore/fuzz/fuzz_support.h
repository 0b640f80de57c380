// Shared set-up of the replay engine's fuzz targets: a machine root of their
// own, the engine attached, and the input written as a file of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/exports.h"
#include "platform/machine_root.h"
#include "status/thread_status.h"

namespace replaycore::fuzzing {

inline void Prepare() {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("replaycore-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    return true;
  }();
  (void)ready;
}

// Writes the bytes to C:\<name> and returns its Windows path.
inline std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream(platform::DriveFolder('c') / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return "C:\\" + name;
}

}  // namespace replaycore::fuzzing
