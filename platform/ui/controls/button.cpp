// The "Button" class: push and default push buttons, check boxes, radio
// buttons, group frames and owner-drawn buttons. A click is a press and a
// release inside the button (mouse or space bar); it notifies the parent with
// BN_CLICKED after the button's own state has changed.
#include <string>

#include "platform/ui/controls/control_state.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace button_control {

// Handles the button kinds in one window procedure, which reads the kind afresh from the style for
// each message. Mouse, keyboard and focus messages change the flags kept here, and set_pushed and
// redraw turn a change into a later repaint or, for owner-drawn buttons, an immediate WM_DRAWITEM.
// A completed press goes to clicked, which updates the check before it notifies the parent.
// Messages sent to the parent can end with the button destroyed, so the procedure holds a shared
// reference to this state and tests destroyed before it goes on to click or notify.
struct ButtonState : ControlState {
  WPARAM check = BST_UNCHECKED;
  // While the mouse is tracked this follows whether the pointer is inside, so at the release it
  // also decides whether there is a click.
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // the mouse went down on the button and is captured
  // Belongs to the caller: BM_SETIMAGE hands the previous handle back and nothing here deletes it.
  HANDLE image = nullptr;
  // Tells whether the untyped image handle is a bitmap or an icon, and must change together with
  // it.
  UINT image_type = IMAGE_BITMAP;
};

// The kinds are numbers in a bit field, not separate flags, so compare them for equality:
// BS_AUTORADIOBUTTON is 9 and would pass a bit test for BS_DEFPUSHBUTTON, which is 1.
DWORD kind_of(DWORD style) { return style & BS_TYPEMASK; }

bool is_check_kind(DWORD kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE ||
         kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// The halves are signed because a captured mouse can be left of or above the button: a low word of
// 0xFFFB is x = -5, not 65531.
POINT point_of(LPARAM lparam) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
}

UINT draw_state(HWND window, const ButtonState& state) {
  UINT result = 0;
  if (state.pushed) result |= ODS_SELECTED;
  if (state.focused) result |= ODS_FOCUS;
  if (!IsWindowEnabled(window)) result |= ODS_DISABLED;
  // An indeterminate check sets no flag, so the parent sees it as not checked.
  if (state.check == BST_CHECKED) result |= ODS_CHECKED;
  return result;
}

