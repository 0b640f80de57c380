// uictl: the windows of a machine root (INKHOST_ROOT, or the per-user default).
//
//   uictl tree                                   every process's windows
//   uictl post WINDOW MESSAGE [WPARAM [LPARAM]]  posts a message to a window
//   uictl shot WINDOW out.png                    the window's top-level window as a PNG
//   uictl tray                                   the icons of the tray
//   uictl tray --click|--double-click|--right-click [WINDOW [ID]]
//                                                posts an icon's callback messages as a shell does;
//                                                without WINDOW the tray must hold one icon
//   uictl click WINDOW ID [--double]             clicks a control of a dialog
//   uictl key WINDOW KEY[+KEY...]                presses keys (Enter, Escape, Ctrl+Tab, ...)
//   uictl choose WINDOW COMMAND                  answers the window's popup menu, or chooses a menu command
//   uictl answer WINDOW RESULT                   ends the dialog or box the window is (IDOK, IDNO, 7, ...)
//   uictl drag WINDOW X0 Y0 X1 Y1                drags with the left button between two points of the
//                                                window's client area, as a person does
//
// tree shows each control's state: visible, disabled, focus, checked, default;
// one line a window, its class and title in UTF-8 (converted from the machine's
// code page) with line breaks, tabs, quotes and backslashes escaped.
// WINDOW is a handle in hexadecimal (as "tree" prints it). MESSAGE is a number
// or one of WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_QUIT, WM_USER,
// WM_APP, optionally followed by +N. Numbers are decimal or 0x-hexadecimal;
// the parameters may be negative.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "tools/uictl/shown_text.h"

namespace {

// The usage on standard error (status 2) or, when asked for, on standard output (status 0).
int usage(std::FILE* out = stderr) {
  std::fprintf(out,
               "usage: uictl tree\n"
               "       uictl post WINDOW MESSAGE [WPARAM [LPARAM]]\n"
               "       uictl shot WINDOW out.png\n"
               "       uictl tray [--click|--double-click|--right-click [WINDOW [ID]]]\n"
               "       uictl click WINDOW ID [--double]\n"
               "       uictl key WINDOW KEY[+KEY...]\n"
               "       uictl choose WINDOW COMMAND\n"
               "       uictl answer WINDOW RESULT\n"
               "       uictl drag WINDOW X0 Y0 X1 Y1\n");
  if (out == stderr) return 2;
  return std::fflush(out) == 0 ? 0 : 1;
}

const char* error_words(DWORD error) {
  switch (error) {
    case ERROR_INVALID_WINDOW_HANDLE:
      return "no such window";
    case ERROR_INVALID_PARAMETER:
      return "the message carries a pointer and cannot reach another process";
    case ERROR_NOT_ENOUGH_QUOTA:
      return "the window's queue is full";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    default:
      return "failed";
  }
}

// Strict numbers: the whole text, in range.
bool parse_number(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (!*text) return false;
  errno = 0;
  char* end = nullptr;
  bool negative = text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  if (!*digits || *digits == '-' || *digits == '+') return false;
  unsigned long long magnitude = std::strtoull(digits, &end, 0);
  if (errno || *end || magnitude > static_cast<unsigned long long>(INT64_MAX)) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return value >= low && value <= high;
}

bool parse_message(const std::string& text, UINT& message) {
  static const std::map<std::string, UINT> names{{"WM_NULL", WM_NULL},     {"WM_CLOSE", WM_CLOSE},
                                                 {"WM_COMMAND", WM_COMMAND}, {"WM_SYSCOMMAND", WM_SYSCOMMAND},
                                                 {"WM_QUIT", WM_QUIT},     {"WM_USER", WM_USER},
                                                 {"WM_APP", WM_APP}};
  std::string name = text;
  std::int64_t offset = 0;
  if (auto plus = text.find('+'); plus != std::string::npos && text.rfind("WM_", 0) == 0) {
    name = text.substr(0, plus);
    if (!parse_number(text.c_str() + plus + 1, 0, 0xFFFF, offset)) return false;
  }
  if (auto it = names.find(name); it != names.end()) {
    if (it->second + offset > 0xFFFF) return false;
    message = static_cast<UINT>(it->second + offset);
    return true;
  }
  std::int64_t value;
  if (name != text || !parse_number(text.c_str(), 0, 0xFFFF, value)) return false;
  message = static_cast<UINT>(value);
  return true;
}

using platform::ui::WindowSummary;

void print_window(const WindowSummary& entry, int depth) {
  std::printf("%*s%08X %s \"%s\" pid %u%s%s", depth * 2, "", platform::ui::HandleValue(entry.window),
              ShownText(entry.class_name).c_str(), ShownText(entry.title).c_str(), static_cast<unsigned>(entry.process_id),
              (entry.style & WS_VISIBLE) ? " visible" : "", (entry.style & WS_DISABLED) ? " disabled" : "");
  if (entry.parent) {
    std::printf(" id %" PRId64, entry.id);
    // The control's own thread tells what the directory does not hold.
    DWORD_PTR state = 0;
    if (SendMessageTimeoutA(entry.window, platform::ui::WM_INKHOST_STATE, 0, 0, SMTO_NORMAL, 500, &state)) {
      if (state & platform::ui::kStateFocus) std::printf(" focus");
      if (state & platform::ui::kStateChecked) std::printf(" checked");
      if (state & platform::ui::kStateIndeterminate) std::printf(" indeterminate");
      if (state & platform::ui::kStateDefault) std::printf(" default");
    }
  }
  std::printf("\n");
}

void print_children(const std::vector<WindowSummary>& all, HWND parent, int depth) {
  for (const auto& entry : all) {
    if (entry.parent != parent) continue;
    print_window(entry, depth);
    print_children(all, entry.window, depth + 1);
  }
}

int tree(int argc) {
  if (argc != 2) return usage();
  // Processes in the order of their pids, each one's windows in creation order.
  std::map<DWORD, std::vector<WindowSummary>> by_process;
  for (auto& entry : platform::ui::ListWindows()) by_process[entry.process_id].push_back(std::move(entry));
  if (by_process.empty()) {
    std::printf("no window is open in the machine root %s\n", platform::MachineRoot().c_str());
    return 0;
  }
  for (const auto& [pid, windows] : by_process) {
    std::printf("process %u\n", static_cast<unsigned>(pid));
    print_children(windows, nullptr, 1);
  }
  return 0;
}

int post(int argc, char** argv) {
  if (argc < 4 || argc > 6) return usage();
  std::int64_t handle;
  if (!parse_number((std::string("0x") + argv[2]).c_str(), 1, 0x7FFFFFFF, handle) || argv[2][0] == '-' ||
      std::strncmp(argv[2], "0x", 2) == 0) {
    std::fprintf(stderr, "uictl: '%s' is not a window handle (hexadecimal, as tree prints it)\n", argv[2]);
    return 2;
  }
  UINT message;
  if (!parse_message(argv[3], message)) {
    std::fprintf(stderr, "uictl: '%s' is not a message\n", argv[3]);
    return 2;
  }
  std::int64_t wparam = 0, lparam = 0;
  if (argc > 4 && !parse_number(argv[4], INT64_MIN + 1, INT64_MAX, wparam)) {
    std::fprintf(stderr, "uictl: '%s' is not a number\n", argv[4]);
    return 2;
  }
  if (argc > 5 && !parse_number(argv[5], INT64_MIN + 1, INT64_MAX, lparam)) {
    std::fprintf(stderr, "uictl: '%s' is not a number\n", argv[5]);
    return 2;
  }
  HWND window = platform::ui::WindowHandle(static_cast<std::uint32_t>(handle));
  if (!PostMessageA(window, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam))) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "uictl: cannot post to %08X: %s (error %u)\n", static_cast<unsigned>(handle), error_words(error),
                 static_cast<unsigned>(error));
    return 1;
  }
  return 0;
}

