#include "whole_output.h"

#include <filesystem>

#include "common/asciicase/ascii_case.h"
#include "common/toolsupport/messages.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"

namespace replayhost {
namespace {

// Output kinds of the job (see Job::output_kind).
constexpr DWORD kSpooler = 1, kFile = 3, kAppend = 4;
// How long the spooler may take to write a spooled document's last bytes.
constexpr int kDespoolMilliseconds = 120000;

// Whether the spooler takes the name as one of its ports rather than a file.
bool IsPortName(const std::string& name) {
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count);
  std::string buffer(needed, '\0');
  if (needed == 0 || !EnumPortsA(nullptr, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &count))
    return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::string port = ports[i].pName ? ports[i].pName : "";
    if (status::EqualNoCase(port, name) || status::EqualNoCase(port, name + ":"))
      return true;
  }
  return false;
}


}  // namespace

WholeOutput::~WholeOutput() { Remove(); }

bool WholeOutput::Begin(Job& job, std::string& error) {
  const bool replaceable = job.output_kind == kSpooler || job.output_kind == kFile || job.output_kind == kAppend;
  if (job.output_file.empty() || !replaceable || IsPortName(job.output_file)) return true;
  const auto host = platform::HostPathFromWindowsPath(job.output_file, true);
  std::error_code failure;
  // A name that maps nowhere is the engine's to refuse; a device is written in place.
  if (!host || (std::filesystem::exists(*host, failure) && !std::filesystem::is_regular_file(*host, failure)))
    return true;
  const std::size_t slash = job.output_file.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : job.output_file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? job.output_file : job.output_file.substr(slash + 1);
  std::string temporary = folder + "~" + name + "." + std::to_string(GetCurrentProcessId()) + ".part";
  DeleteFileA(temporary.c_str());  // an earlier run's leftover of this process id
  if (job.output_kind == kAppend && std::filesystem::exists(*host, failure) &&
      !CopyFileA(job.output_file.c_str(), temporary.c_str(), FALSE)) {
    const DWORD code = GetLastError();
    DeleteFileA(temporary.c_str());
    error = "cannot copy '" + job.output_file + "' to append to it: " + toolsupport::ErrorWords(code);
    return false;
  }
  target_ = job.output_file;
  temporary_ = std::move(temporary);
  spooled_ = job.output_kind == kSpooler;
  job.output_file = temporary_;
  return true;
}

bool WholeOutput::Commit(std::string& error) {
  if (temporary_.empty()) return true;
  if (spooled_ && !platform::WaitForDespooling(kDespoolMilliseconds)) {
    error = "the spooler did not finish writing '" + target_ + "' within " +
            std::to_string(kDespoolMilliseconds / 1000) + " s; the earlier file is left as it was";
    return false;
  }
  if (GetFileAttributesA(temporary_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = "the print wrote nothing to '" + target_ + "' (its document waits in the printer's queue?)";
    return false;
  }
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot write '" + target_ + "': " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  temporary_.clear();
  return true;
}

void WholeOutput::Remove() {
  if (temporary_.empty()) return;
  // A spooled document's last bytes may still be on their way to the temporary.
  if (spooled_) platform::WaitForDespooling(kDespoolMilliseconds);
  platform::PreserveLastError keep;
  DeleteFileA(temporary_.c_str());
  temporary_.clear();
}

}  // namespace replayhost
