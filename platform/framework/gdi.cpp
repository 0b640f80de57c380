/*
 * Implements the owners of drawing objects and device contexts, and the temporary wrappers given
 * out for handles that belong to someone else. Ownership rests on one member, the raw handle: a
 * destructor releases what it still finds there, so each path that gives a handle up empties the
 * member through Detach first. The selection calls return the previous object as a temporary
 * wrapper, which the caller selects back before the new object is deleted. The window DCs pair
 * their acquiring call with the matching release and detach, so that the base destructor finds
 * nothing to delete.
 */
#include "platform/framework/gdi.h"

#include <cstring>

#include "platform/framework/temporary_wrappers.h"
#include "platform/framework/window.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {

// The table is built on first use, which avoids depending on the order in which static objects are
// initialised.
framework::TemporaryWrappers<HGDIOBJ, CGdiObject>& temporary_objects() {
  static framework::TemporaryWrappers<HGDIOBJ, CGdiObject> wrappers;
  return wrappers;
}

framework::TemporaryWrappers<HDC, CDC>& temporary_contexts() {
  static framework::TemporaryWrappers<HDC, CDC> wrappers;
  return wrappers;
}

}  // namespace

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // A failed Create call arrives here as null; the object already held is then kept.
  if (object == nullptr) return FALSE;
  DeleteObject();
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // Detach runs before the platform call, so the member is null even if the deletion fails, and a
  // second call returns FALSE.
  return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (object == nullptr) return nullptr;
  return temporary_objects().Find(object, [](HGDIOBJ handle) {
    // The wrapper has the class of the object's kind, so that callers may
    // take it as a pen, brush, font, bitmap or palette.
    CGdiObject* wrapper;
    switch (::GetObjectType(handle)) {
      case OBJ_PEN: wrapper = new CPen; break;
      case OBJ_BRUSH: wrapper = new CBrush; break;
      case OBJ_FONT: wrapper = new CFont; break;
      case OBJ_BITMAP: wrapper = new CBitmap; break;
      case OBJ_PAL: wrapper = new CPalette; break;
      default: wrapper = new CGdiObject; break;
    }
    // The handle is set directly because the wrapper only borrows it.
    wrapper->m_hObject = handle;
    return wrapper;
  });
}

void CGdiObject::DeleteTempMap() {
  // Detaching first matters: the wrapper's destructor would otherwise delete an object it doesn't
  // own.
  temporary_objects().DeleteMine([](CGdiObject& wrapper) { wrapper.Detach(); });
}

BOOL CFont::CreatePointFont(int tenths_of_point, LPCSTR face, CDC* dc) {
  LOGFONTA font{};
  // Tenths of a point become pixels, rounded by the added 5: for 90 (9 points), 90 * 96 / 72 is
  // 120, and 125 / 10 gives 12. The minus sign asks for character height rather than cell height.
  font.lfHeight = -((tenths_of_point * 96 / 72 + 5) / 10);
  font.lfCharSet = DEFAULT_CHARSET;
  // The structure starts zeroed and the copy stops one byte short, so a long face name is cut but
  // still terminated.
  if (face != nullptr) std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
  return CreateFontIndirect(&font);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  // The bitmap takes its colour format from dc. A fresh memory DC has a monochrome bitmap
  // selected, so pass the window's DC to get a colour one.
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

CDC::~CDC() {
  if (m_hDC != nullptr) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr) return FALSE;
  // A DC already held is not released here, so detach or delete it before attaching another.
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  return dc;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC dc) {
  if (dc == nullptr) return nullptr;
  return temporary_contexts().Find(dc, [](HDC handle) {
    auto* wrapper = new CDC;
    wrapper->m_hDC = handle;
    return wrapper;
  });
}

void CDC::DeleteTempMap() {
  temporary_contexts().DeleteMine([](CDC& wrapper) { wrapper.Detach(); });
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  HGDIOBJ previous = ::SelectObject(m_hDC, object ? object->m_hObject : nullptr);
  // Both values mean failure: null for most objects, HGDI_ERROR for regions.
  if (previous == nullptr || previous == HGDI_ERROR) return nullptr;
  return CGdiObject::FromHandle(previous);
}

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ previous = ::SelectObject(m_hDC, ::GetStockObject(index));
  if (previous == nullptr || previous == HGDI_ERROR) return nullptr;
  return CGdiObject::FromHandle(previous);
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL background) {
  HPALETTE previous = ::SelectPalette(m_hDC, palette ? HPALETTE(*palette) : nullptr, background);
  return static_cast<CPalette*>(CGdiObject::FromHandle(previous));
}

CPoint CDC::SetViewportOrg(int x, int y) {
  // Starts at the origin, which is what the caller gets if the call fails.
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text, count, &size);
  return size;
}

// Opaque text output with no characters fills the rectangle in the background colour without a
// brush. The DC keeps that background colour afterwards.
void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

// The window must not be null, unlike for the two DCs below, where null stands for the whole
// screen.
CPaintDC::CPaintDC(CWnd* window) : window_(window->m_hWnd) { Attach(::BeginPaint(window_, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(window_, &m_ps);
  // EndPaint has already given the DC back, so it must be gone from the member before the CDC
  // destructor runs.
  Detach();
}

CClientDC::CClientDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) { Attach(::GetDC(window_)); }
// Detach hands over the handle and empties the member in one step; a DC from GetDC is released,
// not deleted.
CClientDC::~CClientDC() { ::ReleaseDC(window_, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) { Attach(::GetWindowDC(window_)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(window_, Detach()); }
