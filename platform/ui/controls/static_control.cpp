// The "Static" class: text (left, centred, right), icons, bitmaps, filled
// and framed rectangles, etched frames and owner-drawn statics.
#include <string>

#include "platform/modules.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/icons.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace static_control {

// Draws a static control in the form its style names and keeps the picture it shows.
// StaticProcedure finds the window's state, lets AnswerPlainControlMessage take the messages it
// handles, with paint as the drawing routine, and then answers the static's own. A picture named
// by the template is loaded at WM_CREATE; STM_SETICON and STM_SETIMAGE later swap handles and give
// the old one back. The control deletes just the bitmap it loaded itself, which is why
// loaded_bitmap keeps that handle even after another bitmap is shown.
struct StaticState : ControlState {
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  HBITMAP loaded_bitmap = nullptr;  // loaded from the template's text: deleted with the control
};

// An icon or bitmap static made from a template names its picture in its
// text ("#612" or a name): it comes from the module the window was made for.
void load_template_picture(HWND window, StaticState& state) {
  DWORD kind = ControlStyle(window) & SS_TYPEMASK;
  if (kind != SS_ICON && kind != SS_BITMAP) return;
  std::string text = WindowTextOf(window);
  if (text.empty()) return;
  LPCSTR name = text.c_str();
  // A number has one to five digits: "#612" becomes resource 612, while "#" or "#12a" is looked up
  // as a name. The length limit also keeps std::stoul from overflowing.
  if (text[0] == '#' && text.size() > 1 && text.size() <= 6 && text.find_first_not_of("0123456789", 1) == std::string::npos) {
    unsigned long id = std::stoul(text.substr(1));
    // Resource numbers are 16 bits wide and start at 1, so "#0" and "#70000" load nothing.
    if (id == 0 || id > 0xFFFF) return;
    // The number travels in the pointer itself. In the other case name points into text, which
    // must live until the picture is loaded.
    name = MAKEINTRESOURCEA(static_cast<WORD>(id));
  }
  // A dialog made with no instance came from the program's own resources.
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  if (!instance) instance = GetModuleHandleA(nullptr);
  if (kind == SS_ICON) state.icon = LoadIconA(instance, name);
  else state.bitmap = state.loaded_bitmap = LoadBitmapA(instance, name);
}

