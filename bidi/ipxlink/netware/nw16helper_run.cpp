/*
 * Puts one question to a separate program through files: write the parameter file, run the program
 * to its end, read the answer. The first step that fails ends the run with nothing. The file names
 * are fixed, so runs in the same folder must not overlap; NetWareQueues ensures this among its own
 * calls by holding its lock.
 */
#include "netware/nw16helper_run.h"

#include "bytes/block_file.h"
#include "common/netware/netware.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace ipxlink {
namespace {

// Closes its handle exactly once, hence no copying. Null and INVALID_HANDLE_VALUE both count as no
// handle, since CreateFileA reports failure with the latter.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

bool WriteParameterFile(const std::string& path, std::string_view queue_path) {
  // Share mode 0 keeps others from opening the file while it is written; the handle is closed on
  // return, before the helper starts and has to read it.
  const OwnedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const std::string text = ParameterFileText(queue_path);
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// True when the helper ended within the time.
bool RunToEnd(const std::string& folder, DWORD timeout_ms) {
  // The program is taken from the folder only, never from wherever else a name would be looked up.
  const std::string program = folder + "\\" + netware::kHelperProgramName;
  if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // The parameter file is named relative to the current directory, which CreateProcessA sets to
  // the folder.
  std::string command_line = platform::QuoteCommandLineArgument(program) + " /f=.\\" + kParameterFileName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                      &started))
    return false;
  const OwnedHandle process(started.hProcess), thread(started.hThread);
  // The exit code is not looked at here: whether the helper found anything shows only in the
  // answer file.
  if (WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0) return true;
  DWORD exit_code = 0;
  // A helper that ended just after the wait ran out is not terminated, but the run still counts as
  // too long.
  if (GetExitCodeProcess(process.get(), &exit_code) && exit_code == STILL_ACTIVE)
    TerminateProcess(process.get(), static_cast<UINT>(-1));
  return false;
}

}  // namespace

std::optional<LinkedPrintServer> RunNw16Helper(const std::string& folder, std::string_view queue_path,
                                               DWORD timeout_ms) {
  if (!WriteParameterFile(folder + "\\" + kParameterFileName, queue_path)) return std::nullopt;
  if (!RunToEnd(folder, timeout_ms)) return std::nullopt;
  const std::string answer_path = folder + "\\" + kAnswerFileName;
  BlockFile file;
  if (file.Open(answer_path.c_str()) != 1) return std::nullopt;
  LinkedPrintServer answer;
  const bool answered = ReadAnswerBlocks(file, queue_path, &answer);
  // Closed first, since an open handle can keep Windows from deleting the file. Deleting it keeps
  // this answer from being read again by the next run.
  file.Close();
  DeleteFileA(answer_path.c_str());
  if (!answered) return std::nullopt;
  return answer;
}

}  // namespace ipxlink
