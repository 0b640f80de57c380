// The "ToolbarWindow32" class: a row of buttons found by command id, each
// enabled, pressed, checked, hidden or indeterminate, with an image from the
// toolbar's bitmaps and an optional text. A click on an enabled button sends
// WM_COMMAND (id) to the parent; with TBSTYLE_TOOLTIPS the toolbar keeps a
// tooltip control whose TTN_NEEDTEXT reaches the parent by the command id.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/input.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace toolbar_control {

// Keeps the buttons in a vector, lays them out from left to right, and turns mouse input into
// WM_COMMAND for the owner. Positions are not stored: painting, hit testing, tooltip tools and the
// rectangle messages all call button_rect, so they agree. Changes that can move buttons go through
// changed_layout, which also rebuilds the tools in the tooltip control; changes of look just
// invalidate. A click spans three messages, with the pressed index and TBSTATE_PRESSED carrying it
// from button down to button up. Most messages name a button by command id, which index_of turns
// into an index.
constexpr int kSeparatorWidth = 8;
constexpr int kTopBorder = 2;

// The caller's record is kept as given, with the changing state in its fsState. For a separator,
// iBitmap is not an image number but the width, when positive.
struct ToolButton {
  TBBUTTON button;
  std::string text;  // set through TB_SETBUTTONINFO; else the string iString names
};

// The two own_ flags say whether this toolbar must destroy the image list or tooltip window, or
// whether a caller supplied it. tool_ids records what was registered with the tooltip control,
// which can differ from the current buttons while these are being changed.
struct ToolbarState : ControlState {
  std::vector<ToolButton> buttons;
  std::vector<std::string> strings;
  SIZE button_size{24, 22};
  SIZE bitmap_size{16, 15};
  HIMAGELIST images = nullptr;
  bool own_images = false;  // made from TB_ADDBITMAP
  HWND tooltips = nullptr;
  bool own_tooltips = false;
  std::vector<int> tool_ids;  // the buttons' tools in the tooltip control
  HWND notify = nullptr;      // TB_SETPARENT
  int pressed = -1;  // index of the button the mouse went down on
};

// Commands and tooltip notifications go to the window set with TB_SETPARENT, or to the real parent
// while none is set.
HWND notify_window(HWND window, const ToolbarState& state) { return state.notify ? state.notify : ControlParent(window); }

// A linear search in which the first match wins: if two buttons share a command id, messages by id
// reach the left one.
int index_of(const ToolbarState& state, WPARAM command) {
  for (std::size_t i = 0; i < state.buttons.size(); ++i)
    if (state.buttons[i].button.idCommand == static_cast<int>(command)) return static_cast<int>(i);
  return -1;
}

bool separator(const TBBUTTON& button) { return button.fsStyle & TBSTYLE_SEP; }

// The button's own text comes first, then the string iString points to in the list, and an index
// outside the list gives an empty text. The answer is a reference into the state or to a static
// string, so it must not be kept across a change of buttons or strings.
const std::string& text_of(const ToolbarState& state, const ToolButton& button) {
  static const std::string none;
  if (!button.text.empty()) return button.text;
  INT_PTR index = button.button.iString;
  if (index >= 0 && static_cast<std::size_t>(index) < state.strings.size()) return state.strings[static_cast<std::size_t>(index)];
  return none;
}

// Adds up the widths of the visible buttons before this one. With buttons 24 by 22, the sequence
// button, separator of default width, button puts the third at 24 + 8 = 32, so its rectangle is
// 32..56 by 2..24. The index must be valid.
RECT button_rect(const ToolbarState& state, int index) {
  int x = 0;
  for (int i = 0; i < index; ++i) {
    const TBBUTTON& b = state.buttons[static_cast<std::size_t>(i)].button;
    if (b.fsState & TBSTATE_HIDDEN) continue;
    x += separator(b) ? (b.iBitmap > 0 ? b.iBitmap : kSeparatorWidth) : state.button_size.cx;
  }
  const TBBUTTON& self = state.buttons[static_cast<std::size_t>(index)].button;
  // Hidden buttons take no room and get an empty rectangle, which button_at cannot hit.
  if (self.fsState & TBSTATE_HIDDEN) return RECT{x, kTopBorder, x, kTopBorder};
  int width = separator(self) ? (self.iBitmap > 0 ? self.iBitmap : kSeparatorWidth) : state.button_size.cx;
  return RECT{x, kTopBorder, x + width, kTopBorder + state.button_size.cy};
}

