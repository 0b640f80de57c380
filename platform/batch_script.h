// Batch files (".bat", ".cmd"): the command processor that CreateProcess runs
// for them knows this small language and nothing more:
//   ":Label"                      a label (matched without regard to case)
//   "goto Label"                  jump; a jump backwards waits 100 ms first,
//                                 so that a polling loop does not spin
//   "if exist PATH goto Label"    jump when PATH names a file or folder
//   "del PATH", "rmdir PATH"      delete a file, remove an empty folder; a
//                                 failure is not an error, as with the original
//   "rem ...", blank lines        nothing
// PATH is one word, or a quoted text that may hold blanks; "%" is never
// expanded. Any other line, or a jump to a label that does not exist, ends
// the batch with exit code 1; its end gives 0.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct BatchCommand {
  enum class Kind { kNothing, kLabel, kGoto, kGotoIfExists, kDelete, kRemoveDirectory, kInvalid };
  Kind kind = Kind::kNothing;
  std::string path;   // del, rmdir, if exist
  std::string label;  // a label's name, or the target of a jump
  std::string text;   // an invalid line as written (blanks around it taken off)
};

// One command per line (lines end with CR LF or LF).
std::vector<BatchCommand> ParseBatch(std::string_view text);

// What running a batch does to the machine; the defaults call the platform.
struct BatchActions {
  std::function<bool(const std::string&)> exists;
  std::function<void(const std::string&)> delete_file;
  std::function<void(const std::string&)> remove_directory;
  std::function<void()> wait_before_backward_jump;
};
BatchActions PlatformBatchActions();

// Where and why a batch ended with exit code 1: its line (from 1) and the
// reason in words.
struct BatchStop {
  std::size_t line = 0;
  std::string reason;
};

// Runs the commands; the exit code. `max_steps` bounds the commands executed
// (0: no bound); reaching it gives exit code 1. On exit code 1, `stop` (when
// given) says where and why.
int RunBatch(const std::vector<BatchCommand>& commands, const BatchActions& actions, std::size_t max_steps = 0,
             BatchStop* stop = nullptr);

// The program that runs batch files, found like any program by its name.
constexpr const char* kBatchProcessorProgram = "batchrun";

// A batch started suspended: the command processor gets the read end of a
// pipe, named by this variable, and runs nothing until its creator resumes
// it (one byte) or goes away without resuming it (end of file).
constexpr const char* kBatchStartGateVariable = "INKHOST_START_GATE";

// Waits at the start gate this process was given, if any, and closes it;
// false when the creator went away without resuming it.
bool PassStartGate();

// True for a program name ending in ".bat" or ".cmd" (any case).
bool IsBatchFileName(std::string_view name);

}  // namespace platform
