// uictl click, key, choose, answer and drag: a person's actions on another
// process's window, carried out by the window's own thread as real input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/ui_script.h"
#include "platform/ui/window.h"

namespace {

// The window's thread may be busy; a person would not wait longer than this.
constexpr UINT kRequestTimeoutMs = 10000;

// Base 0 lets the prefix choose the notation: 0x10 is 16 and 010 is 8. The value may have been
// written even when the result is false, so callers use it only after true.
bool parse_integer(const char* text, long long low, long long high, long long& value) {
  // With empty text strtoll would stop at the terminator, and the check below would take that for
  // a valid 0.
  if (!*text) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  value = std::strtoll(text, &end, 0);
  // The end must be the terminator: "12x" stops at the x and is refused.
  return !errno && !*end && value >= low && value <= high;
}

// Sends the message, waits for the answer of the window's procedure and turns the outcome into the
// exit code of the command. A message that was not answered and one answered with 0 both give 1,
// with different words.
int request(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const char* what) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, message, wparam, lparam, SMTO_NORMAL, kRequestTimeoutMs, &answer)) {
    // Read before anything is printed, since printing could change the last error.
    DWORD error = GetLastError();
    const char* words = error == ERROR_TIMEOUT ? "the window's thread did not answer in time"
                        : error == ERROR_INVALID_WINDOW_HANDLE ? "no such window"
                                                                : "the request failed";
    std::fprintf(stderr, "uictl: %s: %s (error %u)\n", what, words, static_cast<unsigned>(error));
    return 1;
  }
  if (!answer) {
    std::fprintf(stderr, "uictl: %s: the window has nothing to act on\n", what);
    return 1;
  }
  return 0;
}

}  // namespace

// uictl click WINDOW ID [--double]
int uictl_click(int argc, char** argv, HWND (*parse_window)(const char*)) {
  // A fifth argument is accepted only if it is exactly --double, so its presence alone can stand
  // for a double click below.
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "--double") == 0)) {
    std::fprintf(stderr, "usage: uictl click WINDOW ID [--double]\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  long long id;
  // The range lets -1 through, which becomes a WPARAM with all bits set.
  if (!parse_integer(argv[3], -1, 0xFFFF, id)) {
    std::fprintf(stderr, "uictl: '%s' is not a control id (-1 to 65535)\n", argv[3]);
    return 2;
  }
  std::string what = std::string("click on control ") + argv[3];
  return request(window, platform::ui::WM_INKHOST_CLICK, static_cast<WPARAM>(id), argc == 5 ? 1 : 0, what.c_str());
}

// uictl key WINDOW KEYS   (Enter, Escape, Ctrl+Tab, Alt+F4, ...)
int uictl_key(int argc, char** argv, HWND (*parse_window)(const char*)) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: uictl key WINDOW KEY[+KEY...]\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  std::string error;
  auto keys = platform::ui::ParseKeyCombination(argv[3], error);
  if (!keys) {
    std::fprintf(stderr, "uictl: %s\n", error.c_str());
    return 2;
  }
  LPARAM modifiers = 0;
  // Every key but the last is held, and the last is the one pressed. Ctrl+Shift+Tab collects two
  // modifier bits and sends Tab; a single key skips the loop and sends no modifiers.
  for (std::size_t i = 0; i + 1 < keys->size(); ++i) {
    int key = (*keys)[i];
    if (key == VK_SHIFT) modifiers |= platform::ui::kModifierShift;
    else if (key == VK_CONTROL) modifiers |= platform::ui::kModifierControl;
    else if (key == VK_MENU) modifiers |= platform::ui::kModifierAlt;
    else {
      // A combination such as Tab+F4 ends here, before anything is sent to the window.
      std::fprintf(stderr, "uictl: only Shift, Ctrl and Alt are held with a key\n");
      return 2;
    }
  }
  return request(window, platform::ui::WM_INKHOST_KEY, static_cast<WPARAM>(keys->back()), modifiers, argv[3]);
}

// uictl choose WINDOW COMMAND
int uictl_choose(int argc, char** argv, HWND (*parse_window)(const char*)) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: uictl choose WINDOW COMMAND\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  long long command;
  // Command ids are 16 bits wide in WM_COMMAND, hence the upper limit; unlike a control id in
  // click, -1 is refused.
  if (!parse_integer(argv[3], 0, 0xFFFF, command)) {
    std::fprintf(stderr, "uictl: '%s' is not a command id (0 to 65535)\n", argv[3]);
    return 2;
  }
  std::string what = std::string("choice of command ") + argv[3];
  return request(window, platform::ui::WM_INKHOST_CHOOSE, static_cast<WPARAM>(command), 0, what.c_str());
}

// uictl answer WINDOW RESULT   (a number or IDOK, IDCANCEL, IDYES, IDNO, ...)
int uictl_answer(int argc, char** argv, HWND (*parse_window)(const char*)) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: uictl answer WINDOW RESULT\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  auto answer = platform::ui::ParseAnswer(argv[3]);
  // Tests whether there is an answer, not its value, so a result of 0 would not be taken for a
  // failed parse.
  if (!answer) {
    std::fprintf(stderr, "uictl: '%s' is not an answer (a number, IDOK, IDCANCEL, IDYES, IDNO, ...)\n", argv[3]);
    return 2;
  }
  std::string what = std::string("answer ") + argv[3];
  return request(window, platform::ui::WM_INKHOST_ANSWER, static_cast<WPARAM>(*answer), 0, what.c_str());
}

// uictl drag WINDOW X0 Y0 X1 Y1   (points of the window's client area)
int uictl_drag(int argc, char** argv, HWND (*parse_window)(const char*)) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: uictl drag WINDOW X0 Y0 X1 Y1\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  long long coordinates[4];
  for (int i = 0; i < 4; ++i) {
    // The limits are those of a signed 16-bit number, because each coordinate is packed into one
    // word below. All four are checked before anything is sent.
    if (!parse_integer(argv[3 + i], -32768, 32767, coordinates[i])) {
      std::fprintf(stderr, "uictl: '%s' is not a coordinate (-32768 to 32767)\n", argv[3 + i]);
      return 2;
    }
  }
  // Puts x in the low word and y in the high word: -5 and 20 become FFFB and 0014, together
  // 0014FFFB. The cast to DWORD keeps a negative y from spreading its sign into the upper half
  // when the value is widened to 64 bits.
  const auto pack = [](long long x, long long y) {
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  std::string what = std::string("drag from ") + argv[3] + "," + argv[4] + " to " + argv[5] + "," + argv[6];
  // The start point travels in wparam and the end point in lparam, both packed the same way.
  return request(window, platform::ui::WM_INKHOST_DRAG, pack(coordinates[0], coordinates[1]),
                 static_cast<LPARAM>(pack(coordinates[2], coordinates[3])), what.c_str());
}