// May return a separator or a disabled button; the caller has to check for those.
int button_at(const ToolbarState& state, POINT point) {
  for (int i = 0; i < static_cast<int>(state.buttons.size()); ++i) {
    RECT r = button_rect(state, i);
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return i;
  }
  return -1;
}

// Keeps the tooltip control's tools on the buttons' rectangles.
void update_tools(HWND window, ToolbarState& state) {
  if (!state.tooltips) return;
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  // Removes by the ids recorded last time, not by the present buttons: a deleted button or a
  // changed command id would otherwise leave its old tool behind.
  for (int id : state.tool_ids) {
    tool.uId = static_cast<UINT_PTR>(id);
    SendMessageA(state.tooltips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  state.tool_ids.clear();
  for (int i = 0; i < static_cast<int>(state.buttons.size()); ++i) {
    const TBBUTTON& b = state.buttons[static_cast<std::size_t>(i)].button;
    // Separators and hidden buttons get no tool, so the mouse brings up no tip over them.
    if (separator(b) || (b.fsState & TBSTATE_HIDDEN)) continue;
    tool.uId = static_cast<UINT_PTR>(b.idCommand);
    tool.rect = button_rect(state, i);
    // The toolbar stores no tip text. The tooltip control asks each time, and WM_NOTIFY below
    // passes the question on.
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(state.tooltips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    state.tool_ids.push_back(b.idCommand);
  }
}

// For changes that may alter rectangles, ids or which buttons are visible. The tools must follow,
// or tips would appear over the wrong buttons.
void changed_layout(HWND window, ToolbarState& state) {
  update_tools(window, state);
  InvalidateRect(window, nullptr, TRUE);
}

// Inserts count records before position at; at equal to the size appends, and anything larger is
// refused. The caller's array is copied, so it may be freed afterwards.
bool add_buttons(HWND window, ToolbarState& state, std::size_t at, UINT count, const TBBUTTON* given) {
  if (!given || at > state.buttons.size()) return false;
  std::vector<ToolButton> added;
  for (UINT i = 0; i < count; ++i) added.push_back(ToolButton{given[i], {}});
  state.buttons.insert(state.buttons.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  changed_layout(window, state);
  return true;
}

// TB_ADDBITMAP: images from a bitmap handle (hInst NULL) or a bitmap resource.
LRESULT add_bitmap(ToolbarState& state, const TBADDBITMAP* added) {
  if (!added) return -1;
  // A resource's bitmap is loaded only for the copy the image list makes of it.
  HBITMAP loaded = added->hInst ? LoadBitmapA(added->hInst, MAKEINTRESOURCEA(static_cast<WORD>(added->nID))) : nullptr;
  HBITMAP bitmap = added->hInst ? loaded : reinterpret_cast<HBITMAP>(added->nID);
  if (!bitmap) return -1;
  // The list is made on the first bitmap, with the image size known then. A caller with another
  // size has to send TB_SETBITMAPSIZE earlier, as the list is not rebuilt later.
  if (!state.images) {
    state.images = ImageList_Create(state.bitmap_size.cx, state.bitmap_size.cy, ILC_COLOR32 | ILC_MASK, 8, 8);
    state.own_images = true;
  }
  // The answer is the index of the first image added, which the caller needs to work out the
  // iBitmap values for its buttons.
  LRESULT first = ImageList_Add(state.images, bitmap, nullptr);
  // Only the bitmap loaded here is deleted; one passed in by handle stays with the caller.
  if (loaded) DeleteObject(loaded);
  return first;
}

// Returns the index of the first string added, for use as iString. With an empty list, "Open",
// "Save" and the closing NUL give 0, and the next call gives 2. With a module, strings is a
// resource id and one string is loaded.
LRESULT add_strings(ToolbarState& state, WPARAM module, LPARAM strings) {
  auto first = static_cast<LRESULT>(state.strings.size());
  if (module) {
    char buffer[256];
    int length = LoadStringA(reinterpret_cast<HINSTANCE>(module), static_cast<UINT>(strings), buffer, sizeof buffer);
    if (length <= 0) return -1;
    state.strings.emplace_back(buffer, static_cast<std::size_t>(length));
    return first;
  }
  // Several strings one after another, the last followed by a second NUL.
  const char* at = reinterpret_cast<const char*>(strings);
  if (!at) return -1;
  while (*at) {
    state.strings.emplace_back(at);
    // Steps over the text and its NUL to the next string; at the closing NUL the loop ends.
    at += state.strings.back().size() + 1;
  }
  return first;
}

void paint(HWND window, ToolbarState& state, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ previous_font = SelectControlFont(dc, state);
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < static_cast<int>(state.buttons.size()); ++i) {
    const ToolButton& b = state.buttons[static_cast<std::size_t>(i)];
    if (b.button.fsState & TBSTATE_HIDDEN) continue;
    RECT r = button_rect(state, i);
    if (separator(b.button)) {
      // A separator is a line two pixels wide in its middle: for 24..32 the middle is 28 and the
      // line runs 27..29.
      int middle = (r.left + r.right) / 2;
      RECT line{middle - 1, r.top + 2, middle + 1, r.bottom - 2};
      DrawControlEdge(dc, line, true);
      continue;
    }
    // A checked button looks the same as a pressed one: sunken, with image and text moved one
    // pixel right and down.
    bool down = b.button.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED);
    // A flat toolbar draws an edge just for buttons that are down; otherwise raised buttons get
    // one too.
    if (down || !(ControlStyle(window) & TBSTYLE_FLAT)) DrawControlEdge(dc, r, down);
    bool enabled = b.button.fsState & TBSTATE_ENABLED;
    const std::string& text = text_of(state, b);
    int offset = down ? 1 : 0;
    // A button with no image, or with a number beyond the list, is drawn without one.
    if (state.images && b.button.iBitmap >= 0 && b.button.iBitmap < ImageList_GetImageCount(state.images)) {
      // Centred in the width: an image 16 wide in a button 24 wide starts 4 pixels in, or 5 when
      // down.
      int x = r.left + (r.right - r.left - state.bitmap_size.cx) / 2 + offset;
      int y = r.top + 3 + offset;
      ImageList_Draw(state.images, b.button.iBitmap, dc, x, y, ILD_NORMAL);
    }
    if (!text.empty()) {
      SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      RECT label{r.left + offset, r.top + offset, r.right + offset, r.bottom - 2 + offset};
      // With an image list the text goes to the bottom, below the images; without one it is
      // centred in the height.
      UINT format = DT_CENTER | DT_SINGLELINE | (state.images ? DT_BOTTOM : DT_VCENTER);
      DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &label, format);
    }
  }
  SelectObject(dc, previous_font);
}

// The toolbar's own height: one row of buttons and the borders.
int bar_height(HWND window, const ToolbarState& state) {
  // Buttons 22 high give 22 + 2 * 2 = 26, and 28 with the two pixels for the divider.
  int height = state.button_size.cy + 2 * kTopBorder;
  if (!(ControlStyle(window) & CCS_NODIVIDER)) height += 2;
  return height;
}

void auto_size(HWND window, ToolbarState& state) {
  DWORD style = ControlStyle(window);
  if (style & CCS_NORESIZE) return;
  HWND parent = ControlParent(window);
  if (!parent) return;
  RECT parent_client;
  GetClientRect(parent, &parent_client);
  RECT own;
  GetWindowRect(window, &own);
  // GetWindowRect answers in screen coordinates while SetWindowPos places a child in its parent's,
  // hence the conversion.
  POINT origin{own.left, own.top};
  ScreenToClient(parent, &origin);
  int height = bar_height(window, state);
  int x = origin.x, y = origin.y, width = own.right - own.left;
  // Aligned, the bar spans the parent's width at the top or bottom. With CCS_NOPARENTALIGN it
  // keeps its position and width, and just the height is set.
  if (!(style & CCS_NOPARENTALIGN)) {
    x = 0;
    width = parent_client.right;
    // CCS_BOTTOM is made of more than one bit, one of them shared with CCS_TOP, so all of them
    // must match.
    y = (style & CCS_BOTTOM) == CCS_BOTTOM ? parent_client.bottom - height : 0;
  }
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Updates the check state first and sends the command last, so the owner's handler already sees
// the new state. A plain button has no check state to change.
void click(HWND window, ToolbarState& state, int index) {
  TBBUTTON& b = state.buttons[static_cast<std::size_t>(index)].button;
  if (b.fsStyle & TBSTYLE_CHECK) {
    bool checked = !(b.fsState & TBSTATE_CHECKED);
    if ((b.fsStyle & TBSTYLE_GROUP) && !checked) checked = true;  // a group keeps one button checked
    // A group is the unbroken run of neighbours with TBSTYLE_GROUP; the first button without it
    // ends the run on either side. In a group A, B, C with A checked, a click on C clears B and A
    // here and then checks C.
    if ((b.fsStyle & TBSTYLE_GROUP) && checked)
      for (int i = index - 1; i >= 0 && (state.buttons[static_cast<std::size_t>(i)].button.fsStyle & TBSTYLE_GROUP); --i)
        state.buttons[static_cast<std::size_t>(i)].button.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
    if ((b.fsStyle & TBSTYLE_GROUP) && checked)
      for (std::size_t i = static_cast<std::size_t>(index) + 1;
           i < state.buttons.size() && (state.buttons[i].button.fsStyle & TBSTYLE_GROUP); ++i)
        state.buttons[i].button.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
    b.fsState = static_cast<BYTE>(checked ? (b.fsState | TBSTATE_CHECKED) : (b.fsState & ~TBSTATE_CHECKED));
  }
  // Copied out before the message, because the handler may add or delete buttons and leave b
  // dangling.
  int command = b.idCommand;
  InvalidateRect(window, nullptr, TRUE);
  // The id goes in the low word and the high word is 0, so the owner receives 16 bits of it.
  // lparam identifies the toolbar.
  if (HWND target = notify_window(window, state))
    SendMessageA(target, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(command)), reinterpret_cast<LPARAM>(window));
}

// Shared by the messages that set one state bit by command id. FALSE means the id is unknown; a
// bit that already had the wanted value still gives TRUE.
LRESULT set_state_bit(HWND window, ToolbarState& state, WPARAM command, BYTE bit, bool on) {
  int index = index_of(state, command);
  if (index < 0) return FALSE;
  BYTE& flags = state.buttons[static_cast<std::size_t>(index)].button.fsState;
  const auto wanted = static_cast<BYTE>(on ? (flags | bit) : (flags & ~bit));
  // Idle command updates set every button on each pass: only a change redraws.
  if (wanted == flags) return TRUE;
  flags = wanted;
  // Hiding or showing a button shifts those to its right, so the tools need new rectangles; the
  // other bits change the look alone.
  if (bit == TBSTATE_HIDDEN) changed_layout(window, state);
  else InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

// Reads or writes the fields that dwMask selects. wparam is a command id unless TBIF_BYINDEX makes
// it an index. A record of another size is refused, as its fields could lie elsewhere.
LRESULT button_info(HWND window, ToolbarState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* info = reinterpret_cast<TBBUTTONINFOA*>(lparam);
  if (!info || info->cbSize != sizeof(TBBUTTONINFOA)) return -1;
  int index = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wparam) : index_of(state, wparam);
  if (index < 0 || static_cast<std::size_t>(index) >= state.buttons.size()) return -1;
  ToolButton& b = state.buttons[static_cast<std::size_t>(index)];
  if (message == TB_GETBUTTONINFOA) {
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.button.idCommand;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.button.iBitmap;
    if (info->dwMask & TBIF_STATE) info->fsState = b.button.fsState;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.button.fsStyle;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.button.dwData;
    // The width as laid out, so a hidden button reports 0 and a separator its own width.
    if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(button_rect(state, index).right - button_rect(state, index).left);
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0)
      CopyTextOut(text_of(state, b), info->pszText, static_cast<std::size_t>(info->cchText));
    return index;
  }
  if (info->dwMask & TBIF_COMMAND) b.button.idCommand = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.button.iBitmap = info->iImage;
  if (info->dwMask & TBIF_STATE) b.button.fsState = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.button.fsStyle = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) b.button.dwData = info->lParam;
  if ((info->dwMask & TBIF_TEXT) && info->pszText) b.text = info->pszText;
  // Command id, style, state and a separator's width may all have changed, so the tools are
  // rebuilt. The old id is still in tool_ids, which lets its tool be removed.
  changed_layout(window, state);
  return TRUE;
}

}  // namespace toolbar_control


