// nw16helper: the NetWare 16-bit helper program. Started as
// "nw16helper.EXE /f=PARAMETER-FILE", it reads the queue path from the
// parameter file (relative paths start at its current directory) and writes
// the answer file PSQUE.DAT into its current directory, as state/netware.ini
// says (netware_script.h). Each start appends a line to state/nw16helper.log:
// the current directory, a tab and the command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/toolsupport/messages.h"
#include "netware_script.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"

namespace {

// A queue path is short; a parameter file longer than this is not one.
constexpr DWORD kLongestParameterFile = 4096;

// The stream would not create a missing folder, so that is done first. Errors are ignored: a log
// that cannot be written does not stop the helper.
void Log(const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(platform::StateFolder(), ignored);
  std::ofstream(platform::StateFolder() / "nw16helper.log", std::ios::app) << line << '\n';
}

// Records the message in the log as well as reporting it, and gives the exit code for main to
// return; the tests expect 2.
int Fail(const std::string& message) {
  Log("error: " + message);
  return toolsupport::Fail("nw16helper", message) + 1;
}

// Call it directly after the call that failed, since a later system call may replace the last
// error.
std::string WithError(const std::string& message) { return message + ": " + toolsupport::ErrorWords(GetLastError()); }

// Closes the handle on every way out of a function. Copying is deleted because two owners would
// close the same handle twice. The empty value is INVALID_HANDLE_VALUE, which CreateFileA returns
// on failure, not null.
class OwnedFile {
 public:
  explicit OwnedFile(HANDLE handle) : handle_(handle) {}
  ~OwnedFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

bool ReadParameterFile(const std::string& path, std::string& text, std::string& error) {
  OwnedFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) {
    error = WithError("cannot open the parameter file " + path);
    return false;
  }
  // One byte more than the limit tells a file of exactly 4096 bytes, which is accepted, from a
  // longer one: a file of 5000 bytes stops the loop at 4097 and is refused.
  char buffer[kLongestParameterFile + 1];
  DWORD total = 0, got = 0;
  // A read may return less than was asked for, so reading goes on until one gives 0 bytes, the end
  // of the file, or the buffer is full.
  do {
    if (!ReadFile(file.get(), buffer + total, sizeof buffer - total, &got, nullptr)) {
      error = WithError("cannot read the parameter file " + path);
      return false;
    }
    total += got;
  } while (got > 0 && total < sizeof buffer);
  if (total > kLongestParameterFile) {
    error = "the parameter file " + path + " is longer than " + std::to_string(kLongestParameterFile) + " bytes";
    return false;
  }
  text.assign(buffer, total);
  return true;
}

bool WriteAnswerFile(const std::string& contents, std::string& error) {
  // CREATE_ALWAYS empties an answer left from an earlier run, so even empty contents leave a file
  // of 0 bytes. The share mode 0 keeps others from opening it until it is closed.
  OwnedFile file(CreateFileA(".\\PSQUE.DAT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  if (!file.valid() || !WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) ||
      written != contents.size()) {
    error = WithError("cannot write the answer file PSQUE.DAT");
    return false;
  }
  return true;
}

}  // namespace

// The start is logged before anything can be refused. Arguments, script and parameter file are
// then checked before the mode is looked at, so a bad parameter file fails even under nofile or
// hang.
int main() {
  const std::string command_line = GetCommandLineA() ? GetCommandLineA() : "";
  Log(platform::CurrentWindowsDirectory() + "\t" + command_line);
  std::optional<std::string> parameter_path;
  const auto arguments = platform::SplitCommandLine(command_line);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // More than 3 characters means that something follows "/f=". A second /f= finds parameter_path
    // already set and is refused like an unknown argument.
    if (argument.size() > 3 && (argument[0] == '/' || argument[0] == '-') && (argument[1] == 'f' || argument[1] == 'F') &&
        argument[2] == '=' && !parameter_path) {
      parameter_path = argument.substr(3);
    } else {
      return Fail("unexpected argument '" + argument + "'; usage: nw16helper /f=PARAMETER-FILE");
    }
  }
  if (!parameter_path) return Fail("no parameter file; usage: nw16helper /f=PARAMETER-FILE");

  netware::NetWareScript script;
  std::string error;
  if (!netware::ReadNetWareScript(script, error)) return Fail("state/netware.ini: " + error);
  std::string text;
  if (!ReadParameterFile(*parameter_path, text, error)) return Fail(error);
  const auto queue_path = netware::QueuePathOfParameterText(text);
  if (!queue_path) return Fail("the parameter file " + *parameter_path + " is not 1 and a quoted queue path");

  switch (script.helper_mode) {
    case netware::HelperMode::kHang:
      // TRUE makes this thread the owner at once. The mutex is never released, so ending the
      // process leaves it abandoned, which a waiting test can see.
      if (!CreateMutexA(nullptr, TRUE, netware::kHangingMutexName)) return Fail(WithError("cannot create the mutex"));
      Sleep(INFINITE);
      return 0;
    case netware::HelperMode::kNoFile:
      return 0;
    case netware::HelperMode::kBlocks:
      return WriteAnswerFile(script.blocks, error) ? 0 : Fail(error);
    case netware::HelperMode::kAnswer:
      break;
  }
  std::optional<netware::QueueAnswer> answer;
  if (!netware::FindQueue(*queue_path, answer, error)) return Fail("state/netware.ini: " + error);
  std::string contents;
  // For an unlisted queue contents stays empty, and the answer file is still written, with nothing
  // in it.
  if (answer) {
    char port[8];
    // ParseQueueAnswer lets no port above 255 through, so two digits are enough: 10 becomes "0A"
    // and 255 "FF".
    std::snprintf(port, sizeof port, "%02X", static_cast<unsigned>(answer->port));
    // The path is the one asked for, not the spelling in the script, which may differ in case.
    contents = "{\r\nQueuePath = \"" + *queue_path + "\"\r\nServerName = \"" + answer->server_name + "\"\r\nPort = \"" +
               port + "\"\r\n}\r\n";
  }
  return WriteAnswerFile(contents, error) ? 0 : Fail(error);
}
