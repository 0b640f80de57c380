// uictl tray: the icons of the machine root's tray (tips in UTF-8, escaped as tree
// escapes titles), and mouse actions on them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "tools/uictl/shown_text.h"

namespace {

// Prints the tray's icons or plays a mouse action on one of them. Without an option the command
// lists; otherwise it finds the option's row in kActions, narrows the icons by window and id, and
// posts that row's messages if exactly one icon is left. The exit code is 0 for success, 1 for no
// single match or a failed post, and 2 for bad arguments.
struct MouseAction {
  const char* option;
  std::vector<UINT> messages;  // what a shell posts, in order
};

// In a double click the second press arrives as WM_LBUTTONDBLCLK, in place of another
// WM_LBUTTONDOWN.
const MouseAction kActions[] = {
    {"--click", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
    {"--double-click", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    {"--right-click", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
};

int list() {
  // An empty tray prints nothing and is still a success.
  for (const auto& icon : platform::ui::ListTrayIcons())
    std::printf("%08X id %u callback %u icon %08X pid %u \"%s\"\n", platform::ui::HandleValue(icon.owner), icon.id,
                icon.callback_message, icon.icon, static_cast<unsigned>(icon.process_id), ShownText(icon.tip).c_str());
  return 0;
}

}  // namespace

// uictl tray [--click|--double-click|--right-click [WINDOW [ID]]]
int uictl_tray(int argc, char** argv, HWND (*parse_window)(const char*), bool (*parse_id)(const char*, UINT&)) {
  // The count includes the program and the word tray, so beyond this line argv[2] holds an option.
  if (argc == 2) return list();
  if (argc > 5) return 2;
  const MouseAction* action = nullptr;
  for (const auto& candidate : kActions)
    if (std::strcmp(argv[2], candidate.option) == 0) action = &candidate;
  if (!action) {
    std::fprintf(stderr, "uictl: '%s' is not --click, --double-click or --right-click\n", argv[2]);
    return 2;
  }
  auto icons = platform::ui::ListTrayIcons();
  HWND owner = nullptr;
  UINT id = 0;
  bool id_given = false;
  if (argc > 3 && !(owner = parse_window(argv[3]))) return 2;
  if (argc > 4) {
    if (!parse_id(argv[4], id)) {
      std::fprintf(stderr, "uictl: '%s' is not an icon id\n", argv[4]);
      return 2;
    }
    id_given = true;
  }
  std::vector<platform::ui::TrayIcon> matching;
  // A filter that was not given lets every icon pass. If one window has icons 0 and 1, WINDOW
  // alone matches two and is refused, while adding ID 1 leaves one.
  for (const auto& icon : icons)
    if ((!owner || icon.owner == owner) && (!id_given || icon.id == id)) matching.push_back(icon);
  if (matching.size() != 1) {
    std::fprintf(stderr, "uictl: %s tray icon%s; name it by WINDOW and ID\n",
                 matching.empty() ? "no such" : "more than one", matching.empty() ? "" : " matches");
    return 1;
  }
  // Stops at the first failed post; messages before it have already been sent.
  for (UINT message : action->messages) {
    if (!platform::ui::ClickTrayIcon(matching[0].owner, matching[0].id, message)) {
      DWORD error = GetLastError();
      std::fprintf(stderr, "uictl: cannot post to %08X: %s (error %u)\n", platform::ui::HandleValue(matching[0].owner),
                   error == ERROR_FILE_NOT_FOUND ? "the icon has no callback message" : "the post failed",
                   static_cast<unsigned>(error));
      return 1;
    }
  }
  return 0;
}
