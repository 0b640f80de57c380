// InstallLogReader over arbitrary profile text, "D" loops included: the
// reading ends, gives what reading key by key gives, and every listed file
// lies beside the log or in a section the log names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/owned_handle.h"
#include "logs/install_log_reader.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/per_key_log_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  // The temporary folder exists in every machine root once asked for.
  static const std::string folder = [] {
    char buffer[MAX_PATH + 1] = {};
    GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer);
  }();
  static const std::string log_path = folder + "install.log";
  const char* path = log_path.c_str();
  {
    OwnedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) __builtin_trap();
    DWORD written = 0;
    WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr);
  }
  InstallLogReader reader(path);
  const BOOL read = reader.Read();
  testing::PerKeyLogReading reference(path);
  if (read != reference.Read() || reader.files().size() != reference.files().size()) __builtin_trap();
  for (size_t at = 0; at < reader.files().size(); ++at) {
    if (reader.files()[at].path != reference.files()[at].path ||
        reader.files()[at].shared != reference.files()[at].shared)
      __builtin_trap();
  }
  for (const LoggedFile& file : reader.files()) {
    if (file.path.rfind(folder, 0) == 0) continue;
    // Some section of the log must hold the rest of the path as a key valued
    // "F" or "S" (keys may hold backslashes).
    bool found = false;
    for (size_t slash = file.path.find('\\'); slash != std::string::npos && !found;
         slash = file.path.find('\\', slash + 1)) {
      char value[16];
      const std::string section = file.path.substr(0, slash);
      const std::string key = file.path.substr(slash + 1);
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, path);
      found = std::string(value) == "F" || std::string(value) == "S";
    }
    if (!found) __builtin_trap();
  }
  return 0;
}
