/*
 * Draws a push button by hand: face and frames first, then icon, text and focus rectangle on top.
 * SetIcon and LoadText fill the state that DrawItem reads, and neither asks for a repaint itself.
 * Focus changes go to the base class and then invalidate the parent window.
 */
#include "controls/icon_button.h"

#include "platform/framework/gdi.h"
#include "platform/framework/module_state.h"
#include "platform/resources.h"
#include "platform/ui/icons.h"
#include "platform/ui/screen.h"

namespace statwin {

namespace {

// A pen or brush that is deleted with the drawing.
struct GdiObject {
  explicit GdiObject(HGDIOBJ object) : handle(object) {}
  // A GDI object must not be deleted while it is selected into a device context, so DrawItem puts
  // the old pen back before these go out of scope.
  ~GdiObject() {
    if (handle != nullptr) DeleteObject(handle);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  HGDIOBJ handle;
};

// Takes the rectangle by value so that callers can pass a temporary, while FrameRect gets an
// address.
void Frame(HDC dc, RECT rect, HGDIOBJ brush) { FrameRect(dc, &rect, static_cast<HBRUSH>(brush)); }

}  // namespace

BEGIN_MESSAGE_MAP(CIconButton, CButton)
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CIconButton::~CIconButton() {
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void CIconButton::SetIcon(LPCSTR name, int width, int height, int margin) {
  // Loaded without LR_SHARED, the icon belongs to the button and must be destroyed on replacement
  // as in the destructor. Clearing the handle keeps a null name or a failed load from leaving a
  // destroyed icon behind.
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = nullptr;
  icon_width_ = width;
  icon_height_ = height;
  margin_ = margin;
  if (name != nullptr)
    icon_ = static_cast<HICON>(LoadImageA(AfxGetResourceHandle(), name, IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

void CIconButton::LoadText(UINT id) {
  char buffer[1024];
  // A missing string gives length 0 and so an empty text, which DrawItem skips; a longer one is
  // cut to 1023 bytes.
  const int length = LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
  text_.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void CIconButton::RepaintParent() {
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) ::InvalidateRect(parent, nullptr, TRUE);
}

void CIconButton::OnSetFocus(CWnd* old_window) {
  CButton::OnSetFocus(old_window);
  RepaintParent();
}

void CIconButton::OnKillFocus(CWnd* new_window) {
  CButton::OnKillFocus(new_window);
  RepaintParent();
}

void CIconButton::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  const RECT r = item->rcItem;
  GdiObject face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
  GdiObject highlight(CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT)));
  GdiObject dark(CreateSolidBrush(GetSysColor(COLOR_3DDKSHADOW)));
  GdiObject shadow(CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW)));
  GdiObject dark_pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  const bool focused = (item->itemState & ODS_FOCUS) != 0;

  // The face, its raised frame and the dark line inside the right and bottom edges.
  RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  FillRect(dc, &inner, static_cast<HBRUSH>(face.handle));
  Frame(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, shadow.handle);
  // Covers the left and top lines of the shadow frame; its right and bottom lines lie one pixel
  // further in, where the dark pen draws next.
  Frame(dc, r, highlight.handle);
  HGDIOBJ old_pen = SelectObject(dc, dark_pen.handle);
  MoveToEx(dc, r.right - 2, r.top + 1, nullptr);
  LineTo(dc, r.right - 2, r.bottom - 2);
  LineTo(dc, r.left, r.bottom - 2);
  SelectObject(dc, old_pen);

  if (pressed) {
    Frame(dc, r, dark.handle);
    Frame(dc, inner, shadow.handle);
  } else if (focused) {
    // Later frames overwrite earlier ones, so the order matters. What remains is a dark outer
    // line, a second dark line inside the right and bottom edges with the shadow inside that, and
    // the highlight inside the left and top edges.
    Frame(dc, RECT{r.left, r.top, r.right - 2, r.bottom - 2}, shadow.handle);
    Frame(dc, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, highlight.handle);
    Frame(dc, r, dark.handle);
    Frame(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, dark.handle);
  }

  // A pressed button moves its icon by one pixel and its text by two, right and down.
  const int shift = pressed ? 1 : 0;
  RECT focus_rect{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
  if ((item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) != 0) {
    if (icon_width_ > 0 && icon_height_ > 0) {
      const int top = (r.bottom - icon_height_ - r.top) / 2;
      RECT square{r.left + margin_, top, r.left + margin_ + icon_width_ + 1, top + icon_height_ + 1};
      FillRect(dc, &square, static_cast<HBRUSH>(face.handle));
      if (icon_ != nullptr)
        DrawIconEx(dc, r.left + margin_ + 2 + shift, top + shift, icon_, icon_width_, icon_height_, 0, nullptr,
                   DI_NORMAL);
    }
    if (!text_.empty()) {
      RECT text_rect{r.left + margin_ + icon_width_ + 2 * shift, r.top + 2 * shift, r.right - margin_ + 2 * shift,
                     r.bottom + 2 * shift};
      // The device context belongs to the caller, so its background mode is put back after the
      // text.
      const int mode = SetBkMode(dc, TRANSPARENT);
      DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &text_rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      SetBkMode(dc, mode);
    }
    if (focused) DrawFocusRect(dc, &focus_rect);
  }
  // Compares for equality because DrawFocusRect works by XOR: if a draw or select action came
  // along, the rectangle is already there and a second call would erase it.
  if (item->itemAction == ODA_FOCUS && focused) DrawFocusRect(dc, &focus_rect);
}

}  // namespace statwin
