/*
 * Puts the built modules into the test's machine root and gives tests a way to write and look for
 * files by Windows path.
 */
#include "status_common_fixture.h"

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/testing/installed_modules.h"

namespace status::testing {

bool WriteBytes(const std::string& windows_path, const std::string& bytes) {
  // The search starts behind "C:\", so "C:\A\B.txt" creates just "C:\A". A folder that is already
  // there makes the call fail, which is harmless and ignored.
  for (size_t at = windows_path.find('\\', 3); at != std::string::npos; at = windows_path.find('\\', at + 1)) {
    CreateDirectoryA(windows_path.substr(0, at).c_str(), nullptr);
  }
  HANDLE file = CreateFileA(windows_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure, and the handle is closed in either case.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  return ok;
}

bool FileExists(const std::string& windows_path) {
  return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void StatusCommonTest::SetUp() { platform::testing::InstallBuiltModules(); }

}  // namespace status::testing
