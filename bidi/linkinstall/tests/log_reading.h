// Reads and writes files of the machine root by their Windows paths, for
// fixtures and for checking logs.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "internal/owned_handle.h"
#include "platform/files.h"
#include "platform/path_mapping.h"

namespace linkinstall::testing {

inline std::string ReadMachineFile(const std::string& windows_path) {
  const auto host = platform::HostPathFromWindowsPath(windows_path, false);
  if (!host) return {};
  std::ifstream in(*host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteMachineFile(const std::string& windows_path, const std::string& text) {
  OwnedHandle file(CreateFileA(windows_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace linkinstall::testing