// WM_DRAWITEM to the parent; dc NULL takes the window's own DC for the call.
void send_draw_item(HWND window, ButtonState& state, UINT action, HDC dc) {
  HWND parent = ControlParent(window);
  if (!parent) return;
  bool own_dc = !dc;
  // A borrowed DC must be released below, while one passed in belongs to the caller's paint cycle
  // and is left alone.
  if (own_dc) dc = GetDC(window);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(ControlId(window));
  item.itemAction = action;
  item.itemState = draw_state(window, state);
  item.hwndItem = window;
  item.hDC = dc;
  GetClientRect(window, &item.rcItem);
  // The send returns only after the parent has drawn, which is why the item can live on the stack.
  SendMessageA(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  if (own_dc) ReleaseDC(window, dc);
}

void paint_push(HWND window, HDC dc, const ButtonState& state, const RECT& client, const std::string& text) {
  DWORD style = ControlStyle(window);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT frame = client;
  if (kind_of(style) == BS_DEFPUSHBUTTON) {
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Moves the 3-D edge inside the black line: a 75 by 23 button gets its edge in the rectangle
    // from (1, 1) to (74, 22).
    frame = RECT{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
  }
  DrawControlEdge(dc, frame, state.pushed);
  RECT label = client;
  // Both sides move by one pixel, so the label keeps its size and its centred content shifts down
  // and right.
  if (state.pushed) label = RECT{label.left + 1, label.top + 1, label.right + 1, label.bottom + 1};
  // An image replaces the text only when the style asks for one and a handle is set; otherwise the
  // text is drawn. Which way to draw it comes from image_type, not from the style bit.
  if ((style & (BS_BITMAP | BS_ICON)) && state.image) {
    if (state.image_type == IMAGE_BITMAP) {
      BITMAP info{};
      GetObjectA(state.image, sizeof info, &info);
      // Centres by halving the spare room: a 32 pixel bitmap in a 100 pixel label starts 34 pixels
      // in.
      DrawBitmapAt(dc, static_cast<HBITMAP>(state.image), label.left + (label.right - label.left - info.bmWidth) / 2,
                   label.top + (label.bottom - label.top - info.bmHeight) / 2);
    } else {
      int size = GetSystemMetrics(SM_CXICON);
      DrawIconEx(dc, label.left + (label.right - label.left - size) / 2, label.top + (label.bottom - label.top - size) / 2,
                 static_cast<HICON>(state.image), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    }
  } else {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (state.focused) {
    // Measured from the client area and not from the label, so the focus rectangle stays put while
    // the button is pressed.
    RECT focus{client.left + 4, client.top + 4, client.right - 4, client.bottom - 4};
    DrawFocusRect(dc, &focus);
  }
}

void paint_check(HWND window, HDC dc, const ButtonState& state, const RECT& client, const std::string& text) {
  DWORD kind = kind_of(ControlStyle(window));
  // The parent is asked first, so a check box can blend into a coloured dialog.
  HBRUSH background = ControlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  FillRect(dc, &client, background);
  constexpr int kBox = 13;
  // In a client area 23 pixels high the box starts at 5, which leaves 5 pixels above and below.
  int top = client.top + (client.bottom - client.top - kBox) / 2;
  RECT box{client.left, top, client.left + kBox, top + kBox};
  // The box turns to the face colour while pressed, the only sign of the press that this kind
  // shows.
  FillRect(dc, &box, GetSysColorBrush(state.pushed ? COLOR_BTNFACE : COLOR_WINDOW));
  // A shadow line on all four sides: a sunken edge's light sides would vanish
  // against the white box and leave it open.
  FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
  if (state.check != BST_UNCHECKED) {
    bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    HBRUSH ink = GetSysColorBrush(state.check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    if (radio) {
      // Four pixels off each side of the 13 pixel box leave a dot of 5 by 5.
      RECT dot{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4};
      FillRect(dc, &dot, ink);
    } else {
      // A tick of seven columns, each three pixels tall: down to the fourth
      // column, then up to the box's upper right.
      constexpr int kTickTops[] = {2, 3, 4, 3, 2, 1, 0};
      for (int column = 0; column < 7; ++column) {
        // Column 2 has the top 4, so from the box's corner it fills x = 5 and y = 7 to 9, the
        // tick's lowest point. FillRect leaves out the right and bottom edges.
        RECT stroke{box.left + 3 + column, box.top + 3 + kTickTops[column], box.left + 4 + column,
                    box.top + 6 + kTickTops[column]};
        FillRect(dc, &stroke, ink);
      }
    }
  }
  RECT label{box.right + 4, client.top, client.right, client.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (state.focused) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Wraps the measured text rather than the whole label area, so the text must be measured with
    // the control's font, which paint has already selected.
    RECT focus{label.left - 1, client.top + 1, label.left + extent.cx + 1, client.bottom - 1};
    DrawFocusRect(dc, &focus);
  }
}

void paint_group(HWND window, HDC dc, const RECT& client, const std::string& text) {
  HBRUSH background = ControlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // The top line runs at half the text height, through the middle of the caption: at 8 for a font
  // 16 pixels high.
  RECT frame{client.left, client.top + metrics.tmHeight / 2, client.right, client.bottom};
  DrawControlEdge(dc, frame, true);
  if (text.empty()) return;
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // This strip is filled to cut a gap in the frame line, with two pixels to spare on each side. A
  // caption 40 pixels wide gives a strip from 8 to 52 and text from 10 to 50.
  RECT label{client.left + 8, client.top, client.left + 8 + extent.cx + 4, client.top + metrics.tmHeight};
  FillRect(dc, &label, background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT text_rect{label.left + 2, label.top, label.right, label.bottom};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &text_rect, DT_LEFT | DT_SINGLELINE);
}

void paint(HWND window, ButtonState& state, HDC dc, UINT action) {
  DWORD kind = kind_of(ControlStyle(window));
  // The parent draws all of an owner-drawn button, so no font or text is prepared for it.
  if (kind == BS_OWNERDRAW) {
    send_draw_item(window, state, action, dc);
    return;
  }
  RECT client;
  GetClientRect(window, &client);
  std::string text = WindowTextOf(window);
  // Must come before the kinds are painted, since they measure text with the selected font. The
  // previous font goes back before the DC is given up.
  HGDIOBJ previous_font = SelectControlFont(dc, state);
  if (kind == BS_GROUPBOX)
    paint_group(window, dc, client, text);
  else if (is_check_kind(kind))
    paint_check(window, dc, state, client, text);
  else
    paint_push(window, dc, state, client, text);
  SelectObject(dc, previous_font);
}

// Redraws after a state change: owner-drawn buttons get WM_DRAWITEM at once
// with the action, the others repaint at the next WM_PAINT.
void redraw(HWND window, ButtonState& state, UINT action) {
  if (kind_of(ControlStyle(window)) == BS_OWNERDRAW) {
    // The parent's code runs inside this call and may destroy the button before it returns. A
    // hidden button sends nothing.
    if (IsWindowVisible(window)) send_draw_item(window, state, action, nullptr);
    return;
  }
  InvalidateRect(window, nullptr, TRUE);
}

void set_pushed(HWND window, ButtonState& state, bool pushed) {
  // Mouse moves and repeated key presses arrive in numbers; only a real change may cause a redraw.
  if (state.pushed == pushed) return;
  // Set before redraw, because an owner-drawn button reports its state to the parent from there at
  // once.
  state.pushed = pushed;
  redraw(window, state, ODA_SELECT);
}

// Unchecks the other automatic radio buttons of the button's group.
void uncheck_group(HWND window) {
  HWND parent = ControlParent(window);
  if (!parent) return;
  // The group runs from the last WS_GROUP control at or before this one to
  // the next WS_GROUP control, in creation order.
  std::vector<HWND> siblings;
  // Lists the children before any message is sent, so code run by those messages cannot disturb
  // the walk.
  for (HWND child = FindWindowExA(parent, nullptr, nullptr, nullptr); child;
       child = FindWindowExA(parent, child, nullptr, nullptr))
    siblings.push_back(child);
  std::size_t self = 0;
  while (self < siblings.size() && siblings[self] != window) ++self;
  if (self == siblings.size()) return;
  // The button itself counts as a start if it has WS_GROUP, and without any such sibling the walk
  // ends at 0. With WS_GROUP on siblings 1 and 4 and the button at 3, first becomes 1 and the loop
  // below covers 1 to 3.
  std::size_t first = self;
  while (first > 0 && !(ControlStyle(siblings[first]) & WS_GROUP)) --first;
  for (std::size_t i = first; i < siblings.size(); ++i) {
    // The first entry is exempt because it normally carries WS_GROUP itself and would end the loop
    // at once.
    if (i > first && (ControlStyle(siblings[i]) & WS_GROUP)) break;
    if (siblings[i] == window) continue;
    if (kind_of(ControlStyle(siblings[i])) == BS_AUTORADIOBUTTON) SendMessageA(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// The button was clicked: automatic kinds change their check, then the
// parent hears of it.
void clicked(HWND window, ButtonState& state) {
  DWORD kind = kind_of(ControlStyle(window));
  if (kind == BS_AUTOCHECKBOX) {
    state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    redraw(window, state, ODA_SELECT);
  } else if (kind == BS_AUTO3STATE) {
    // Relies on the values 0, 1 and 2 for unchecked, checked and indeterminate: the check steps
    // through them and returns to 0.
    state.check = (state.check + 1) % 3;
    redraw(window, state, ODA_SELECT);
  } else if (kind == BS_AUTORADIOBUTTON) {
    // A click on a radio button that is already checked needs no redraw, but the group is still
    // swept and the parent still notified.
    if (state.check != BST_CHECKED) {
      state.check = BST_CHECKED;
      redraw(window, state, ODA_SELECT);
    }
    uncheck_group(window);
  }
  // Handling the messages sent above may have destroyed the button, and then there is nothing left
  // to notify for.
  if (state.destroyed) return;
  // The kinds that are not automatic get here with their check untouched; their parent changes it
  // with BM_SETCHECK.
  NotifyCommand(window, BN_CLICKED);
}

// Tells a dialog's keyboard handling how to treat the button, such as which one is the default for
// Enter.
LRESULT dialog_code(DWORD style) {
  switch (kind_of(style)) {
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      return DLGC_BUTTON;
  }
}

}  // namespace button_control


LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace button_control;
  auto state = ControlStateFor<ButtonState>(window, message);
  // Without a state, as before WM_NCCREATE or after WM_NCDESTROY, a message gets only the default
  // handling.
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  DWORD kind = kind_of(ControlStyle(window));
  LRESULT answer = 0;
  if (AnswerPlainControlMessage(window, *state, message, wparam, lparam, answer,
                                [&](HDC dc) { paint(window, *state, dc, ODA_DRAWENTIRE); }))
    return answer;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole button
    case WM_GETDLGCODE:
      return dialog_code(ControlStyle(window));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == BS_GROUPBOX) return 0;
      // For these kinds the double click is reported first and then goes on as an ordinary press,
      // so its release can still give BN_CLICKED.
      if (message == WM_LBUTTONDBLCLK && (ControlStyle(window) & BS_NOTIFY) &&
          (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON || kind == BS_OWNERDRAW)) {
        NotifyCommand(window, BN_DOUBLECLICKED);
        if (state->destroyed) return 0;
      }
      SetCapture(window);
      state->tracking = true;
      SetFocus(window);
      // SetFocus runs the focus handlers, and with BS_NOTIFY the parent's code too, before it
      // returns.
      if (state->destroyed) return 0;
      set_pushed(window, *state, true);
      return 0;
    case WM_MOUSEMOVE:
      if (state->tracking) {
        RECT client;
        GetClientRect(window, &client);
        POINT at = point_of(lparam);
        // The right and bottom edges are outside: in a width of 75, x = 74 is inside and x = 75 is
        // not.
        bool inside = at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom;
        // Leaving the button lets it up but tracking goes on, so coming back presses it again.
        set_pushed(window, *state, inside);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!state->tracking) return 0;
      // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED this causes finds no press to
      // cancel.
      state->tracking = false;
      // Saved because the next line clears it; it is false when the mouse was let go outside,
      // which is no click.
      bool was_pushed = state->pushed;
      set_pushed(window, *state, false);
      if (state->destroyed) return 0;
      if (GetCapture() == window) ReleaseCapture();
      if (was_pushed && !state->destroyed) clicked(window, *state);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the press is dropped without a click.
      if (state->tracking && reinterpret_cast<HWND>(lparam) != window) {
        state->tracking = false;
        set_pushed(window, *state, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == static_cast<WPARAM>(VK_SPACE) && kind != BS_GROUPBOX) set_pushed(window, *state, true);
      return 0;
    case WM_KEYUP:
      // Counts only if the button is still down; losing the focus between the two key messages
      // clears pushed and with it the click.
      if (wparam == static_cast<WPARAM>(VK_SPACE) && state->pushed) {
        set_pushed(window, *state, false);
        if (!state->destroyed) clicked(window, *state);
      }
      return 0;
    case WM_SETFOCUS:
      state->focused = true;
      redraw(window, *state, ODA_FOCUS);
      if (!state->destroyed && (ControlStyle(window) & BS_NOTIFY)) NotifyCommand(window, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      if (state->tracking) {
        state->tracking = false;
        if (GetCapture() == window) ReleaseCapture();
      }
      // Set directly and not through set_pushed, so that the one redraw below shows both changes.
      // A press ended by losing the focus gives no click.
      if (state->pushed) state->pushed = false;
      redraw(window, *state, ODA_FOCUS);
      if (!state->destroyed && (ControlStyle(window) & BS_NOTIFY)) NotifyCommand(window, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(is_check_kind(kind) ? state->check : BST_UNCHECKED);
    case BM_SETCHECK: {
      if (!is_check_kind(kind)) return 0;
      WPARAM check = wparam;
      // Kinds with two states cannot show the third, so it is stored as checked. This must come
      // before the range test, which then refuses values of 3 and up.
      if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) check = BST_CHECKED;
      if (check > BST_INDETERMINATE) return 0;
      // Neither notifies the parent nor sweeps the group, so uncheck_group can send this message
      // to siblings without starting a chain.
      if (state->check != check) {
        state->check = check;
        redraw(window, *state, ODA_SELECT);
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check fills the low two bits and the flags lie above it: checked with the focus is 1 |
      // 8 = 9.
      return static_cast<LRESULT>(state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0));
    case BM_SETSTATE:
      // Changes only how the button looks; no click follows when it is let up.
      set_pushed(window, *state, wparam != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = ControlStyle(window);
      // Replaces the low 16 bits, which hold the button styles, and keeps the window styles above:
      // 0x50010000 with wparam 1 becomes 0x50010001.
      SetWindowLongA(window, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wparam & 0xFFFF)));
      if (LOWORD(static_cast<DWORD_PTR>(lparam))) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // As a user would: press and release the button.
      if (!IsWindowEnabled(window)) return 0;
      // Takes the same path as the mouse, focus and capture included. The press does not look at
      // the position, so 0 will do, and a group frame ignores both messages.
      SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      if (state->destroyed) return 0;
      SendMessageA(window, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETIMAGE:
      // A handle is given only to a caller who asks for the type that is stored, so an icon is
      // never taken for a bitmap.
      return reinterpret_cast<LRESULT>(wparam == state->image_type ? state->image : nullptr);
    case BM_SETIMAGE: {
      if (wparam != IMAGE_BITMAP && wparam != IMAGE_ICON) return 0;
      HANDLE previous = state->image;
      state->image = reinterpret_cast<HANDLE>(lparam);
      state->image_type = static_cast<UINT>(wparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
