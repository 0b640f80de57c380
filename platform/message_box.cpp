/*
 * Decides scripted answers for message boxes and records the boxes shown. The answer list is read
 * from the environment on first need and cached; a list set by the process replaces it, and a
 * cursor shared by all callers walks through it. Recording appends to the in-memory log under the
 * lock, then writes a line to the log file.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/internal/message_box_policy.h"
#include "platform/machine_root.h"

namespace platform {
namespace {

struct MessageBoxState {
  std::mutex lock;
  std::vector<MessageBoxRecord> log;
  std::optional<std::vector<int>> answers;  // set from the environment on first use
  std::size_t next_answer = 0;
};

MessageBoxState& state() {
  static auto* s = new MessageBoxState();
  return *s;
}

// Turns "IDYES,7" into {6, 7}. Names match in any case; other items go through atoi, so an unknown
// word becomes 0. An empty result means there is no script.
std::vector<int> parse_policy(const char* text) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"IDOK", IDOK},       {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
               {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};
  std::vector<int> answers;
  if (!text || !*text || std::strcmp(text, "default") == 0) return answers;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    int value = 0;
    for (const auto& n : names)
      if (strcasecmp(item.c_str(), n.name) == 0) value = n.value;
    if (value == 0) value = std::atoi(item.c_str());
    answers.push_back(value);  // 0 means "the default button" for this box
  }
  return answers;
}

// Keeps a record on one line with tabs only between its fields. Backslashes are doubled so that a
// literal "\n" in the text differs from an escaped line break.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

void append_to_file(const MessageBoxRecord& r) {
  std::error_code ec;
  MakeMachineFolder(StateFolder(), ec);
  auto path = StateFolder() / "messagebox.log";
  // If the file cannot be opened the line is dropped silently; the in-memory log still has the
  // record.
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "owner=%#llx\ttype=%#x\tanswer=%d\tcaption=%s\ttext=%s\n",
                 static_cast<unsigned long long>(r.owner), r.type, r.answer, escape(r.caption).c_str(),
                 escape(r.text).c_str());
    std::fclose(f);
  }
}

}  // namespace

// The row is the button set, the column the default button. MB_YESNO | MB_DEFBUTTON2 is 0x104, so
// row 4, column 1 gives IDNO. Sets with fewer than three buttons repeat their last one; an unknown
// set counts as MB_OK and an unknown default as the first button.
int DefaultMessageBoxAnswer(UINT type) {
  static const int buttons[][3] = {
      {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  UINT kind = type & MB_TYPEMASK;
  if (kind > MB_RETRYCANCEL) kind = MB_OK;
  UINT which = (type & MB_DEFMASK) >> 8;
  if (which > 2) which = 0;
  return buttons[kind][which];
}

std::vector<MessageBoxRecord> MessageBoxLog() {
  auto& s = state();
  std::lock_guard guard(s.lock);
  return s.log;
}

void ClearMessageBoxLog() {
  auto& s = state();
  std::lock_guard guard(s.lock);
  s.log.clear();
}

void SetMessageBoxAnswers(std::vector<int> answers) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  // Dropping the list makes the next request read the environment again.
  if (answers.empty()) s.answers.reset();
  else s.answers = std::move(answers);
  s.next_answer = 0;
}

}  // namespace platform

namespace platform::internal {

int NextMessageBoxPolicyAnswer(UINT type) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  if (!s.answers) s.answers = parse_policy(std::getenv(kMessageBoxPolicyVariable));
  int answer = 0;
  if (!s.answers->empty()) {
    // Past the end the index stays on the last entry: {6, 7} answers 6, 7, 7 and so on.
    std::size_t index = s.next_answer < s.answers->size() ? s.next_answer : s.answers->size() - 1;
    answer = (*s.answers)[index];
    ++s.next_answer;
  }
  return answer ? answer : DefaultMessageBoxAnswer(type);
}

void RecordMessageBox(const MessageBoxRecord& record) {
  {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.log.push_back(record);
  }
  // Written after the lock is released, so slow file access does not hold up other threads; lines
  // from different threads may be ordered differently than in the log.
  append_to_file(record);
}

}  // namespace platform::internal
