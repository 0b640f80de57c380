/*
 * Turns the text of a UI script into rules and lets those rules answer modal windows in place of a
 * person. Text goes down through ParseUiScript, parse_rule and parse_action to the small readers
 * of numbers, keys and quoted texts, which report trouble by throwing ScriptError; the public
 * parsers catch it and return nullopt. ApplyUiScriptRules loads the process's script on first use,
 * looks for the first rule that fits the event and has act carry it out. The loaded script is
 * shared by all threads and does not change afterwards. Problems met while loading or acting go to
 * a log file, not to the caller.
 */
#include "platform/ui/ui_script.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/code_page.h"
#include "platform/ui/internal/ui_script_rules.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user.h"

namespace platform::ui {
namespace {

// 1 MiB; load_process_script rejects a larger file instead of parsing part of it.
constexpr std::size_t kMaximumScriptSize = 1u << 20;

// Carries a message without a line number; ParseUiScript adds the line. It does not derive from
// std::exception, so a handler for that type would miss it.
class ScriptError {
 public:
  explicit ScriptError(std::string what) : message(std::move(what)) {}
  std::string message;
};

// Carriage returns count as blanks, so scripts with CRLF line ends parse like those with LF.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Reads a decimal number with an optional minus sign and checks it against low and high, both
// included. Empty text, a lone "-" and a leading "+" are errors; `what` names the value in the
// message.
int script_number(std::string_view text, int low, int high, const char* what) {
  text = trim_blanks(text);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Ten digits hold any 32-bit value, and the largest such number, 9999999999, cannot overflow the
  // long long below. The range check then makes the cast to int exact.
  if (text.empty() || text.size() > 10) throw ScriptError(std::string("bad ") + what);
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw ScriptError(std::string("bad ") + what + " '" + std::string(text) + "'");
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < low || value > high) throw ScriptError(std::string(what) + " out of range");
  return static_cast<int>(value);
}

// Names match whole and in any letter case, so "idyes" gives 6; other text must be a number. The
// lengths are compared first because a string_view has no NUL to stop at.
int answer_value(std::string_view text) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7}};
  text = trim_blanks(text);
  for (const auto& n : names)
    if (text.size() == std::strlen(n.name) && strncasecmp(text.data(), n.name, text.size()) == 0) return n.value;
  return script_number(text, -0x7FFFFFFF, 0x7FFFFFFF, "answer");
}

