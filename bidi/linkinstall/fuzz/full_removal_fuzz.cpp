// A full removal over an arbitrary install log and Inkvigil "Setup.log" in a
// sandbox machine root: whatever the logs name, nothing outside the
// installation folder and the system folder is deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/machine_root.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "removal/full_removal.h"
#include "setup/setup_state.h"

namespace {

void Write(const std::string& path, std::string_view text) {
  linkinstall::OwnedHandle file(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) __builtin_trap();
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Files a log may name but the removal must never delete: beside the
// folders it may work in, above them, and in a folder whose name starts alike.
constexpr const char* kOutside[] = {"C:\\a.dll", "C:\\KLX\\a.dll", "C:\\OUT\\b.dll", "C:\\WINDOWS\\w.dll",
                                    "C:\\WINDOWS\\SYSTEMX\\s.dll"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  if (size == 0) return 0;
  static const bool fixed = [] {
    return platform::EnsureMachineRootLayout();
  }();
  (void)fixed;
  for (const char* folder : {"C:\\KL", "C:\\KLX", "C:\\OUT", "C:\\WINDOWS\\SYSTEMX"}) CreateDirectoryA(folder, nullptr);
  for (const char* path : kOutside) Write(path, "keep");
  Write("C:\\KL\\a.dll", "ours");
  Write("C:\\WINDOWS\\SYSTEM\\s.dll", "ours");

  const std::uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = text.find('\0');
  Write("C:\\KL\\linkinstall.log", text.substr(0, split));
  Write("C:\\KL\\Setup.log", split == std::string_view::npos ? std::string_view() : text.substr(split + 1));

  SetupLog log;
  SetupState state;
  state.log = &log;
  state.targetDir = "C:\\KL";
  state.fullUninstall = TRUE;
  state.inkvigilPresent = (flags & 1) ? TRUE : FALSE;
  state.osCode = (flags & 2) ? 1 : 0;
  RemoveByLog(state);
  for (const char* path : kOutside) {
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) __builtin_trap();
  }
  return 0;
}
