// Reads a file of the machine root by its Windows path, for checking logs.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "platform/path_mapping.h"

namespace linkinstall::testing {

inline std::string ReadMachineFile(const std::string& windows_path) {
  const auto host = platform::HostPathFromWindowsPath(windows_path, false);
  if (!host) return {};
  std::ifstream in(*host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace linkinstall::testing
