// The control state store and the helpers the control classes share.
#include "platform/ui/controls/control_state.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace control_store {

// Keeps the state of each control in one map for the process, keyed by the window's handle value,
// and gives the control classes their common notifications, colours, text access and drawing. A
// state is attached when its window is created, looked up for later messages and detached at the
// end. The lock guards the map and not the fields of the states. Lookups return shared pointers,
// so a state detached in the middle of a message lives until its last holder lets go.
struct Store {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::shared_ptr<ControlState>> states;
};

Store& TheStore() {
  static Store* store = new Store;  // outlives every window, even at exit
  return *store;
}

}  // namespace control_store

void AttachControlState(HWND window, std::shared_ptr<ControlState> state) {
  auto& store = control_store::TheStore();
  std::lock_guard guard(store.lock);
  // Replaces a state already stored under the same handle value without marking it destroyed; only
  // DetachControlState sets that mark.
  store.states[HandleValue(window)] = std::move(state);
}

std::shared_ptr<ControlState> FindControlState(HWND window) {
  auto& store = control_store::TheStore();
  std::lock_guard guard(store.lock);
  auto found = store.states.find(HandleValue(window));
  // The pointer is copied while the lock is held, so the caller's reference counts before another
  // thread can erase the entry.
  return found == store.states.end() ? nullptr : found->second;
}

void DetachControlState(HWND window) {
  auto& store = control_store::TheStore();
  std::lock_guard guard(store.lock);
  auto found = store.states.find(HandleValue(window));
  if (found == store.states.end()) return;
  // Marked before it is dropped, because procedures still running hold this object and learn of
  // the end only from the flag. A second call finds no entry and does nothing.
  found->second->destroyed = true;
  // If the map holds the last reference, the destructor runs here under the lock and must not call
  // back into the store.
  store.states.erase(found);
}

int ControlId(HWND window) { return GetDlgCtrlID(window); }
HWND ControlParent(HWND window) { return GetParent(window); }
DWORD ControlStyle(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }

void NotifyCommand(HWND window, WORD code) {
  HWND parent = ControlParent(window);
  if (!parent) return;
  // The id goes in the low word and the code in the high word: id 10 with code 5 gives 0x0005000A.
  // The cast to DWORD keeps a code of 0x8000 or more from being sign-extended.
  SendMessageA(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(ControlId(window)), code))),
               reinterpret_cast<LPARAM>(window));
}

LRESULT NotifyParent(HWND window, NMHDR& header, UINT code) {
  header.hwndFrom = window;
  header.idFrom = static_cast<UINT_PTR>(ControlId(window));
  header.code = code;
  HWND parent = ControlParent(window);
  if (!parent) return 0;
  return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

HBRUSH ControlBrush(HWND window, HDC dc, UINT colour_message, int fallback_colour) {
  HWND parent = ControlParent(window);
  HBRUSH brush = nullptr;
  if (parent)
    brush = reinterpret_cast<HBRUSH>(
        SendMessageA(parent, colour_message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
  // Reached without a parent or when it gave no brush. The default sets the DC's colours, but its
  // brush is dropped in favour of the caller's fallback.
  if (!brush) {
    DefaultControlColour(colour_message, dc);
    brush = GetSysColorBrush(fallback_colour);
  }
  return brush;
}

LRESULT DefaultControlColour(UINT message, HDC dc) {
  bool window_coloured = message == WM_CTLCOLOREDIT;
  // Without a DC the colours are skipped and the brush is still returned.
  if (dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(window_coloured ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  return reinterpret_cast<LRESULT>(GetSysColorBrush(window_coloured ? COLOR_WINDOW : COLOR_BTNFACE));
}

HGDIOBJ SelectControlFont(HDC dc, const ControlState& state) {
  // Returns the font that was selected before, which the caller must select back when done.
  return SelectObject(dc, state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(DEFAULT_GUI_FONT));
}

std::string WindowTextOf(HWND window) {
  int length = GetWindowTextLengthA(window);
  // One byte more than the length, for the NUL that GetWindowTextA writes; the resize below cuts
  // it off again and leaves an empty string if nothing was copied.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

int CopyTextOut(const std::string& text, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return 0;
  // A size of 0 has already returned, so size - 1 cannot wrap. With size 4, "button" becomes "but"
  // and a NUL.
  std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

void DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
  // The caller's bitmap must be out of the memory DC before that is deleted, and free to be
  // selected elsewhere.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void DrawControlEdge(HDC dc, const RECT& rect, bool sunken) {
  // The pens are named for the raised look; a sunken edge swaps them, with the shadow at the top
  // left.
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW));
  HGDIOBJ previous = SelectObject(dc, light);
  MoveToEx(dc, rect.left, rect.bottom - 1, nullptr);
  LineTo(dc, rect.left, rect.top);
  LineTo(dc, rect.right - 1, rect.top);
  SelectObject(dc, dark);
  // LineTo leaves out its end point, so this pen starts on the top right corner that the first one
  // left open, and its last line stops short of the bottom left corner already drawn.
  LineTo(dc, rect.right - 1, rect.bottom - 1);
  LineTo(dc, rect.left, rect.bottom - 1);
  // A pen must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, previous);
  DeleteObject(light);
  DeleteObject(dark);
}

}  // namespace platform::ui
