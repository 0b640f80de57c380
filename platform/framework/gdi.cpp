#include "platform/framework/gdi.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/framework/window.h"
#include "platform/threads.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {

// Temporary wrappers by thread: they never own their handles.
struct GdiWrapperMaps {
  std::mutex lock;
  std::unordered_map<DWORD, std::unordered_map<HGDIOBJ, CGdiObject*>> objects;
  std::unordered_map<DWORD, std::unordered_map<HDC, CDC*>> contexts;
};

GdiWrapperMaps& GdiMaps() {
  static GdiWrapperMaps maps;
  return maps;
}

}  // namespace

BOOL CGdiObject::Attach(HGDIOBJ object) {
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
  return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (object == nullptr) return nullptr;
  GdiWrapperMaps& maps = GdiMaps();
  std::lock_guard guard(maps.lock);
  CGdiObject*& wrapper = maps.objects[GetCurrentThreadId()][object];
  if (wrapper == nullptr) {
    // The wrapper has the class of the object's kind, so that callers may
    // take it as a pen, brush, font, bitmap or palette.
    switch (::GetObjectType(object)) {
      case OBJ_PEN: wrapper = new CPen; break;
      case OBJ_BRUSH: wrapper = new CBrush; break;
      case OBJ_FONT: wrapper = new CFont; break;
      case OBJ_BITMAP: wrapper = new CBitmap; break;
      case OBJ_PAL: wrapper = new CPalette; break;
      default: wrapper = new CGdiObject; break;
    }
    wrapper->m_hObject = object;
  }
  return wrapper;
}

void CGdiObject::DeleteTempMap() {
  std::unordered_map<HGDIOBJ, CGdiObject*> mine;
  {
    GdiWrapperMaps& maps = GdiMaps();
    std::lock_guard guard(maps.lock);
    auto found = maps.objects.find(GetCurrentThreadId());
    if (found == maps.objects.end()) return;
    mine.swap(found->second);
    maps.objects.erase(found);
  }
  for (auto& [handle, wrapper] : mine) {
    wrapper->Detach();
    delete wrapper;
  }
}

BOOL CFont::CreatePointFont(int tenths_of_point, LPCSTR face, CDC* dc) {
  LOGFONTA font{};
  font.lfHeight = -((tenths_of_point * 96 / 72 + 5) / 10);
  font.lfCharSet = DEFAULT_CHARSET;
  if (face != nullptr) std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
  return CreateFontIndirect(&font);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

CDC::~CDC() {
  if (m_hDC != nullptr) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr) return FALSE;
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
  GdiWrapperMaps& maps = GdiMaps();
  std::lock_guard guard(maps.lock);
  CDC*& wrapper = maps.contexts[GetCurrentThreadId()][dc];
  if (wrapper == nullptr) {
    wrapper = new CDC;
    wrapper->m_hDC = dc;
  }
  return wrapper;
}

void CDC::DeleteTempMap() {
  std::unordered_map<HDC, CDC*> mine;
  {
    GdiWrapperMaps& maps = GdiMaps();
    std::lock_guard guard(maps.lock);
    auto found = maps.contexts.find(GetCurrentThreadId());
    if (found == maps.contexts.end()) return;
    mine.swap(found->second);
    maps.contexts.erase(found);
  }
  for (auto& [handle, wrapper] : mine) {
    wrapper->Detach();
    delete wrapper;
  }
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  HGDIOBJ previous = ::SelectObject(m_hDC, object ? object->m_hObject : nullptr);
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
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text, count, &size);
  return size;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

CPaintDC::CPaintDC(CWnd* window) : window_(window->m_hWnd) { Attach(::BeginPaint(window_, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(window_, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) { Attach(::GetDC(window_)); }
CClientDC::~CClientDC() { ::ReleaseDC(window_, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) { Attach(::GetWindowDC(window_)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(window_, Detach()); }
