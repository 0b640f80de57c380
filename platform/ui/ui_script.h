// UI scripts: the rules a child process's scripted user follows, from the
// file INKHOST_UI_SCRIPT names (UTF-8 text, one rule a line, '#' comments):
//
//   dialog 159: click 2                 a dialog by template id ...
//   dialog "Caption": key Ctrl+Tab; type "12"; key Enter
//                                       ... or by caption; actions in order
//   box "Alloc": IDOK                   a message box by caption: its answer
//   save: C:\out.prn                    every save dialog: a Windows path ...
//   save: cancel                        ... or cancel
//   menu 801: 900                       a popup menu by resource id: a command (0: none)
//
// Dialog actions: click ID, double-click ID, key KEY[+KEY...], type "text",
// answer RESULT. Keys: A-Z, 0-9, Enter, Escape, Tab, Space, Back, F1-F12,
// Left, Right, Up, Down, Shift, Ctrl, Alt. Results and box answers: a number
// or IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO. The first rule
// that matches acts; an event no rule matches stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

constexpr const char* kUiScriptVariable = "INKHOST_UI_SCRIPT";

struct ScriptAction {
  enum class Kind { click, double_click, key, type, answer } kind = Kind::click;
  int value = 0;          // control id or result
  std::vector<int> keys;  // held keys then the key
  std::string text;       // UTF-8
};

struct ScriptRule {
  enum class Kind { dialog, box, save, menu } kind = Kind::dialog;
  bool by_caption = false;
  int id = 0;
  std::string caption;  // UTF-8
  std::vector<ScriptAction> actions;
  int answer = 0;        // box and menu
  bool cancel = false;   // save
  std::string path;      // save
  int line = 0;
};

struct UiScript {
  std::vector<ScriptRule> rules;
};

// Keys as scripts name them ("Ctrl+Shift+Tab"): the held keys, then the key;
// nullopt with `error` for an unknown key.
std::optional<std::vector<int>> ParseKeyCombination(std::string_view text, std::string& error);
// An answer as scripts give it: a number or IDOK, IDCANCEL, ...; nullopt when it is neither.
std::optional<int> ParseAnswer(std::string_view text);

// nullopt with `error` ("line N: what is wrong") for a malformed script.
std::optional<UiScript> ParseUiScript(std::string_view text, std::string& error);

}  // namespace platform::ui