// Blanks are not trimmed here, so "Ctrl + Tab" fails on the name "Ctrl " with its trailing blank.
int key_code(std::string_view name) {
  static const struct {
    const char* name;
    int key;
  } keys[] = {{"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},      {"Space", VK_SPACE},
              {"Back", VK_BACK},    {"Left", VK_LEFT},     {"Right", VK_RIGHT},  {"Up", VK_UP},
              {"Down", VK_DOWN},    {"Shift", VK_SHIFT},   {"Ctrl", VK_CONTROL}, {"Alt", VK_MENU}};
  for (const auto& k : keys)
    if (name.size() == std::strlen(k.name) && strncasecmp(name.data(), k.name, name.size()) == 0) return k.key;
  // Virtual key codes of letters and digits equal their ASCII capitals and digits, so 'a' and 'A'
  // both give 0x41.
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return name[0];
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return name[0] - 'a' + 'A';
  // A lone "F" was already taken as the letter above. "F5" reads 5 and gives 0x70 + 5 - 1 = 0x74;
  // "F13" is out of range.
  if ((name.size() == 2 || name.size() == 3) && (name[0] == 'F' || name[0] == 'f')) {
    int n = script_number(name.substr(1), 1, 12, "function key");
    return VK_F1 + n - 1;
  }
  throw ScriptError("unknown key '" + std::string(name) + "'");
}

// A quoted text at the start of `rest`; the rest after it.
std::string quoted(std::string_view& rest) {
  rest = trim_blanks(rest);
  if (rest.empty() || rest[0] != '"') throw ScriptError("a text must be in double quotes");
  std::string out;
  std::size_t i = 1;
  for (;; ++i) {
    if (i >= rest.size()) throw ScriptError("unterminated text");
    char c = rest[i];
    if (c == '"') break;
    if (c == '\\') {
      if (++i >= rest.size()) throw ScriptError("unterminated text");
      char e = rest[i];
      if (e != '"' && e != '\\') throw ScriptError(std::string("unknown escape \\") + e);
      c = e;
    }
    out += c;
  }
  // Drops the text and its closing quote, so the caller can go on with or reject what follows.
  rest.remove_prefix(i + 1);
  return out;
}

// Parses one action, already cut from its neighbours. The first blank ends the word, which is
// matched in lower case only, unlike key and answer names.
ScriptAction parse_action(std::string_view text) {
  text = trim_blanks(text);
  std::size_t space = text.find_first_of(" \t");
  std::string_view word = text.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  ScriptAction action;
  if (word == "click" || word == "double-click") {
    action.kind = word == "click" ? ScriptAction::Kind::click : ScriptAction::Kind::double_click;
    action.value = script_number(rest, -1, 0xFFFF, "control id");
  } else if (word == "key") {
    action.kind = ScriptAction::Kind::key;
    rest = trim_blanks(rest);
    if (rest.empty()) throw ScriptError("key needs a key");
    std::size_t start = 0;
    // With <=, a trailing '+' still yields one more, empty name, which key_code rejects.
    // "Ctrl+Tab" splits at 4 and then at its end, 8, giving 0x11 and 0x09.
    while (start <= rest.size()) {
      std::size_t plus = rest.find('+', start);
      if (plus == std::string_view::npos) plus = rest.size();
      action.keys.push_back(key_code(rest.substr(start, plus - start)));
      start = plus + 1;
    }
  } else if (word == "type") {
    action.kind = ScriptAction::Kind::type;
    action.text = quoted(rest);
    if (!trim_blanks(rest).empty()) throw ScriptError("text after the typed text");
  } else if (word == "answer") {
    action.kind = ScriptAction::Kind::answer;
    action.value = answer_value(rest);
  } else {
    throw ScriptError("unknown action '" + std::string(word) + "'");
  }
  return action;
}

// Takes a trimmed line that is neither empty nor a comment. The part before ':' picks the kind and
// the window, the part after it is read according to the kind. The caller fills in the line
// number.
ScriptRule parse_rule(std::string_view line) {
  ScriptRule rule;
  std::size_t space = line.find_first_of(" \t:");
  std::string_view word = line.substr(0, space);
  // Unlike in parse_action, the separator stays in rest, because it may be the ':' that is checked
  // for below, as in "save:cancel".
  std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
  if (word == "save") {
    rule.kind = ScriptRule::Kind::save;
  } else if (word == "dialog" || word == "box" || word == "menu") {
    rule.kind = word == "dialog" ? ScriptRule::Kind::dialog : word == "box" ? ScriptRule::Kind::box : ScriptRule::Kind::menu;
    rest = trim_blanks(rest);
    if (!rest.empty() && rest[0] == '"') {
      if (rule.kind == ScriptRule::Kind::menu) throw ScriptError("a menu is named by its id");
      rule.by_caption = true;
      rule.caption = quoted(rest);
    } else {
      if (rule.kind == ScriptRule::Kind::box) throw ScriptError("a box is named by its caption in double quotes");
      std::size_t colon = rest.find(':');
      // Without a colon the whole rest is read as the id: "159 click 2" is a bad id, while "159"
      // alone fails later for want of ':'.
      rule.id = script_number(rest.substr(0, colon), 1, 0xFFFF, "id");
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
  } else {
    throw ScriptError("unknown rule '" + std::string(word) + "'");
  }
  rest = trim_blanks(rest);
  if (rest.empty() || rest[0] != ':') throw ScriptError("a rule needs ':' before what to do");
  rest = trim_blanks(rest.substr(1));
  if (rest.empty()) throw ScriptError("nothing to do after ':'");
  switch (rule.kind) {
    case ScriptRule::Kind::save:
      // Only the first ':' of the rule was removed, so the one after the drive letter is still
      // there: "C:\out.prn" has ':' at 1 and '\' at 2. The shape is checked, not whether the path
      // exists.
      if (rest == "cancel") rule.cancel = true;
      else if (rest.size() < 3 || rest[1] != ':' || (rest[2] != '\\' && rest[2] != '/'))
        throw ScriptError("a save answer is a Windows path such as C:\\out.prn, or cancel");
      else rule.path = std::string(rest);
      break;
    case ScriptRule::Kind::box:
      rule.answer = answer_value(rest);
      break;
    case ScriptRule::Kind::menu:
      rule.answer = script_number(rest, 0, 0xFFFF, "command");
      break;
    case ScriptRule::Kind::dialog: {
      std::size_t start = 0;
      // Actions separated by ';' (a ';' inside a typed text is part of it).
      bool in_text = false;
      // Running i up to the size itself closes the last action without a ';'. After a trailing ';'
      // an empty action remains, which parse_action rejects.
      for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] == '"' && (i == 0 || rest[i - 1] != '\\')) in_text = !in_text;
        if (i == rest.size() || (rest[i] == ';' && !in_text)) {
          rule.actions.push_back(parse_action(rest.substr(start, i - start)));
          start = i + 1;
        }
      }
      break;
    }
  }
  return rule;
}

