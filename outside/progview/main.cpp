// progview, the progress program: follows one job's progress items on the
// progress channel, writes pause, resume and cancel commands to a job, and
// prints the items of the jobs on a channel.
//
//   progview /F "<parameter file>"
//   progview command PRINTER PORT JOB pause|resume|cancel
//   progview items PRINTER PORT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "channel_client.h"
#include "common/progchan/progchan.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "item_text.h"
#include "parameter_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"

namespace {

constexpr const char* kTool = "progview";
constexpr const char* kUsage =
    "progview /F \"<parameter file>\" | progview command PRINTER PORT JOB pause|resume|cancel | "
    "progview items PRINTER PORT";
// How long the program waits for the channel and the job to appear.
constexpr DWORD kAppearWaitMs = 10000;
// Serves as the pause between looks and as the step by which the waits count time. A value that
// changes and changes back within one pause can go unseen.
constexpr DWORD kPollMs = 20;
// Polled by Follow in this order, which is also the order of the log lines within one round; Items
// prints the longer list below.
const DWORD kFollowedItems[] = {PROGITEM_STATE, PROGITEM_SHEETS, PROGITEM_PROGRESS, PROGITEM_REMAINING};
const DWORD kListedItems[] = {PROGITEM_DOCNAME, PROGITEM_JOBINFO, PROGITEM_JOBID, PROGITEM_PAPER, PROGITEM_STATE,
                              PROGITEM_SHEETS,  PROGITEM_PROGRESS, PROGITEM_REMAINING, PROGITEM_COMMAND};

// Reads the last error itself, so nothing that could change it may come between the failed call
// and this one.
int FailWith(const std::string& what) { return toolsupport::Fail(kTool, what + ": " + toolsupport::ErrorWords(GetLastError())); }

// A machine path ("C:\\..." or "\\...") is opened in the machine root; any
// other path is a host path, as the other tools take them.
bool IsMachinePath(const std::string& path) {
  return platform::IsDrivePath(path) || (!path.empty() && path.front() == '\\');
}

// Reads the parameter file whole: it is small and bounded.
bool ReadParameterFile(const std::string& path, std::string& text, std::string& error) {
  // Full sharing lets the file be read while another program still has it open.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::error_code failure;
  const DWORD attributes = IsMachinePath(path) ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  // A folder is caught here to give it a clear message instead of a general open error. Host paths
  // leave the attributes invalid and are judged by std::filesystem; a missing file passes both
  // tests and fails at the open below.
  if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ||
      (!IsMachinePath(path) && std::filesystem::is_directory(path, failure))) {
    error = "the parameter file \"" + path + "\" is a folder, not a file";
    return false;
  }
  HANDLE file = IsMachinePath(path)
                    ? CreateFileA(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : platform::CreateFileOnHostPath(path, GENERIC_READ, kShare, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open the parameter file \"" + path + "\": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  // One byte above the limit: a file that is too long fills the buffer, and its length then trips
  // the size check in ParseProgressParameters without the rest being read.
  std::vector<char> buffer(progview::kMaxParameterFileBytes + 1);
  DWORD total = 0, got = 0;
  // A read may deliver less than was asked for, so reading goes on until the buffer is full or a
  // read brings nothing.
  while (total < buffer.size() &&
         ReadFile(file, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr) && got != 0)
    total += got;
  CloseHandle(file);
  text.assign(buffer.data(), total);
  return true;
}

// Keeps a copy of the parameter file in state/progview/ under its own file name.
void KeepCopy(const std::string& path, const std::string& text) {
  // Cuts after the last backslash, slash or colon: "C:\jobs\a.txt" is kept as "a.txt". An empty
  // name or one that means a folder is replaced, so that the copy is a file inside the folder. A
  // copy of the same name is overwritten, and a failure to write does not stop the caller.
  std::string name = path.substr(path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
  if (name.empty() || name == "." || name == "..") name = "parameters";
  std::error_code ec;
  auto folder = platform::StateFolder() / "progview";
  std::filesystem::create_directories(folder, ec);
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
}

void LogLine(const std::string& line) {
  std::ofstream(platform::StateFolder() / "progview.log", std::ios::app) << line << '\n';
}

// Tries before the first sleep and once more when the time is up: with steps of 20 up to 10000
// that makes 501 tries and 500 sleeps. On false the last error is that of the final try, which
// Follow prints.
bool OpenReaderWaiting(progview::ChannelClient& channel, const std::string& printer, const std::string& port) {
  for (DWORD waited = 0;; waited += kPollMs) {
    if (channel.OpenReader(printer, port)) return true;
    if (waited >= kAppearWaitMs) return false;
    Sleep(kPollMs);
  }
}

// Runs from the parameter file to the channel, then to the job, and polls until the job is no
// longer alive. The copy is kept only of a file that parsed.
int Follow(const std::string& path) {
  std::string text, error;
  if (!ReadParameterFile(path, text, error)) return toolsupport::Fail(kTool, error);
  auto parameters = progview::ParseProgressParameters(text, error);
  if (!parameters) return toolsupport::Fail(kTool, "bad parameter file \"" + path + "\": " + error);
  KeepCopy(path, text);
  progview::ChannelClient channel;
  if (!channel.Load()) return FailWith("cannot load progchan.dll");
  if (!OpenReaderWaiting(channel, parameters->printer, parameters->output))
    return FailWith("no progress channel for \"" + parameters->printer + "\" on \"" + parameters->output + "\"");
  DWORD job = 0;
  // The channel can exist before this job is announced on it, so the job gets a wait of its own,
  // as long as the first.
  for (DWORD waited = 0; (job = channel.FindJob(parameters->job_id)) == 0; waited += kPollMs) {
    if (waited >= kAppearWaitMs)
      return toolsupport::Fail(kTool, "job " + std::to_string(parameters->job_id) + " never appeared on the channel");
    Sleep(kPollMs);
  }
  const std::string prefix = "job " + std::to_string(parameters->job_id) + " item ";
  channel.BeginJob(job);
  std::map<DWORD, std::string> last;
  // From here on the job is addressed by its channel handle; the spooler's id serves only for the
  // log.
  while (channel.JobAlive(job)) {
    for (DWORD item : kFollowedItems) {
      auto value = channel.Item(job, item);
      // An item the job does not have yet is simply asked for again in the next round.
      if (!value) continue;
      std::string shown = progview::ItemText(item, value->bytes);
      // An item not seen before starts as an empty string, so its first text is logged and later
      // only changes are: "250 1000" read in ten rounds gives one line.
      if (last[item] == shown) continue;
      last[item] = shown;
      LogLine(prefix + std::to_string(item) + " = " + shown);
    }
    Sleep(kPollMs);
  }
  channel.EndJob(job);
  LogLine("job " + std::to_string(parameters->job_id) + " ended");
  return 0;
}

// Checks the job id and the verb before loading the library, so wrong arguments never reach the
// channel. Unlike Follow it does not wait: a channel or job that is not there now is an error at
// once.
int Command(const std::string& printer, const std::string& port, const std::string& job_text, const std::string& verb) {
  std::string error;
  auto id = toolsupport::ParseJobId(job_text, error);
  if (!id) return toolsupport::Fail(kTool, error);
  // These numbers are what is written to the command item; 0 is kept for a verb that is none of
  // the three, matched in lower case only.
  DWORD command = verb == "pause" ? 1 : verb == "resume" ? 2 : verb == "cancel" ? 3 : 0;
  if (command == 0) return toolsupport::Usage(kUsage);
  progview::ChannelClient channel;
  if (!channel.Load()) return FailWith("cannot load progchan.dll");
  if (!channel.OpenReader(printer, port)) return FailWith("no progress channel for \"" + printer + "\" on \"" + port + "\"");
  DWORD job = channel.FindJob(*id);
  if (job == 0) return toolsupport::Fail(kTool, "no job " + job_text + " on \"" + printer + "\" \"" + port + "\"");
  if (!channel.SetCommand(job, command)) return FailWith("cannot write the command");
  return 0;
}

int Items(const std::string& printer, const std::string& port) {
  progview::ChannelClient channel;
  if (!channel.Load()) return FailWith("cannot load progchan.dll");
  if (!channel.OpenReader(printer, port)) return FailWith("no progress channel for \"" + printer + "\" on \"" + port + "\"");
  for (DWORD job : channel.Jobs()) {
    auto id = channel.Item(job, PROGITEM_JOBID);
    // A job without an id item is headed "job ?" and its other items are still listed.
    std::printf("job %s\n", id ? progview::ItemText(PROGITEM_JOBID, id->bytes).c_str() : "?");
    for (DWORD item : kListedItems) {
      auto value = channel.Item(job, item);
      // Items the job lacks are left out, not shown as empty.
      if (!value) continue;
      std::printf("  item %lu = %s (signalled %lu)\n", static_cast<unsigned long>(item),
                  toolsupport::PrintableText(progview::ItemText(item, value->bytes)).c_str(),
                  static_cast<unsigned long>(value->signals));
    }
  }
  // Output is buffered, so a full disk or closed pipe may show only at the flush; checking it
  // keeps the exit code honest.
  return std::fflush(stdout) == 0 ? 0 : toolsupport::Fail(kTool, "cannot write the items");
}

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] {
    // Help is answered before the machine root is checked, so it works without one.
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Each form needs its exact number of arguments and nonempty names; whatever matches none of
    // them ends in the usage text. The /F switch is taken in either case, the words "command" and
    // "items" in lower case only.
    if (args.size() == 2 && (args[0] == "/F" || args[0] == "/f") && !args[1].empty()) return Follow(args[1]);
    if (args.size() == 5 && args[0] == "command" && !args[1].empty() && !args[2].empty())
      return Command(args[1], args[2], args[3], args[4]);
    if (args.size() == 3 && args[0] == "items" && !args[1].empty() && !args[2].empty()) return Items(args[1], args[2]);
    return toolsupport::Usage(kUsage);
  });
}
