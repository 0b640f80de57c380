// Internal to the controls: the per-window state every control class keeps,
// the store that finds it by window, and the helpers they share (parent
// notifications, colours, fonts, class registration).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"

namespace platform::ui {

// What a control keeps beside its window. Procedures hold a reference while
// they run, so a parent that destroys the control inside a notification
// leaves the state alive until the procedure returns; `destroyed` tells the
// procedure to touch nothing more.
struct ControlState {
  virtual ~ControlState() = default;
  bool destroyed = false;
  HFONT font = nullptr;
};

void AttachControlState(HWND window, std::shared_ptr<ControlState> state);
std::shared_ptr<ControlState> FindControlState(HWND window);
// At WM_NCDESTROY: marks the state destroyed and drops it from the store.
void DetachControlState(HWND window);

template <class State>
std::shared_ptr<State> ControlStateOf(HWND window) {
  return std::dynamic_pointer_cast<State>(FindControlState(window));
}

// Handles WM_NCCREATE (attaches a fresh state) and WM_NCDESTROY (detaches)
// for a control class; returns the state for any other message, or nullptr
// when the window has none.
template <class State>
std::shared_ptr<State> ControlStateFor(HWND window, UINT message) {
  if (message == WM_NCCREATE) {
    auto state = std::make_shared<State>();
    AttachControlState(window, state);
    return state;
  }
  auto state = ControlStateOf<State>(window);
  if (message == WM_NCDESTROY) DetachControlState(window);
  return state;
}

// The control's id and parent.
int ControlId(HWND window);
HWND ControlParent(HWND window);
DWORD ControlStyle(HWND window);
// WM_COMMAND (id, code) from the control to its parent.
void NotifyCommand(HWND window, WORD code);
// WM_NOTIFY with the header filled in; the parent's answer.
LRESULT NotifyParent(HWND window, NMHDR& header, UINT code);
// The brush the parent gives for WM_CTLCOLOR*, or the system brush of
// fallback_colour; the DC's colours are set by whoever answers.
HBRUSH ControlBrush(HWND window, HDC dc, UINT colour_message, int fallback_colour);
// Selects the control's font (or the default GUI font) into the DC.
HGDIOBJ SelectControlFont(HDC dc, const ControlState& state);
// The window's text as the default procedure keeps it.
std::string WindowTextOf(HWND window);
// A copy of text into a caller's buffer of `size` bytes, always ended with a
// NUL and cut to fit; the number of characters copied.
int CopyTextOut(const std::string& text, char* buffer, std::size_t size);

// WM_PAINT: `paint(dc)` draws the control between BeginPaint and EndPaint.
template <class Paint>
LRESULT PaintControl(HWND window, Paint&& paint) {
  PAINTSTRUCT paint_info;
  if (HDC dc = BeginPaint(window, &paint_info)) paint(dc);
  EndPaint(window, &paint_info);
  return 0;
}

// What the plain controls (buttons, statics, status bars) answer alike:
// WM_PAINT through `paint`, WM_SETFONT (kept; repainted when lparam asks),
// WM_GETFONT, WM_SETTEXT (kept by the default procedure, repainted) and
// WM_ENABLE (repainted). False, with nothing done, for other messages.
template <class Paint>
bool AnswerPlainControlMessage(HWND window, ControlState& state, UINT message, WPARAM wparam, LPARAM lparam,
                               LRESULT& result, Paint&& paint) {
  switch (message) {
    case WM_PAINT:
      result = PaintControl(window, paint);
      return true;
    case WM_SETFONT:
      state.font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<DWORD_PTR>(lparam))) InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(state.font);
      return true;
    case WM_SETTEXT:
      result = DefWindowProcA(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, TRUE);
      return true;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    default:
      return false;
  }
}

// Window procedures of the control classes.
LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ListViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ToolbarProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK StatusBarProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ToolTipProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Registers the control classes in this process once; CreateWindowEx and
// GetClassInfo call it before they look a class up.
void EnsureControlClasses();

// The default procedure's answer to WM_CTLCOLOR*: sets the DC's colours and
// gives the system brush.
LRESULT DefaultControlColour(UINT message, HDC dc);

// The window scroll bar under a screen point: HTVSCROLL, HTHSCROLL or HTNOWHERE.
LRESULT ScrollBarHitTest(HWND window, POINT screen);
// Where the parts of a window scroll bar lie: the bar in screen coordinates,
// and along it the arrows' length, the thumb's start and length.
struct ScrollBarParts {
  RECT bar{};
  int length = 0;
  int arrow = 0;
  int thumb_start = 0;
  int thumb = 0;
  int position = 0;
  bool disabled = false;
};
bool WindowScrollBarParts(HWND window, int bar, ScrollBarParts& parts);
// A press on a window scroll bar, as the default procedure handles it: the
// window gets WM_VSCROLL or WM_HSCROLL with the request for the part pressed
// (arrow: a line, track: a page, thumb: its position), then SB_ENDSCROLL.
void PressScrollBar(HWND window, LRESULT hit, POINT screen);

// Draws a bitmap into the DC at (x, y) through a memory device context.
void DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y);
// Draws a raised (or sunken) 3-D edge inside the rectangle.
void DrawControlEdge(HDC dc, const RECT& rect, bool sunken);

}  // namespace platform::ui