// Appends one line to the log in the state folder. It is best effort: if the folder or file cannot
// be opened, the message is lost and the caller goes on.
void log_script(const std::string& text) {
  std::error_code ec;
  MakeMachineFolder(StateFolder(), ec);
  if (FILE* f = std::fopen((StateFolder() / "ui-script.log").c_str(), "a")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
}

struct ProcessScript {
  std::once_flag once;
  std::optional<UiScript> script;
};

// Allocated once and never freed, so the script and pointers to it stay valid even while static
// objects are destroyed at exit.
ProcessScript& process_script() {
  static auto* s = new ProcessScript();
  return *s;
}

// Returns the script, or null when the variable is unset or empty or the file is unreadable, too
// large or malformed. call_once makes that outcome final: later edits to the file or variable have
// no effect, and an error is logged once.
const UiScript* load_process_script() {
  auto& s = process_script();
  std::call_once(s.once, [&s] {
    const char* path = std::getenv(kUiScriptVariable);
    if (!path || !*path) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      log_script(std::string("cannot read the UI script ") + path);
      return;
    }
    // Asking for one byte more than the limit shows that a file is too large without reading all
    // of it: 1048577 bytes read means over 1 MiB.
    std::string text(kMaximumScriptSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaximumScriptSize) {
      log_script(std::string("the UI script ") + path + " is larger than 1 MiB");
      return;
    }
    std::string error;
    s.script = ParseUiScript(text, error);
    if (!s.script) log_script(std::string(path) + ": " + error);
  });
  return s.script ? &*s.script : nullptr;
}

// Save rules fit any save dialog and menu rules compare the id, so both return at once. Dialog and
// box rules go on to the test of id or caption below.
bool rule_matches(const ScriptRule& rule, const ModalEvent& event) {
  switch (rule.kind) {
    case ScriptRule::Kind::dialog:
      if (event.kind != ModalKind::dialog) return false;
      break;
    case ScriptRule::Kind::box:
      if (event.kind != ModalKind::message_box) return false;
      break;
    case ScriptRule::Kind::save:
      return event.kind == ModalKind::save_dialog;
    case ScriptRule::Kind::menu:
      return event.kind == ModalKind::popup_menu && event.template_id == rule.id;
  }
  if (!rule.by_caption) return event.template_id == rule.id;
  // Script captions are UTF-8 but the event's is in the ANSI code page, so the rule's is converted
  // before an exact comparison. One that cannot be converted matches nothing.
  auto caption = AnsiFromUtf8(rule.caption, GetACP());
  return caption && *caption == event.caption;
}