LRESULT CALLBACK ToolbarProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace toolbar_control;
  auto state = ControlStateFor<ToolbarState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      // The style is looked at here alone: adding it later through TB_SETSTYLE creates no tooltip
      // control.
      if (ControlStyle(window) & TBSTYLE_TOOLTIPS) {
        state->tooltips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                          window, nullptr, nullptr, nullptr);
        state->own_tooltips = state->tooltips != nullptr;
      }
      return 0;
    case WM_DESTROY:
      // The tooltip window is owned by this one and may be gone already, hence the IsWindow test.
      // One set by the caller is left alone.
      if (state->own_tooltips && IsWindow(state->tooltips)) DestroyWindow(state->tooltips);
      state->tooltips = nullptr;
      // The pointer is cleared as the list is destroyed, so a later message finds no images
      // instead of a dead handle.
      if (state->own_images && state->images) ImageList_Destroy(std::exchange(state->images, nullptr));
      return 0;
    case WM_PAINT:
      return PaintControl(window, [&](HDC dc) { paint(window, *state, dc); });
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_NOTIFY: {
      // The tooltip control asks the toolbar; the toolbar's owner answers.
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      // Other senders are ignored. wparam holds the tool's id, which update_tools set to the
      // command id, so the owner learns which button is meant; its result goes back to the tooltip
      // control.
      if (header && header->hwndFrom == state->tooltips)
        if (HWND target = notify_window(window, *state)) return SendMessageA(target, WM_NOTIFY, wparam, lparam);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (state->tooltips) {
        // The tooltip control gets no mouse messages of its own from this window, so each move is
        // wrapped in an MSG and handed over.
        MSG relay{window, message, wparam, lparam, 0, {}};
        SendMessageA(state->tooltips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
        // The relay can send notifications to the owner, whose handler may destroy the toolbar;
        // its state must not be used after that.
        if (state->destroyed) return 0;
      }
      if (state->pressed >= 0) {
        POINT at{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
        // While the mouse button is held, the toolbar button rises when the mouse leaves it and
        // sinks when it returns. Other buttons do not react.
        bool over = button_at(*state, at) == state->pressed;
        BYTE& flags = state->buttons[static_cast<std::size_t>(state->pressed)].button.fsState;
        BYTE wanted = static_cast<BYTE>(over ? (flags | TBSTATE_PRESSED) : (flags & ~TBSTATE_PRESSED));
        // Redraws just when the mouse crosses the button's edge, not on each move.
        if (wanted != flags) {
          flags = wanted;
          InvalidateRect(window, nullptr, TRUE);
        }
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; treating it as a press makes
    // fast clicks count one by one.
    case WM_LBUTTONDBLCLK: {
      if (state->tooltips) {
        // Sent as WM_LBUTTONDOWN for double clicks too, since that is the message the tooltip
        // control hides its tip on.
        MSG relay{window, WM_LBUTTONDOWN, wparam, lparam, 0, {}};
        SendMessageA(state->tooltips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
      }
      POINT at{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
      int index = button_at(*state, at);
      if (index < 0) return 0;
      TBBUTTON& b = state->buttons[static_cast<std::size_t>(index)].button;
      if (separator(b) || !(b.fsState & TBSTATE_ENABLED)) return 0;
      state->pressed = index;
      b.fsState |= TBSTATE_PRESSED;
      // Capture brings the moves and the release here even when the mouse has left the toolbar;
      // without it a button could stay pressed.
      SetCapture(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONUP: {
      // Cleared before the capture is released, so anything that runs from there on finds no press
      // in progress.
      int index = std::exchange(state->pressed, -1);
      if (GetCapture() == window) ReleaseCapture();
      // Without a press there is nothing to finish. The index is checked again because buttons may
      // have been deleted while the mouse was down.
      if (index < 0 || static_cast<std::size_t>(index) >= state->buttons.size()) return 0;
      TBBUTTON& b = state->buttons[static_cast<std::size_t>(index)].button;
      // TBSTATE_PRESSED tells whether the mouse was still over the button, as WM_MOUSEMOVE keeps
      // it up to date. Releasing elsewhere therefore cancels the click.
      bool was_pressed = b.fsState & TBSTATE_PRESSED;
      b.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
      InvalidateRect(window, nullptr, TRUE);
      // Enabled is tested again, since the owner may have disabled the button during the press.
      // click comes last because its handler may change or destroy the toolbar.
      if (was_pressed && (b.fsState & TBSTATE_ENABLED)) click(window, *state, index);
      return 0;
    }
    case TB_BUTTONSTRUCTSIZE:
      return 0;
    case TB_SETBUTTONSIZE:
      // Width in the low word and height in the high word, in the same layout that
      // TB_GETBUTTONSIZE answers.
      state->button_size = SIZE{LOWORD(static_cast<DWORD_PTR>(lparam)), HIWORD(static_cast<DWORD_PTR>(lparam))};
      changed_layout(window, *state);
      return TRUE;
    case TB_SETBITMAPSIZE:
      // Used for an image list made later and for centring images when painting; a list that
      // exists keeps its own size.
      state->bitmap_size = SIZE{LOWORD(static_cast<DWORD_PTR>(lparam)), HIWORD(static_cast<DWORD_PTR>(lparam))};
      return TRUE;
    case TB_GETBUTTONSIZE:
      return MAKELONG(static_cast<WORD>(state->button_size.cx), static_cast<WORD>(state->button_size.cy));
    case TB_ADDBITMAP:
      return add_bitmap(*state, reinterpret_cast<const TBADDBITMAP*>(lparam));
    case TB_SETIMAGELIST: {
      // A list the toolbar made itself is destroyed on the next line, so null is answered in its
      // place. A list the caller had set is handed back and stays the caller's to destroy.
      HIMAGELIST previous = state->own_images ? nullptr : state->images;
      if (state->own_images && state->images) ImageList_Destroy(state->images);
      state->own_images = false;
      state->images = reinterpret_cast<HIMAGELIST>(lparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case TB_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(state->images);
    case TB_ADDSTRINGA:
      return add_strings(*state, wparam, lparam);
    case TB_ADDBUTTONSA:
      return add_buttons(window, *state, state->buttons.size(), static_cast<UINT>(wparam),
                         reinterpret_cast<const TBBUTTON*>(lparam));
    case TB_INSERTBUTTONA: {
      auto at = static_cast<int>(wparam);
      // A negative position or one past the end appends: with 5 buttons, both -1 and 9 become 5.
      std::size_t position = at < 0 ? state->buttons.size() : std::min<std::size_t>(static_cast<std::size_t>(at), state->buttons.size());
      return add_buttons(window, *state, position, 1, reinterpret_cast<const TBBUTTON*>(lparam));
    }
    case TB_DELETEBUTTON: {
      // wparam is unsigned, so a negative index arrives as a huge number and is refused by the
      // same test.
      if (wparam >= state->buttons.size()) return FALSE;
      state->buttons.erase(state->buttons.begin() + static_cast<std::ptrdiff_t>(wparam));
      changed_layout(window, *state);
      return TRUE;
    }
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lparam);
      if (!out || wparam >= state->buttons.size()) return FALSE;
      *out = state->buttons[wparam].button;
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(state->buttons.size());
    case TB_COMMANDTOINDEX:
      return index_of(*state, wparam);
    case TB_GETITEMRECT:
    case TB_GETRECT: {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      // TB_GETRECT names the button by command id and TB_GETITEMRECT by index. A hidden button is
      // still found and gives an empty rectangle.
      int index = message == TB_GETRECT ? index_of(*state, wparam) : static_cast<int>(wparam);
      if (!rect || index < 0 || static_cast<std::size_t>(index) >= state->buttons.size()) return FALSE;
      *rect = button_rect(*state, index);
      return TRUE;
    }
    case TB_ENABLEBUTTON:
      return set_state_bit(window, *state, wparam, TBSTATE_ENABLED, LOWORD(static_cast<DWORD_PTR>(lparam)) != 0);
    case TB_CHECKBUTTON:
      return set_state_bit(window, *state, wparam, TBSTATE_CHECKED, LOWORD(static_cast<DWORD_PTR>(lparam)) != 0);
    case TB_PRESSBUTTON:
      return set_state_bit(window, *state, wparam, TBSTATE_PRESSED, LOWORD(static_cast<DWORD_PTR>(lparam)) != 0);
    case TB_HIDEBUTTON:
      return set_state_bit(window, *state, wparam, TBSTATE_HIDDEN, LOWORD(static_cast<DWORD_PTR>(lparam)) != 0);
    case TB_INDETERMINATE:
      return set_state_bit(window, *state, wparam, TBSTATE_INDETERMINATE, LOWORD(static_cast<DWORD_PTR>(lparam)) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED:
    case TB_ISBUTTONHIDDEN: {
      int index = index_of(*state, wparam);
      // An unknown id gives -1, which differs from the FALSE of a button whose bit is clear; a
      // caller testing for non-zero would take it as set.
      if (index < 0) return -1;
      BYTE bit = message == TB_ISBUTTONENABLED   ? TBSTATE_ENABLED
                 : message == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                 : message == TB_ISBUTTONPRESSED ? TBSTATE_PRESSED
                                                 : TBSTATE_HIDDEN;
      return (state->buttons[static_cast<std::size_t>(index)].button.fsState & bit) ? TRUE : FALSE;
    }
    case TB_GETSTATE: {
      int index = index_of(*state, wparam);
      return index < 0 ? -1 : state->buttons[static_cast<std::size_t>(index)].button.fsState;
    }
    case TB_SETSTATE: {
      int index = index_of(*state, wparam);
      if (index < 0) return FALSE;
      BYTE& flags = state->buttons[static_cast<std::size_t>(index)].button.fsState;
      // The exclusive or leaves the bits that differ, so the layout is rebuilt just when
      // TBSTATE_HIDDEN is among them. This has to be worked out before the old state is
      // overwritten.
      bool hidden_changed = ((flags ^ static_cast<BYTE>(lparam)) & TBSTATE_HIDDEN) != 0;
      flags = static_cast<BYTE>(lparam);
      if (hidden_changed) changed_layout(window, *state);
      else InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case TB_GETBUTTONTEXTA: {
      int index = index_of(*state, wparam);
      if (index < 0) return -1;
      const std::string& text = text_of(*state, state->buttons[static_cast<std::size_t>(index)]);
      // The caller's buffer has room for the length it learnt with a NULL buffer first.
      if (auto* buffer = reinterpret_cast<char*>(lparam)) CopyTextOut(text, buffer, text.size() + 1);
      // The length without the NUL, given with or without a buffer, so a caller can ask first and
      // then allocate one byte more.
      return static_cast<LRESULT>(text.size());
    }
    case TB_GETBUTTONINFOA:
    case TB_SETBUTTONINFOA:
      return button_info(window, *state, message, wparam, lparam);
    case TB_AUTOSIZE:
      auto_size(window, *state);
      return 0;
    case WM_SIZE:
      // Moving the bar is left to TB_AUTOSIZE. auto_size itself causes this message when the size
      // changes, and as nothing is resized here the two cannot chase each other.
      update_tools(window, *state);
      return 0;
    case TB_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(state->tooltips);
    case TB_SETTOOLTIPS:
      // These ids name tools in the previous control. Forgotten first, they are not sent as
      // deletions to the new one, which may hold tools of its own under the same window and id.
      state->tool_ids.clear();
      state->tooltips = reinterpret_cast<HWND>(wparam);
      // The new control belongs to the caller, so WM_DESTROY will leave it in place. A null handle
      // turns tips off, as update_tools and the mouse relays then do nothing.
      state->own_tooltips = false;
      update_tools(window, *state);
      return 0;
    case TB_SETPARENT:
      // Answers the window set before, which is null if commands were going to the real parent;
      // setting null goes back to that.
      return reinterpret_cast<LRESULT>(std::exchange(state->notify, reinterpret_cast<HWND>(wparam)));
    case TB_SETSTYLE:
      // Replaces the whole window style, so the caller must pass the bits it wants to keep;
      // TB_GETSTYLE gives them.
      SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(lparam));
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case TB_GETSTYLE:
      return static_cast<LRESULT>(ControlStyle(window));
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
