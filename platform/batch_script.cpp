/*
 * Turns batch text into a list of commands and runs it by stepping an index through that list.
 * Parsing never fails: a line it does not understand becomes an invalid command, which stops the
 * batch only if RunBatch reaches it. Every line gives one command, blank ones too, so index plus
 * one is the line number in a BatchStop. Work on files goes through the BatchActions callbacks.
 * PassStartGate stands apart from this and tells a process whether it may begin.
 */
#include "platform/batch_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is taken off the end only, which is how CR LF lines lose theirs after the
// split at LF.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The first word of the text (lower case) and what follows it, blanks skipped.
std::string TakeKeyword(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string word(text.substr(0, end));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  text = TrimBlanks(text.substr(end));
  return word;
}

// One path word: a quoted text (without its quotes) or a run of non-blanks.
bool TakePath(std::string_view& text, std::string& path) {
  if (text.empty()) return false;
  if (text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    // Refuses an unclosed quote and an empty pair of quotes.
    if (close == std::string_view::npos || close == 1) return false;
    path = std::string(text.substr(1, close - 1));
    text = TrimBlanks(text.substr(close + 1));
    return true;
  }
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  path = std::string(text.substr(0, end));
  text = TrimBlanks(text.substr(end));
  // A quote inside an unquoted word, as in a"b, makes the path invalid; the text is consumed all
  // the same, so callers must give up the whole line.
  return path.find('"') == std::string::npos;
}

// A label word; "goto :Name" means "goto Name".
bool TakeLabel(std::string_view& text, std::string& label) {
  std::string word;
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  word = std::string(text.substr(0, end));
  text = TrimBlanks(text.substr(end));
  if (!word.empty() && word.front() == ':') word.erase(0, 1);
  if (word.empty()) return false;
  label = word;
  return true;
}

BatchCommand ParseLine(std::string_view line) {
  using Kind = BatchCommand::Kind;
  BatchCommand command;
  line = TrimBlanks(line);
  if (line.empty()) return command;
  if (line.front() == ':') {
    line.remove_prefix(1);
    std::string_view rest = line;
    // Whatever follows the name is ignored: ":Repeat until gone" defines "Repeat". In ": note" the
    // word right after the colon is empty, so that line does nothing either.
    if (!TakeLabel(rest, command.label)) return command;  // a lone ":" is a comment
    command.kind = Kind::kLabel;
    return command;
  }
  std::string_view rest = line;
  const std::string keyword = TakeKeyword(rest);
  // Invalid until a branch has matched the whole line. The branches for goto, del, rmdir and if
  // also want nothing left over, so "del a b" stays invalid.
  command.kind = Kind::kInvalid;
  if (keyword == "rem") {
    command.kind = Kind::kNothing;
  } else if (keyword == "goto") {
    if (TakeLabel(rest, command.label) && rest.empty()) command.kind = Kind::kGoto;
  } else if (keyword == "del" || keyword == "rmdir") {
    if (TakePath(rest, command.path) && rest.empty())
      command.kind = keyword == "del" ? Kind::kDelete : Kind::kRemoveDirectory;
  } else if (keyword == "if") {
    // Each call eats its part of the rest, so the order of the tests is the grammar: "if exist
    // a.txt goto End" gives path "a.txt" and label "End", while "if not exist" fails at the first
    // test.
    if (TakeKeyword(rest) == "exist" && TakePath(rest, command.path) && TakeKeyword(rest) == "goto" &&
        TakeLabel(rest, command.label) && rest.empty()) {
      command.kind = Kind::kGotoIfExists;
    }
  }
  // A line that failed halfway may have filled path or label already; an invalid command carries
  // its text alone.
  if (command.kind == Kind::kInvalid) {
    command.path.clear();
    command.label.clear();
    command.text = std::string(line);
  }
  return command;
}

bool LabelsEqual(std::string_view a, std::string_view b) { return FileNamesEqual(a, b); }

// A line as it is named in a stop: whole when short, else its start, so that
// a file of another kind never floods the terminal.
std::string Excerpt(const std::string& line) {
  constexpr std::size_t kMostShown = 60;
  if (line.size() <= kMostShown) return line;
  return line.substr(0, kMostShown) + "... (" + std::to_string(line.size()) + " bytes)";
}

}  // namespace

