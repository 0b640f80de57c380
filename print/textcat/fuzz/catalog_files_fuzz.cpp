// Builds a catalogue from an arbitrary profile and language file: the input is
// split at its first NUL into the two files' texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "catalog.h"
#include "platform/machine_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initialiser runs once per process, so later inputs reuse the same randomly numbered
  // folder and rewrite just the two text files.
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("textcat-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    std::ofstream(platform::SystemFolder() / "demodrv.dll") << "x";
    std::ofstream(platform::SystemFolder() / "cmdgen.dat") << "x";
    return true;
  }();
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto split = text.find('\0');
  // Without a NUL, split is npos: the whole input becomes the profile and the language file is
  // written empty.
  std::string profile = text.substr(0, split);
  std::string language = split == std::string::npos ? std::string() : text.substr(split + 1);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // Build runs.
  std::ofstream(platform::SystemFolder() / "tcatdata.tfa", std::ios::trunc | std::ios::binary) << profile;
  std::ofstream(platform::SystemFolder() / "drvui001.vif", std::ios::trunc | std::ios::binary) << language;
  textcat::CFlnCatalog catalog;
  if (catalog.Build("Demo Driver")) {
    // The ranges run from 0 to one past the table's 128 single and 16 plural slots.
    for (int id = 0; id < 130; ++id) catalog.GetString(id);
    DWORD count = 0;
    for (int id = 0; id < 18; ++id) catalog.GetPluralStrings(id, &count);
  }
  return 0;
}
