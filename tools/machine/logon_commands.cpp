// machine logon: what the shell does at a user's log-on, the programs of the
// user's Run values started one after another without waiting.
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "tools/machine/command.h"

namespace {

// Reads the values under this key of the current user into a list, closes the key, and only then
// starts each command as a process of its own. A failure to read stops the command before anything
// is started; a failure to start one program is reported and counted while the rest still run.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
  std::string name;
  std::string command;
};

// The REG_SZ values of the user's Run key, in enumeration order.
std::vector<RunValue> ReadRunValues(LSTATUS& status) {
  std::vector<RunValue> values;
  HKEY key = nullptr;
  status = RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key);
  // A user without a Run key has nothing to start, which counts as success.
  if (status == ERROR_FILE_NOT_FOUND) {
    status = ERROR_SUCCESS;
    return values;
  }
  if (status != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    // Both sizes are set anew on each pass, because RegEnumValueA overwrites them with the lengths
    // it found.
    DWORD name_size = sizeof name;
    DWORD type = 0;
    BYTE data[2048] = {};
    // One byte is held back: at most 2047 of the 2048 zeroed bytes are filled, so data stored
    // without a closing NUL still ends.
    DWORD data_size = sizeof data - 1;
    LSTATUS read = RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size);
    if (read == ERROR_NO_MORE_ITEMS) break;
    if (read != ERROR_SUCCESS) {
      // Leaves the loop rather than the function, so that the key is still closed.
      status = read;
      break;
    }
    // Values of other types, REG_EXPAND_SZ among them, are passed over.
    if (type == REG_SZ) values.push_back({name, std::string(reinterpret_cast<const char*>(data))});
  }
  RegCloseKey(key);
  return values;
}

}  // namespace

MACHINE_COMMAND("logon", machine_tool::kNeedsMachine, "start the program of every Run value of the user, without waiting, as the shell does at log-on") {
  if (!args.empty()) return machine_tool::Fail("usage: machine logon");
  LSTATUS status = ERROR_SUCCESS;
  const std::vector<RunValue> values = ReadRunValues(status);
  if (status != ERROR_SUCCESS)
    return machine_tool::Fail("cannot read HKCU\\%s: %s", kRunKey,
                              toolsupport::ErrorWords(static_cast<DWORD>(status)).c_str());
  int failures = 0;
  for (const RunValue& value : values) {
    // CreateProcessA takes a writable command line, so it gets a copy and the messages keep the
    // original.
    std::string command = value.command;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (command.empty() ||
        !CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      // An empty command never reaches CreateProcessA, so there is no last error to read and "file
      // not found" is given instead.
      const DWORD error = command.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
      machine_tool::Fail("cannot start the Run value \"%s\" (%s): %s", value.name.c_str(), value.command.c_str(),
                         toolsupport::ErrorWords(error).c_str());
      ++failures;
      continue;
    }
    std::printf("started \"%s\": %s\n", value.name.c_str(), value.command.c_str());
    // Closing the handles does not end the program; it goes on by itself.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return failures == 0 ? 0 : 1;
}