std::vector<BatchCommand> ParseBatch(std::string_view text) {
  std::vector<BatchCommand> commands;
  std::size_t start = 0;
  // A final newline adds no command: "a\nb\n" gives two, while "a\n\nb" gives three, the blank one
  // keeping the line numbers right.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    commands.push_back(ParseLine(text.substr(start, end - start)));
    start = end + 1;
  }
  return commands;
}

BatchActions PlatformBatchActions() {
  BatchActions actions;
  actions.exists = [](const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  actions.delete_file = [](const std::string& path) { DeleteFileA(path.c_str()); };
  actions.remove_directory = [](const std::string& path) { RemoveDirectoryA(path.c_str()); };
  actions.wait_before_backward_jump = [] { Sleep(100); };
  return actions;
}

int RunBatch(const std::vector<BatchCommand>& commands, const BatchActions& actions, std::size_t max_steps,
             BatchStop* stop) {
  using Kind = BatchCommand::Kind;
  std::size_t steps = 0;
  std::size_t at = 0;
  // Reads the index at the moment of the call, so the stop names the command being carried out.
  const auto stopped = [&](std::string reason) {
    if (stop != nullptr) *stop = BatchStop{at + 1, std::move(reason)};
    return 1;
  };
  while (at < commands.size()) {
    // With a bound of 3, three commands run and the fourth attempt stops the batch. Blank lines
    // and labels that are stepped over count too; the label a jump lands on does not.
    if (max_steps && ++steps > max_steps)
      return stopped("it ran " + std::to_string(max_steps) + " commands without reaching its end");
    const BatchCommand& command = commands[at];
    std::string target;
    switch (command.kind) {
      case Kind::kNothing:
      case Kind::kLabel:
        break;
      case Kind::kInvalid:
        return stopped("'" + Excerpt(command.text) +
                       "' is not a command it carries out (it knows labels, goto, if exist ... goto, del, rmdir "
                       "and rem)");
      case Kind::kDelete:
        actions.delete_file(command.path);
        break;
      case Kind::kRemoveDirectory:
        actions.remove_directory(command.path);
        break;
      case Kind::kGotoIfExists:
        if (actions.exists(command.path)) target = command.label;
        break;
      case Kind::kGoto:
        target = command.label;
        break;
    }
    // An empty target means no jump, which works because the parser never accepts an empty label.
    if (target.empty()) {
      ++at;
      continue;
    }
    std::size_t found = commands.size();
    // Searches from the top, so the first of several equal labels wins wherever the jump stands.
    // The search is made only when a jump is taken, so a missing label behind an untaken "if
    // exist" does no harm.
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (commands[i].kind == Kind::kLabel && LabelsEqual(commands[i].label, target)) {
        found = i;
        break;
      }
    }
    if (found == commands.size()) return stopped("there is no label '" + target + "' to go to");
    if (found <= at) actions.wait_before_backward_jump();
    // Goes on behind the label; when that is the last line, the loop ends and the exit code is 0.
    at = found + 1;
  }
  return 0;
}

bool PassStartGate() {
  const char* named = std::getenv(kBatchStartGateVariable);
  if (!named) return true;
  // Copied first, because removing the variable can invalidate the pointer getenv gave. The
  // removal keeps programs started later from inheriting the gate.
  const std::string text = named;
  unsetenv(kBatchStartGateVariable);
  char* end = nullptr;
  const long fd = std::strtol(text.c_str(), &end, 10);
  struct stat info {};
  // Only a pipe is a gate: a stray variable never makes the batch read anything else.
  if (text.empty() || *end != '\0' || fd < 0 || fd > 65535 || fstat(static_cast<int>(fd), &info) != 0 ||
      !S_ISFIFO(info.st_mode))
    return true;
  char go = 0;
  ssize_t n;
  // Blocks until a byte or end of file arrives; a read interrupted by a signal is tried again.
  while ((n = read(static_cast<int>(fd), &go, 1)) < 0 && errno == EINTR) {
  }
  close(static_cast<int>(fd));
  // The byte's value does not matter. End of file (0) and a read error (-1) both give false.
  return n == 1;
}

bool IsBatchFileName(std::string_view name) {
  // Below four characters the subtraction in the next statement would wrap and substr would throw.
  if (name.size() < 4) return false;
  const std::string_view ending = name.substr(name.size() - 4);
  return FileNamesEqual(ending, ".bat") || FileNamesEqual(ending, ".cmd");
}

}  // namespace platform
