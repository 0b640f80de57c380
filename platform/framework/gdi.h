// Device contexts and drawing objects: thin owners of the GDI handles. An
// object made by a Create call owns its handle and deletes it; FromHandle
// gives a temporary wrapper that never deletes anything and lives until the
// thread's next idle time.
#pragma once

#include "platform/framework/geometry.h"
#include "platform/framework/object.h"
#include "platform/ui/user.h"

class CDC;
class CWnd;

// Shared base of the drawing objects. Copying is disabled because two wrappers with one handle
// would both delete it.
class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)

 public:
  // Null while the wrapper is empty. Whatever is here at destruction gets deleted.
  HGDIOBJ m_hObject = nullptr;

  CGdiObject() = default;
  ~CGdiObject() override { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // Takes ownership of the handle and deletes the object held before; null is refused with FALSE.
  BOOL Attach(HGDIOBJ object);
  // Gives ownership to the caller and leaves the wrapper empty.
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // Returns the number of bytes written to the buffer, or zero on failure.
  int GetObject(int size, LPVOID buffer) const { return ::GetObjectA(m_hObject, size, buffer); }
  static CGdiObject* FromHandle(HGDIOBJ object);
  static void DeleteTempMap();
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor can't report failure; check GetSafeHandle for null afterwards.
  CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
  BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
  // Lets the wrapper be passed straight to platform calls; an empty one converts to null.
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
  BOOL CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT
  // The cast holds because the base call makes a CBrush for a brush handle, so pass no other kind
  // of object.
  static CBrush* FromHandle(HBRUSH brush) { return static_cast<CBrush*>(CGdiObject::FromHandle(brush)); }
};

class CFont : public CGdiObject {
 public:
  // The platform picks the nearest available font, so success doesn't mean that the requested face
  // was found.
  BOOL CreateFontIndirect(const LOGFONTA* font) { return Attach(::CreateFontIndirectA(font)); }
  // Height in tenths of a point at the screen's 96 dots per inch.
  BOOL CreatePointFont(int tenths_of_point, LPCSTR face, CDC* dc = nullptr);
  // Describes the font as it was requested, which may differ from the face actually drawn.
  int GetLogFont(LOGFONTA* font) const { return GetObject(sizeof(LOGFONTA), font); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
  static CFont* FromHandle(HFONT font) { return static_cast<CFont*>(CGdiObject::FromHandle(font)); }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  // With null bits the bitmap's contents start undefined. Rows of bits are padded to 16-bit
  // boundaries.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bits_per_pixel, bits));
  }
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
  static CBitmap* FromHandle(HBITMAP bitmap) { return static_cast<CBitmap*>(CGdiObject::FromHandle(bitmap)); }
};

class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const LOGPALETTE* palette) { return Attach(::CreatePalette(palette)); }
  operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }  // NOLINT
};

// Wraps a DC and forwards the drawing calls to it. The destructor deletes the DC, so classes whose
// DC must be released in another way detach it first.
class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)

 public:
  HDC m_hDC = nullptr;

  CDC() = default;
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  operator HDC() const { return m_hDC; }  // NOLINT
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  // A null dc gives a memory DC that matches the screen. It starts with a one-by-one bitmap, so
  // select a real one before drawing.
  BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
  BOOL DeleteDC();
  static CDC* FromHandle(HDC dc);
  static void DeleteTempMap();

  // Returns the object that was selected before, or nullptr on failure. Select it back before
  // deleting the new one, since the platform won't properly delete an object still in use by a DC.
  CGdiObject* SelectObject(CGdiObject* object);
  // The inner cast picks the CGdiObject overload; without it this would call itself. The outer
  // cast holds because the platform returns the previous object of the same kind.
  CPen* SelectObject(CPen* pen) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(pen))); }
  CBrush* SelectObject(CBrush* brush) { return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(brush))); }
  CFont* SelectObject(CFont* font) { return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(font))); }
  CBitmap* SelectObject(CBitmap* bitmap) {
    return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(bitmap)));
  }
  CGdiObject* SelectStockObject(int index);
  CPalette* SelectPalette(CPalette* palette, BOOL background);
  // Maps the palette chosen by SelectPalette to the system's and returns how many entries changed.
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  // Takes the number from SaveDC, or a negative count back from the present state: -1 restores the
  // latest save. Later saves are dropped too.
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  // Returns the previous colour, so that a caller can restore it.
  COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
  COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  CPoint SetViewportOrg(int x, int y);
  // Clipping can only shrink this way; wrap the call in SaveDC and RestoreDC to get the old region
  // back.
  int IntersectClipRect(const RECT* rect) {
    return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
  }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

  BOOL GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
  CSize GetTextExtent(LPCSTR text, int count) const;
  // The count is in bytes, so the text needs no terminator.
  BOOL TextOut(int x, int y, LPCSTR text, int count) { return ::TextOutA(m_hDC, x, y, text, count); }
  // A count of -1 takes the text up to its terminator. With DT_CALCRECT nothing is drawn and rect
  // receives the needed size.
  int DrawText(LPCSTR text, int count, LPRECT rect, UINT format) {
    return ::DrawTextA(m_hDC, text, count, rect, format);
  }

  void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? HBRUSH(*brush) : nullptr); }
  void FillSolidRect(const RECT* rect, COLORREF colour);
  // Draws a border one logical unit wide with the brush, not with the selected pen.
  void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? HBRUSH(*brush) : nullptr); }
  // Outlines with the selected pen and fills with the selected brush, unlike FillRect, which takes
  // its brush as an argument.
  BOOL Rectangle(const RECT* rect) { return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  CPoint MoveTo(int x, int y);
  // The end point itself isn't drawn, but it becomes the current position for the next line.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  // Drawn by XOR, so a second call with the same rectangle erases it.
  void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
  // The source may be null for raster operations that use none, such as PATCOPY.
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, source_x, source_y, rop);
  }
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y, int source_width,
                  int source_height, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, source_x, source_y,
                        source_width, source_height, rop);
  }
  // Gives CLR_INVALID for a point outside the clipping region.
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
};

// The DC of a WM_PAINT: BeginPaint at construction, EndPaint at destruction.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  // Filled by BeginPaint; EndPaint needs the same structure back, so keep it unchanged. Its
  // rcPaint is the area to redraw.
  PAINTSTRUCT m_ps{};

 private:
  // Kept because the release call needs the window as well as the DC.
  HWND window_;
};

// GetDC at construction, ReleaseDC at destruction.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  HWND window_;
};

// Covers the whole window with its caption and borders, with the origin at the window's corner and
// not at the client area's.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* window);
  ~CWindowDC() override;

 private:
  HWND window_;
};
