// The package's "KLAPI.ini" over arbitrary text: the file lists of a few
// components and the "Size" section. Every entry kept has valid letters and a
// plain file name, and the disk-space check ends with a result and no more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/component_file_list.h"
#include "files/package_files.h"
#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/machine_root.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "setup/setup_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  static const bool folders = [] {
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\FZ", nullptr);
    CreateDirectoryA("C:\\FZ\\Etc", nullptr);
    CreateDirectoryA("C:\\FZT", nullptr);
    return true;
  }();
  (void)folders;
  {
    OwnedHandle file(CreateFileA("C:\\FZ\\Etc\\KLAPI.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) __builtin_trap();
    DWORD written = 0;
    WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr);
  }
  SetupLog log;
  for (const char* name : {"BASE", "ROOT", "LPTNT"}) {
    for (int kind : {kTargetList, kSystemList}) {
      ComponentFileList list;
      list.Load("C:\\FZ", name, kind, log);
      list.ForEach([](ComponentFileEntry& entry) {
        if (entry.kind == FileKind::kFixedCount ? (entry.count < 2 || entry.count > 9) : entry.count != 0)
          __builtin_trap();
        if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
            entry.name.find_first_of("\\/:") != std::string::npos)
          __builtin_trap();
        return true;
      });
    }
  }
  SetupState state;
  state.log = &log;
  state.sourceDir = "C:\\FZ";
  state.targetDir = "C:\\FZT";
  state.osCode = size > 0 ? data[0] % 5 : 3;
  const BOOL enough = CheckDiskSpace(state);
  if (!enough && !state.errors.internal && !state.errors.diskSpace) __builtin_trap();
  return 0;
}