void paint_text(HWND window, HDC dc, const StaticState& state, DWORD style, const RECT& client) {
  HBRUSH background = ControlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  FillRect(dc, &client, background);
  std::string text = WindowTextOf(window);
  HGDIOBJ previous_font = SelectControlFont(dc, state);
  UINT format = DT_LEFT;
  DWORD kind = style & SS_TYPEMASK;
  if (kind == SS_CENTER) format = DT_CENTER;
  else if (kind == SS_RIGHT) format = DT_RIGHT;
  // Without this flag an ampersand is not drawn but underlines the character after it.
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER works on a single line only, so the two flags go together. Other texts may run over
  // several lines, broken at their own line ends.
  if (style & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
  SetBkMode(dc, TRANSPARENT);
  // Set after ControlBrush, so that gray wins over a text colour which an answer to
  // WM_CTLCOLORSTATIC may have put into the context.
  if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // DrawTextA takes a rectangle it may change, so it gets a copy.
  RECT area = client;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
  SelectObject(dc, previous_font);
}

void paint(HWND window, StaticState& state, HDC dc) {
  DWORD style = ControlStyle(window);
  RECT client;
  GetClientRect(window, &client);
  // The kinds are numbers within the mask and not separate bits, so they are compared whole.
  switch (style & SS_TYPEMASK) {
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT item{};
      item.CtlType = ODT_STATIC;
      item.CtlID = static_cast<UINT>(ControlId(window));
      item.itemAction = ODA_DRAWENTIRE;
      item.itemState = IsWindowEnabled(window) ? 0 : ODS_DISABLED;
      item.hwndItem = window;
      item.hDC = dc;
      item.rcItem = client;
      // The parent draws before SendMessageA returns, so the structure can live on the stack.
      // Without a parent nothing is drawn.
      if (HWND parent = ControlParent(window))
        SendMessageA(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
      return;
    }
    case SS_BITMAP: {
      // The background goes first, because the bitmap may be smaller than the control.
      FillRect(dc, &client, ControlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
      BITMAP info{};
      if (state.bitmap && GetObjectA(state.bitmap, sizeof info, &info)) {
        int x = 0, y = 0;
        if (style & SS_CENTERIMAGE) {
          // A bitmap 40 wide in a client 100 wide starts at 30. One 60 wide in a client of 40
          // starts at -10 and loses the same amount on both sides.
          x = (client.right - info.bmWidth) / 2;
          y = (client.bottom - info.bmHeight) / 2;
        }
        DrawBitmapAt(dc, state.bitmap, x, y);
      }
      return;
    }
    case SS_ICON: {
      FillRect(dc, &client, ControlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
      // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
      if (state.icon) DrawIconEx(dc, 0, 0, state.icon, 0, 0, 0, nullptr, DI_NORMAL);
      return;
    }
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
      DWORD kind = style & SS_TYPEMASK;
      // The colours come from the system's scheme for three-dimensional controls, so they follow
      // its settings and need not be pure black, gray or white.
      int colour = kind == SS_BLACKRECT ? COLOR_3DDKSHADOW : kind == SS_GRAYRECT ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
      FillRect(dc, &client, GetSysColorBrush(colour));
      return;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
      DWORD kind = style & SS_TYPEMASK;
      int colour = kind == SS_BLACKFRAME ? COLOR_3DDKSHADOW : kind == SS_GRAYFRAME ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
      // This draws a thin border and leaves the inside as it was.
      FrameRect(dc, &client, GetSysColorBrush(colour));
      return;
    }
    case SS_ETCHEDFRAME:
      DrawControlEdge(dc, client, true);
      return;
    default:
      paint_text(window, dc, state, style, client);
      // The edge comes after the text, whose background fill would otherwise cover it.
      if (style & SS_SUNKEN) DrawControlEdge(dc, client, true);
      return;
  }
}

}  // namespace static_control


LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace static_control;
  // Every static answers the erase alike, whatever its state, so the state is not looked up for it: an animated
  // picture is erased on every frame.
  if (message == WM_ERASEBKGND) return 1;
  auto state = ControlStateFor<StaticState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  LRESULT answer = 0;
  // This runs before the switch, so a message it answers does not reach the cases below.
  if (AnswerPlainControlMessage(window, *state, message, wparam, lparam, answer,
                                [&](HDC dc) { paint(window, *state, dc); }))
    return answer;
  switch (message) {
    case WM_CREATE:
      // By WM_CREATE the window has the text and instance that the loading reads.
      load_template_picture(window, *state);
      return 0;
    case WM_NCDESTROY:
      // The icon is left alone: LoadIconA gives out shared icons, which must not be destroyed, and
      // one set by message belongs to its sender.
      if (state->loaded_bitmap) DeleteObject(state->loaded_bitmap);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      // The parent hears of clicks only if the style asks for it.
      if (ControlStyle(window) & SS_NOTIFY) NotifyCommand(window, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (ControlStyle(window) & SS_NOTIFY) NotifyCommand(window, STN_DBLCLK);
      return 0;
    case STM_SETICON: {
      HICON previous = state->icon;
      state->icon = reinterpret_cast<HICON>(wparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(state->icon);
    case STM_SETIMAGE: {
      HANDLE previous = nullptr;
      // Icon and bitmap are kept apart, so setting one does not replace the other. Any other type
      // is answered with 0 and no repaint.
      if (wparam == IMAGE_BITMAP) {
        previous = state->bitmap;
        state->bitmap = reinterpret_cast<HBITMAP>(lparam);
      } else if (wparam == IMAGE_ICON) {
        previous = state->icon;
        state->icon = reinterpret_cast<HICON>(lparam);
      } else {
        return 0;
      }
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
      if (wparam == IMAGE_BITMAP) return reinterpret_cast<LRESULT>(state->bitmap);
      if (wparam == IMAGE_ICON) return reinterpret_cast<LRESULT>(state->icon);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