HWND parse_window(const char* text) {
  std::int64_t handle;
  if (!parse_number((std::string("0x") + text).c_str(), 1, 0x7FFFFFFF, handle) || text[0] == '-' ||
      std::strncmp(text, "0x", 2) == 0) {
    std::fprintf(stderr, "uictl: '%s' is not a window handle (hexadecimal, as tree prints it)\n", text);
    return nullptr;
  }
  return platform::ui::WindowHandle(static_cast<std::uint32_t>(handle));
}

bool parse_id(const char* text, UINT& id) {
  std::int64_t value;
  if (!parse_number(text, 0, 0xFFFFFFFF, value)) return false;
  id = static_cast<UINT>(value);
  return true;
}

}  // namespace

int uictl_shot(int argc, char** argv, HWND (*parse_window)(const char*));
int uictl_tray(int argc, char** argv, HWND (*parse_window)(const char*), bool (*parse_id)(const char*, UINT&));
int uictl_click(int argc, char** argv, HWND (*parse_window)(const char*));
int uictl_key(int argc, char** argv, HWND (*parse_window)(const char*));
int uictl_choose(int argc, char** argv, HWND (*parse_window)(const char*));
int uictl_answer(int argc, char** argv, HWND (*parse_window)(const char*));
int uictl_drag(int argc, char** argv, HWND (*parse_window)(const char*));

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (toolsupport::AsksForHelp(argc, argv)) return usage(stdout);
  std::string command = argv[1];
  // Every command looks at windows of a machine that is running: where there
  // is no machine it makes nothing and says so.
  constexpr const char* kCommands[] = {"tree", "post", "shot", "tray", "click", "key", "choose", "answer", "drag"};
  const bool known = std::any_of(std::begin(kCommands), std::end(kCommands),
                                 [&command](const char* name) { return command == name; });
  if (known && !toolsupport::MachineRootServes("uictl", toolsupport::kNeedsMachine)) return 1;
  if (command == "tree") return tree(argc);
  if (command == "post") return post(argc, argv);
  if (command == "shot") return uictl_shot(argc, argv, parse_window);
  if (command == "tray") {
    int result = uictl_tray(argc, argv, parse_window, parse_id);
    return result == 2 && argc > 5 ? usage() : result;
  }
  if (command == "click") return uictl_click(argc, argv, parse_window);
  if (command == "key") return uictl_key(argc, argv, parse_window);
  if (command == "choose") return uictl_choose(argc, argv, parse_window);
  if (command == "answer") return uictl_answer(argc, argv, parse_window);
  if (command == "drag") return uictl_drag(argc, argv, parse_window);
  std::fprintf(stderr, "uictl: unknown command '%s'\n", argv[1]);
  return usage();
}
