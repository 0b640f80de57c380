// Injected mouse and keyboard input.
#include "platform/ui/input.h"

#include <array>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Turns scripted mouse and keyboard actions into window messages. One process-wide record of key
// states and the last button press is read and written under State().lock, which is released
// before any message is sent. A mouse action takes its target from the capture or the point,
// questions an uncaptured target by direct sends, then posts the client or non-client message to
// the queue of the target's thread; keys go by focus without a hit test. Key state changes before
// the target is looked up, so it changes even when no window gets the message.
struct InputState {
  // One byte per virtual key: 0x80 while down, 0x01 the toggle. Indexes are masked with 0xFF, so
  // no key value reaches outside the array.
  std::array<BYTE, 256> keys{};
  // The last button press, for double clicks.
  std::uint32_t last_window = 0;
  // The plain down message, even when a double click was posted, so a left press followed by a
  // right one never pairs.
  UINT last_message = 0;
  DWORD last_time = 0;
  POINT last_point{};
  bool last_was_double = false;
};

// Allocated once and never freed, so it outlives static destruction at exit. The reference carries
// no lock; callers take State().lock before touching the fields.
InputState& input() {
  static auto* state = new InputState();
  return *state;
}

// Each coordinate keeps its low 16 bits: x = -5 travels as 0xFFFB, so a receiver must sign-extend
// it.
LPARAM point_param(POINT p) { return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

WPARAM mouse_flags() {
  std::lock_guard guard(State().lock);
  WPARAM flags = 0;
  if (input().keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (input().keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (input().keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (input().keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

void set_key(int key, bool down) {
  std::lock_guard guard(State().lock);
  BYTE& state = input().keys[static_cast<std::size_t>(key & 0xFF)];
  // Only a change from up to down flips the toggle; a repeated down leaves it. From 0x00: down
  // 0x81, down again 0x81, up 0x01, down 0x80.
  if (down && !(state & 0x80)) state ^= 0x01;
  state = static_cast<BYTE>(down ? (state | 0x80) : (state & ~0x80));
}

bool key_down(int key) {
  std::lock_guard guard(State().lock);
  return (input().keys[static_cast<std::size_t>(key & 0xFF)] & 0x80) != 0;
}

void post_input(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Looked up at posting time, since handlers of the earlier sends may have destroyed the window;
  // the input is then dropped silently.
  auto record = LocalWindow(hwnd);
  if (!record) return;
  auto queue = QueueOf(record->thread_id);
  if (!queue) return;
  PostInput(*queue, MSG{WindowHandle(hwnd), message, wparam, lparam, GetTickCount(), {}});
}

// The character a key gives with the shift state, or 0 for keys without one.
char character_of(int key, bool shifted) {
  // Letter keys carry capital codes, so unshifted 'A' (65) gives 97. Caps Lock has no effect, and
  // shifted digits fall through to 0.
  if (key >= 'A' && key <= 'Z') return static_cast<char>(shifted ? key : key + ('a' - 'A'));
  if (key >= '0' && key <= '9' && !shifted) return static_cast<char>(key);
  switch (key) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_TAB:
      return '\t';
    case VK_BACK:
      return 0x08;
    default:
      return 0;
  }
}

// Messages of a button: down, up, double click, as offsets from WM_LBUTTONDOWN.
UINT button_message(int button, int kind) { return (button == VK_RBUTTON ? WM_RBUTTONDOWN : WM_LBUTTONDOWN) + kind; }

}  // namespace

RECT CloseBoxRect(HWND window) {
  WindowEntry entry;
  RECT rect{};
  if (!WindowDirectory::Current().Read(HandleValue(window), entry) || !ScreenRect(entry.hwnd, rect)) return RECT{};
  RECT insets = NonClientInsets(entry.style, entry.ex_style);
  // The left inset serves as frame thickness on the right and top too. With inset 4, right edge
  // 400 and top 100, the box is {378, 106, 394, 120}.
  int frame = insets.left;
  int right = rect.right - frame - 2;
  int top = rect.top + frame + 2;
  return RECT{right - 16, top, right, top + 14};
}

RECT ContextHelpBoxRect(HWND window) {
  RECT close = CloseBoxRect(window);
  // Equal edges mark the empty rectangle of a failed lookup, which must not be shifted into a
  // false box.
  if (close.right == close.left) return close;
  return RECT{close.left - 18, close.top, close.left - 2, close.bottom};
}

void InjectMouseMove(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  std::uint32_t target = HandleValue(GetCapture());
  // With capture this stays HTCLIENT: no hit test or cursor message is sent, and client
  // coordinates may lie outside the window.
  LRESULT hit = HTCLIENT;
  if (!target) {
    target = HandleValue(WindowFromPoint(screen));
    if (!target || !LocalWindow(target)) return;
    hit = SendMessageA(WindowHandle(target), WM_NCHITTEST, 0, point_param(screen));
    SendMessageA(WindowHandle(target), WM_SETCURSOR, static_cast<WPARAM>(target), MAKELONG(static_cast<WORD>(hit), WM_MOUSEMOVE));
  }
  if (hit == HTCLIENT) {
    POINT client = screen;
    ScreenToClient(WindowHandle(target), &client);
    post_input(target, WM_MOUSEMOVE, mouse_flags(), point_param(client));
  } else {
    post_input(target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), point_param(screen));
  }
}

void InjectMouseButton(int button, bool down, POINT screen) {
  SetCursorPos(screen.x, screen.y);
  // Must precede mouse_flags below, so that a press reports its own button as held and a release
  // does not.
  set_key(button, down);
  std::uint32_t target = HandleValue(GetCapture());
  LRESULT hit = HTCLIENT;
  UINT base = button_message(button, down ? 0 : 1);
  if (!target) {
    target = HandleValue(WindowFromPoint(screen));
    if (!target || !LocalWindow(target)) return;
    if (!IsWindowEnabled(WindowHandle(TopLevelOf(target)))) return;  // a modal loop holds its owner
    hit = SendMessageA(WindowHandle(target), WM_NCHITTEST, 0, point_param(screen));
    SendMessageA(WindowHandle(target), WM_SETCURSOR, static_cast<WPARAM>(target), MAKELONG(static_cast<WORD>(hit), base));
    if (down) {
      std::uint32_t top = TopLevelOf(target);
      if (HandleValue(GetActiveWindow()) != top) Activate(top, true);
    }
  }
  UINT message = base;
  if (down) {
    DWORD now = GetTickCount();
    InputState& state = input();
    bool double_click = false;
    {
      std::lock_guard guard(State().lock);
      // Unsigned subtraction survives the tick counter wrapping: 0x10 - 0xFFFFFFF0 is 32 ms. Half
      // of each metric is allowed either way, so a width of 4 accepts 2 pixels left or right.
      double_click = !state.last_was_double && state.last_window == target && state.last_message == base &&
                     now - state.last_time <= GetDoubleClickTime() &&
                     std::abs(screen.x - state.last_point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(screen.y - state.last_point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      state.last_window = target;
      state.last_message = base;
      state.last_time = now;
      state.last_point = screen;
      // A third quick press therefore counts as single, and a fourth can be double again.
      state.last_was_double = double_click;
    }
    if (double_click) {
      WindowEntry entry;
      bool wants = WindowDirectory::Current().Read(target, entry) && (entry.class_style & CS_DBLCLKS);
      // Outside the client area a double click needs no class style; inside, a class without
      // CS_DBLCLKS gets a second plain down.
      if (hit != HTCLIENT || wants) message = button_message(button, 2);
    }
  }
  if (hit == HTCLIENT) {
    POINT client = screen;
    ScreenToClient(WindowHandle(target), &client);
    post_input(target, message, mouse_flags(), point_param(client));
  } else {
    UINT nc = message - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
    // The non-client right-button messages follow the three left ones: WM_RBUTTONUP has offset 1,
    // giving WM_NCLBUTTONDOWN + 4, which is WM_NCRBUTTONUP.
    if (button == VK_RBUTTON) nc = message - WM_RBUTTONDOWN + WM_NCLBUTTONDOWN + 3;
    post_input(target, nc, static_cast<WPARAM>(hit), point_param(screen));
  }
}

void InjectClick(POINT screen, int button) {
  InjectMouseButton(button, true, screen);
  InjectMouseButton(button, false, screen);
}

void InjectKey(int key, bool down) {
  // Read before set_key overwrites it; it becomes bit 30, the previous state.
  bool was_down = key_down(key);
  set_key(key, down);
  std::uint32_t target = HandleValue(GetFocus());
  if (!target) target = HandleValue(GetActiveWindow());
  if (!target) return;
  // Read after set_key, so Alt's own press has it true and its release false; the key test below
  // keeps both system messages.
  bool alt = key_down(VK_MENU);
  // F10 is a system key, as Alt is: it opens the menu bar.
  bool system = alt || key == VK_MENU || key == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in the low word; bit 29 is Alt held, bit 31 a release. A fresh F4 press under
  // Alt gives 0x20000001, its release 0xE0000001.
  LPARAM lparam = 1;
  if (alt) lparam |= LPARAM{1} << 29;
  if (was_down) lparam |= LPARAM{1} << 30;
  if (!down) lparam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  post_input(target, message, static_cast<WPARAM>(key), lparam);
  if (char character = down ? character_of(key, key_down(VK_SHIFT)) : 0)
    post_input(target, system ? WM_SYSCHAR : WM_CHAR, static_cast<unsigned char>(character), lparam);
}

void InjectCharacter(unsigned char character) {
  std::uint32_t target = HandleValue(GetFocus());
  if (!target) target = HandleValue(GetActiveWindow());
  if (target) post_input(target, WM_CHAR, character, 1);
}

void InjectKeyPress(int key) {
  InjectKey(key, true);
  InjectKey(key, false);
}

bool DragWindow(HWND window, int dx, int dy) {
  std::uint32_t hwnd = HandleValue(window);
  WindowEntry entry;
  if (!LocalWindow(hwnd) || !WindowDirectory::Current().Read(hwnd, entry) || entry.parent) return false;
  RECT proposed{entry.rect.left + dx, entry.rect.top + dy, entry.rect.right + dx, entry.rect.bottom + dy};
  // Sent, not posted: the handler edits this local rectangle through the pointer before it is
  // used. The size is taken from it too, so a handler can also resize the window.
  SendMessageA(window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed));
  return SetWindowPos(window, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                      proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

}  // namespace platform::ui

using namespace platform::ui;

SHORT GetKeyState(int key) {
  std::lock_guard guard(State().lock);
  BYTE state = input().keys[static_cast<std::size_t>(key & 0xFF)];
  // Bit 0x8000 makes the SHORT negative, so callers may test for a value below 0.
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

HWND SetCapture(HWND window) {
  std::uint32_t previous;
  {
    std::lock_guard guard(State().lock);
    previous = State().capture;
    State().capture = HandleValue(window);
  }
  // Sent after the lock is released, with the new capture already stored, so a handler that calls
  // GetCapture sees the new window. Capturing the same window again notifies nobody.
  if (previous && previous != HandleValue(window))
    SendIfLocal(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return WindowHandle(previous);
}

// Clears the capture whichever window holds it, and answers TRUE even when there was none.
BOOL ReleaseCapture() {
  std::uint32_t previous;
  {
    std::lock_guard guard(State().lock);
    previous = State().capture;
    State().capture = 0;
  }
  if (previous) SendIfLocal(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard guard(State().lock);
  return WindowHandle(State().capture);
}
