// AppendProfileSectionEntry over arbitrary "Rename" sections: a section it
// accepts ends with the new entry afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fileops/restart_names.h"
#include "internal/owned_handle.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  // The full path matters: the profile functions look for a bare file name in the Windows folder
  // instead.
  static const std::string path = [] {
    char buffer[MAX_PATH + 1] = {};
    GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer) + "WININIT.INI";
  }();
  {
    // CREATE_ALWAYS drops what the previous input left, and the block ends the handle's life
    // before the profile calls open the file, which a share mode of 0 would otherwise refuse.
    OwnedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!file.valid()) __builtin_trap();
    DWORD written = 0;
    WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr);
  }
  if (!AppendProfileSectionEntry("Rename", "NUL", "C:\\X\\A.DLL", path)) return 0;
  std::string after(70000, '\0');
  const DWORD after_length =
      GetPrivateProfileSectionA("Rename", after.data(), static_cast<DWORD>(after.size()), path.c_str());
  const std::string added = "NUL=C:\\X\\A.DLL";
  // The length counts the last entry's NUL but not the one ending the list. With 14 characters in
  // the entry, a section holding nothing else gives 15, so the comparison starts at 15 - 14 - 1 =
  // 0.
  if (after_length < added.size() || after.compare(after_length - added.size() - 1, added.size(), added) != 0) {
    __builtin_trap();
  }
  return 0;
}