std::string rule_place(const ScriptRule& rule) { return "line " + std::to_string(rule.line); }

// Carries out a rule that rule_matches accepted. Save, box and menu rules give one answer; a
// dialog rule plays its actions in order and stops at the first that cannot be done, leaving the
// dialog without the rest.
void act(const ScriptRule& rule, ModalEvent& event) {
  switch (rule.kind) {
    case ScriptRule::Kind::save:
      // 2 is the number answer_value gives for IDCANCEL.
      if (rule.cancel) event.Answer(2);
      else event.AnswerPath(rule.path);
      return;
    case ScriptRule::Kind::box:
    case ScriptRule::Kind::menu:
      event.Answer(rule.answer);
      return;
    case ScriptRule::Kind::dialog:
      break;
  }
  for (const ScriptAction& action : rule.actions) {
    switch (action.kind) {
      case ScriptAction::Kind::click:
      case ScriptAction::Kind::double_click:
        if (!ClickControl(event.window, action.value, action.kind == ScriptAction::Kind::double_click)) {
          log_script("UI script " + rule_place(rule) + ": the dialog has no control " + std::to_string(action.value));
          return;
        }
        break;
      case ScriptAction::Kind::key:
        PressKeys(action.keys);
        break;
      case ScriptAction::Kind::type: {
        auto text = AnsiFromUtf8(action.text, GetACP());
        if (!text) {
          log_script("UI script " + rule_place(rule) + ": the text has characters the code page lacks");
          return;
        }
        TypeText(*text);
        break;
      }
      case ScriptAction::Kind::answer:
        // Does not end the loop: actions after an answer still run.
        event.Answer(action.value);
        break;
    }
  }
}

}  // namespace

std::optional<std::vector<int>> ParseKeyCombination(std::string_view text, std::string& error) {
  try {
    // Adding the word "key" reuses the script's own parser, so empty text fails here as it does in
    // a script.
    ScriptAction action = parse_action("key " + std::string(text));
    return action.keys;
  } catch (const ScriptError& e) {
    error = e.message;
    return std::nullopt;
  }
}

std::optional<int> ParseAnswer(std::string_view text) {
  try {
    return answer_value(text);
  } catch (const ScriptError&) {
    return std::nullopt;
  }
}

// All or nothing: the first bad line ends the parse and earlier rules are discarded. Empty text,
// or comments alone, give a script without rules, not nullopt.
std::optional<UiScript> ParseUiScript(std::string_view text, std::string& error) {
  UiScript script;
  int line_number = 0;
  std::size_t start = 0;
  // With <=, a last line without a newline is read too; text ending in a newline only adds an
  // empty line, which is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line_number;
    std::string_view line = trim_blanks(text.substr(start, end - start));
    start = end + 1;
    // '#' starts a comment only as the first character after blanks. Skipped lines still count, so
    // error messages give the line number an editor shows.
    if (line.empty() || line[0] == '#') continue;
    try {
      if (line.find('\0') != std::string_view::npos) throw ScriptError("NUL character");
      ScriptRule rule = parse_rule(line);
      rule.line = line_number;
      script.rules.push_back(std::move(rule));
    } catch (const ScriptError& e) {
      error = "line " + std::to_string(line_number) + ": " + e.message;
      return std::nullopt;
    }
  }
  return script;
}

// True means a rule matched, even if act stopped partway through its actions. False, for no script
// or no match, leaves the event untouched for the caller to handle.
bool ApplyUiScriptRules(ModalEvent& event) {
  const UiScript* script = load_process_script();
  if (!script) return false;
  for (const ScriptRule& rule : script->rules) {
    if (!rule_matches(rule, event)) continue;
    act(rule, event);
    return true;
  }
  return false;
}

}  // namespace platform::ui
