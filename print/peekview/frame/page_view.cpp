/*
 * Draws the current page from the bands of the render thread and turns mouse input into zooming or
 * watermark dragging. The zoom methods work out the scroll extents, store the zoom in the
 * application object and request a render; OnDraw later finds render_done signalled, takes over
 * the band table and paints it. Until the first render is done, a start picture stands in for the
 * page. Drawing also records page_rect_, printable_rect_ and page_origin, which the mouse code and
 * the blinking frame read, so those reflect the last paint. Rectangles are kept in scrolled
 * coordinates and converted to client coordinates where needed.
 */
#include "frame/page_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/preview_app.h"
#include "frame/main_frame.h"
#include "frame/resource_bitmap.h"
#include "layout/page_drawing.h"
#include "layout/zoom_rules.h"
#include "platform/clock.h"
#include "platform/framework/module_state.h"
#include "platform/sync.h"
#include "platform/ui/icons.h"
#include "platform/ui/screen.h"

namespace peekview {

IMPLEMENT_DYNCREATE(CPageView, CScrollView)

BEGIN_MESSAGE_MAP(CPageView, CScrollView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_SETCURSOR()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

constexpr UINT kStartPicture = 167;
constexpr UINT kZoomCursor = 143;
constexpr UINT kNoDropCursor = 166;
constexpr UINT_PTR kBlinkTimer = 1;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A band's bitmap as the host left it, checked against the block's size.
struct BandPicture {
  // Both pointers point into the band's own buffer, so a BandPicture must not outlive the band it
  // was read from.
  const BITMAPINFO* info = nullptr;
  const void* bits = nullptr;
  int width = 0;
  int height = 0;  // as stored: negative for top-down rows
  int bits_per_pixel = 0;
};

// Accepts 24 and 32 bit pictures whose rows lie within the block. On false the band is skipped,
// and the output is left untouched.
bool ReadBandPicture(const PREVIEWBAND& band, BandPicture* picture) {
  if (band.buffer == nullptr || band.size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER header;
  // Copied out first, so the fields can be read whatever the alignment of the host's buffer.
  std::memcpy(&header, band.buffer, sizeof header);
  if (header.biSize < sizeof header || header.biWidth <= 0 || header.biHeight == 0 ||
      (header.biBitCount != 24 && header.biBitCount != 32)) {
    return false;
  }
  // At 32 bits the pixels start 12 bytes after the header: a 40-byte header gives offset 52,
  // against 40 for a 24-bit picture.
  const std::uint64_t offset = std::uint64_t{header.biSize} + (header.biBitCount == 32 ? 12 : 0);
  // Rows are padded to four bytes: 101 pixels at 24 bits are 303 bytes, and (303 + 3) with the low
  // two bits cleared is 304. In 64 bits the size check below cannot wrap, even with the largest
  // width and height the header can hold.
  const std::uint64_t stride = (std::uint64_t(header.biWidth) * header.biBitCount / 8 + 3) & ~std::uint64_t{3};
  const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(header.biHeight));
  // The host writes the header: rows it claims beyond the block are not read.
  if (offset + stride * rows > band.size) return false;
  picture->info = reinterpret_cast<const BITMAPINFO*>(band.buffer);
  picture->bits = band.buffer + offset;
  picture->width = header.biWidth;
  picture->height = header.biHeight;
  picture->bits_per_pixel = header.biBitCount;
  return true;
}

HCURSOR ResourceCursor(UINT id) { return LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(static_cast<WORD>(id))); }

}  // namespace

CPageView::~CPageView() = default;

int CPageView::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 makes the window creation fail.
  if (CScrollView::OnCreate(cs) == -1) return -1;
  // LOGPALETTE declares a single entry, so the 255 that follow it in memory make up the 256
  // announced in palNumEntries.
  struct {
    LOGPALETTE head;
    PALETTEENTRY more[255];
  } grey{};
  grey.head.palVersion = 0x300;
  grey.head.palNumEntries = 256;
  PALETTEENTRY* entries = grey.head.palPalEntry;
  for (int i = 0; i < 256; ++i) {
    const BYTE level = static_cast<BYTE>(i);
    entries[i] = PALETTEENTRY{level, level, level, 0};
  }
  grey_palette_.CreatePalette(&grey.head);
  blink_dash_pen_.CreatePen(PS_DASH, 1, RGB(136, 136, 136));
  blink_dash_dot_pen_.CreatePen(PS_DASHDOT, 1, RGB(136, 136, 136));
  label_pen_.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  LOGFONTA face{};
  DefaultFaceName(face.lfFaceName, &face.lfCharSet);
  face.lfWeight = 700;
  face.lfHeight = 14;  // half the strip's thickness
  label_font_.CreateFontIndirect(&face);
  // Angles are in tenths of a degree: 900 turns the text by 90 degrees, so it reads upwards beside
  // the page.
  face.lfEscapement = face.lfOrientation = 900;
  turned_label_font_.CreateFontIndirect(&face);
  return 0;
}

void CPageView::OnInitialUpdate() {
  CScrollView::OnInitialUpdate();
  // CScrollView needs its mapping mode and sizes before the first paint. A total of 0 by 0 shows
  // no scroll bars.
  SetScrollSizes(MM_TEXT, CSize(0, 0), CSize(200, 200), CSize(20, 20));
}

void CPageView::SetTotal(int x, int y, POINT position) {
  SetScrollSizes(MM_TEXT, CSize(x, y), CSize(200, 200), CSize(20, 20));
  ScrollToPosition(position);
}

// Each axis scrolls just while the window is smaller than the extent: with an extent of 800, a
// client width of 600 gives a range of 800 and a width of 1000 gives 0.
void CPageView::OnSize(UINT type, int cx, int cy) {
  SetScrollSizes(MM_TEXT, CSize(cx < extent_x_ ? extent_x_ : 0, cy < extent_y_ ? extent_y_ : 0), CSize(200, 200),
                 CSize(20, 20));
  CScrollView::OnSize(type, cx, cy);
}

// Scales each edge by the zoom in percent, measured from the page origin or from zero. At 150
// percent, 200 becomes 300 from zero, but 20 + 180 * 150 / 100 = 290 from an origin of 20. The
// product is taken in 64 bits so large coordinates do not overflow.
RECT CPageView::ZoomScale(const RECT& rect, bool about_origin) const {
  const int zoom = PreviewApp().zoom;
  auto scale = [zoom](LONG v, LONG origin) {
    return static_cast<LONG>(origin + (std::int64_t{v} - origin) * zoom / 100);
  };
  const POINT o = about_origin ? PreviewApp().page_origin : POINT{};
  return RECT{scale(rect.left, o.x), scale(rect.top, o.y), scale(rect.right, o.x), scale(rect.bottom, o.y)};
}

// Subtracts the scroll position; FromClient is the inverse. Needed wherever a stored rectangle
// meets a mouse point or a client DC.
RECT CPageView::ToClient(const RECT& rect) const {
  const CPoint at = GetScrollPosition();
  return RECT{rect.left - at.x, rect.top - at.y, rect.right - at.x, rect.bottom - at.y};
}

RECT CPageView::FromClient(const RECT& rect) const {
  const CPoint at = GetScrollPosition();
  return RECT{rect.left + at.x, rect.top + at.y, rect.right + at.x, rect.bottom + at.y};
}

// Chooses the zoom at which the whole paper fits the window. If the page cannot be read or has no
// paper size, zoom and extents stay as they were.
void CPageView::FitZoom() {
  CPreviewApp& app = PreviewApp();
  const int old_zoom = app.zoom;
  PREVIEWPAGEINFO record{};
  if (app.GetPageInfo(app.current_page, &record) == 0) return;
  const int resolution = app.Resolution();
  const int pw = DotsTo72(static_cast<int>(record.paper_width), resolution);
  const int ph = DotsTo72(static_cast<int>(record.paper_height), resolution);
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  const auto zoom = FitZoomPercent(pw, ph, w, h);
  if (!zoom) return;  // no paper: the zoom stays
  extent_x_ = w;
  extent_y_ = h;
  // The paper side at the new zoom plus the margin: 595 at 50 percent gives 297 + kViewMargin. An
  // axis gets a scroll range when this exceeds the window, otherwise 0, and its extent is the
  // larger of the two.
  const int need_x = static_cast<int>(std::int64_t{pw} * *zoom / 100 + kViewMargin);
  const int need_y = static_cast<int>(std::int64_t{ph} * *zoom / 100 + kViewMargin);
  if (w < need_x) extent_x_ = need_x;
  if (h < need_y) extent_y_ = need_y;
  SetTotal(w < need_x ? need_x : 0, h < need_y ? need_y : 0, POINT{});
  // The extents are already renewed at this point, so an unchanged zoom needs no new render. After
  // a mouse zoom the render is requested even at an equal percentage.
  if (*zoom == old_zoom && mouse_zoomed_ == 0) return;
  app.zoom = *zoom;
  mouse_zoomed_ = 0;
  app.RequestRender();
}

// Sets the zoom, scrolls to the top left and requests a render, even if the percentage is
// unchanged; the frame relies on that to show another page at the same zoom. If the page is not
// found, the extents shrink to the margin alone.
void CPageView::SetZoom(int percent) {
  CPreviewApp& app = PreviewApp();
  const int old_zoom = app.zoom;
  mouse_zoomed_ = 0;
  int width = 0, height = 0;
  if (const CPreviewPage* page = app.pages.FindPage(app.current_page)) {
    const int resolution = app.Resolution();
    width = PaperSideAtZoom(DotsTo72(static_cast<int>(page->Record().paper_width), resolution), old_zoom, percent);
    height = PaperSideAtZoom(DotsTo72(static_cast<int>(page->Record().paper_height), resolution), old_zoom, percent);
  }
  extent_x_ = width + kViewMargin;
  extent_y_ = height + kViewMargin;
  SetTotal(extent_x_, extent_y_, POINT{});
  app.zoom = percent;
  Sleep(500);
  app.RequestRender();
}

void CPageView::OnDraw(CDC* dc) {
  CPreviewApp& app = PreviewApp();
  CRect client;
  GetClientRect(&client);
  // Covers the window plus the whole extent, so the background is filled at any scroll position.
  const RECT background{0, 0, client.right + extent_x_, client.bottom + extent_y_};
  dc->FillSolidRect(&background, GetSysColor(COLOR_BTNFACE));
  // A timeout of zero polls the event, so painting does not wait for the render thread.
  const bool done = app.render_done != nullptr && WaitForSingleObject(app.render_done, 0) == WAIT_OBJECT_0;
  if (done) {
    // Happens once: the first finished render enables the view buttons and ends the start picture
    // for good.
    if (app.first_render_pending == 1 && app.frame != nullptr) app.frame->EnableViewButtons();
    app.first_render_pending = 0;
  }
  if (app.first_render_pending == 1) {
    DrawStartPicture(dc, client);
    return;
  }
  if (done) {
    // The new table is taken over just when a render has finished. At other times the paint
    // repeats the bands already shown, for example when the window is uncovered during a render.
    if (!app.TakeOverBandTable()) return;
  }
  BandTable* table = app.ShownBandTable();
  if (table == nullptr) return;
  // The band count and the table are separate values, so the smaller one bounds the loop.
  const int count = std::min<int>(app.band_count, static_cast<int>(table->Size()));
  for (int i = 0; i < count; ++i) DrawBand(dc, table->Entry(static_cast<std::size_t>(i)), client);
  const CPoint scroll = GetScrollPosition();
  // Follows the bands so the watermark lies on top of them, and after DrawBand has set the page
  // origin. Note that the vertical scroll position is passed first.
  app.DrawWatermark(dc, scroll.y, scroll.x);
  BuildWatermarkTargets();
}

void CPageView::DrawBand(CDC* dc, const PREVIEWBAND& band, const CRect& client) {
  CPreviewApp& app = PreviewApp();
  BandPicture picture;
  if (!ReadBandPicture(band, &picture)) return;
  const CPreviewPage* page = app.pages.FindPage(app.current_page);
  if (page == nullptr) return;
  const PREVIEWJOBINFO job = app.pages.JobInfo();
  const int resolution = app.Resolution();
  for (DWORD id = 0; id < band.area_count; ++id) {
    const RECT paper72{0, 0, DotsTo72(static_cast<int>(page->Record().paper_width), resolution),
                       DotsTo72(static_cast<int>(page->Record().paper_height), resolution)};
    // Scaled from zero at first, because PageOrigin needs the paper's size before it can tell
    // where the page goes. The result is then added to give page_rect_.
    const RECT paper = ZoomScale(paper72, false);
    const POINT origin =
        PageOrigin(client.Width(), client.Height(), Width(paper), Height(paper), mouse_zoomed_ != 0, centring_);
    app.page_origin = origin;
    page_rect_ = RECT{paper.left + origin.x, paper.top + origin.y, paper.right + origin.x, paper.bottom + origin.y};
    printable_rect_ = ZoomScale(page->PageFrame(), false);
    DrawPageLabels(dc, job, page_rect_, page->PageNumber());
    CBrush white(RGB(255, 255, 255));
    // The selected pen draws the page border and the brush fills the sheet. The old brush goes
    // back before `white` is destroyed, since a GDI object must not be deleted while it is
    // selected.
    CBrush* old_brush = dc->SelectObject(&white);
    dc->Rectangle(&page_rect_);
    dc->SelectObject(old_brush);

    // The grey palette is for displays of at most 8 bits per pixel and jobs with a nonzero
    // colour_mode. Otherwise the stretch mode is set so that shrinking drops pixels instead of
    // combining them with AND or OR.
    const bool grey = dc->GetDeviceCaps(BITSPIXEL) <= 8 && job.colour_mode != 0 &&
                      grey_palette_.GetSafeHandle() != nullptr;
    CPalette* old_palette = nullptr;
    if (grey) {
      old_palette = dc->SelectPalette(&grey_palette_, FALSE);
      dc->RealizePalette();
    } else {
      SetStretchBltMode(*dc, COLORONCOLOR);
    }
    const int saved = dc->SaveDC();
    // One pixel inside the page on each side, so the picture cannot paint over the border just
    // drawn.
    const RECT clip{page_rect_.left + 1, page_rect_.top + 1, page_rect_.right - 1, page_rect_.bottom - 1};
    dc->IntersectClipRect(&clip);
    const RECT& p = printable_rect_;
    if (picture.bits_per_pixel == 32) {
      // The negative height flips the picture: with top 10, bottom 110 and origin 0, drawing
      // starts at row 109 and runs 100 rows upwards.
      StretchDIBits(*dc, p.left + origin.x, origin.y + p.bottom - 1, Width(p), p.top - p.bottom, 0, 0, picture.width,
                    std::abs(picture.height), picture.bits, picture.info, DIB_RGB_COLORS, SRCCOPY);
    } else {
      // A 24-bit picture is stretched in vertical strips, each with its own source and destination
      // columns, and keeps its row order.
      for (const Strip& strip : StretchStrips(p.left + origin.x, Width(p), picture.width)) {
        StretchDIBits(*dc, strip.dest_x, origin.y + p.top, strip.dest_width, std::abs(Height(p)), strip.source_x, 0,
                      strip.source_width, std::abs(picture.height), picture.bits, picture.info, DIB_RGB_COLORS,
                      SRCCOPY);
      }
    }
    dc->RestoreDC(saved);
    if (grey && dc->GetDeviceCaps(BITSPIXEL) == 8 && old_palette != nullptr) dc->SelectPalette(old_palette, FALSE);
  }
  // Up to here the rectangle lacks the origin, which the stretch calls add themselves. Now it is
  // moved to its place and cut to the page: a left edge of -5 with the page at 40 gives max(35,
  // 40) = 40.
  printable_rect_ = RECT{std::max(printable_rect_.left + app.page_origin.x, page_rect_.left),
                         std::max(printable_rect_.top + app.page_origin.y, page_rect_.top),
                         std::min(printable_rect_.right + app.page_origin.x, page_rect_.right),
                         std::min(printable_rect_.bottom + app.page_origin.y, page_rect_.bottom)};
}

void CPageView::DrawStartPicture(CDC* dc, const CRect& client) {
  auto picture = FindBitmapResource(kStartPicture);
  if (!picture) return;
  const int x = (client.Width() - picture->width) / 2;
  const int y = (client.Height() - picture->height) / 2;
  SetDIBitsToDevice(*dc, x, y, static_cast<DWORD>(picture->width), static_cast<DWORD>(picture->height), 0, 0, 0,
                    static_cast<UINT>(picture->height), picture->bits, picture->info, DIB_RGB_COLORS);
  CString text;
  text.LoadString(IDS_START_PICTURE);
  const int length = text.GetLength();
  if (length == 0) return;
  LOGFONTA face{};
  DefaultFaceName(face.lfFaceName, &face.lfCharSet);
  face.lfWeight = 500;
  face.lfHeight = 0;
  // Character width chosen so the text spans about a quarter of the picture: 400 pixels and 20
  // characters give 400 / 80 = 5. The return for an empty text above also prevents a division by
  // zero.
  face.lfWidth = picture->width / (4 * length);
  face.lfPitchAndFamily = 1;  // fixed pitch
  CFont font;
  font.CreateFontIndirect(&face);
  CFont* old_font = dc->SelectObject(&font);
  const CSize extent = dc->GetTextExtent(text, length);
  dc->SetBkMode(TRANSPARENT);
  // The full text width is subtracted, so the text ends at the middle of the window.
  dc->TextOut(client.Width() / 2 - extent.cx, (client.Height() - extent.cy) / 2, text, length);
  dc->SelectObject(old_font);
}

// Draws two labels on opposite edges of the page, each in the middle of a line whose ends turn
// towards the page like a bracket. ComputePageLabels decides the strips, the texts and whether
// they lie at the sides or above and below.
void CPageView::DrawPageLabels(CDC* dc, const PREVIEWJOBINFO& job, const RECT& page_rect, int page) {
  CPreviewApp& app = PreviewApp();
  PREVIEWPAGEINFO record{};
  app.GetPageInfo(page, &record);
  const PageLabels labels = ComputePageLabels(page_rect, record.flags, job.mirrored != 0,
                                              static_cast<int>(job.continuation_mode), page, app.PagesReceived());
  CString text_a, text_b;
  text_a.LoadString(labels.text_a);
  text_b.LoadString(labels.text_b);
  CFont* old_font = dc->SelectObject(labels.at_sides ? &turned_label_font_ : &label_font_);
  // Longer by character count. Both strips leave the gap of this one label, so their lines break
  // at matching places.
  const CString& longer = text_a.GetLength() > text_b.GetLength() ? text_a : text_b;
  // The lines stop a space's width short of the longer label on either side:
  // measured to the letters alone, they would touch its first and last letters.
  const CSize letters = dc->GetTextExtent(longer, longer.GetLength());
  // With 80 pixels of letters and a space of 4 the gap is 88, so each line stops 44 pixels from
  // the centre.
  const CSize extent(letters.cx + 2 * dc->GetTextExtent(" ", 1).cx, letters.cy);
  TEXTMETRICA metrics{};
  dc->GetTextMetrics(&metrics);
  const int text_height = metrics.tmHeight;
  dc->SetBkMode(TRANSPARENT);
  CPen* old_pen = dc->SelectObject(&label_pen_);
  const struct {
    const RECT& strip;
    const CString& text;
    bool before_page;  // above or left of the page
  } strips[] = {{labels.strip_a, text_a, true}, {labels.strip_b, text_b, false}};
  for (const auto& s : strips) {
    const RECT& r = s.strip;
    const CSize own = dc->GetTextExtent(s.text, s.text.GetLength());
    const int saved = dc->SaveDC();
    // Clips the text to its strip. The state is restored before the lines are drawn, so they are
    // not clipped.
    dc->IntersectClipRect(&r);
    if (labels.at_sides) {
      const int centre_x = (r.left + r.right) / 2, centre_y = (r.top + r.bottom) / 2;
      // Turned text starts at its lower end and runs upwards, so a label 60 pixels long begins 30
      // below the centre.
      dc->TextOut(centre_x - text_height / 2, centre_y + own.cx / 2, s.text, s.text.GetLength());
      dc->RestoreDC(saved);
      // The strip's side nearest the page, where the two end strokes stop.
      const int edge = s.before_page ? r.right : r.left;
      dc->MoveTo(centre_x, r.top);
      dc->LineTo(centre_x, centre_y - extent.cx / 2);
      dc->MoveTo(centre_x, centre_y + extent.cx / 2);
      dc->LineTo(centre_x, r.bottom);
      dc->MoveTo(centre_x, r.top);
      dc->LineTo(edge, r.top);
      // The bottom edge lies just outside the rectangle, so the last row inside it is one less.
      dc->MoveTo(centre_x, r.bottom - 1);
      dc->LineTo(edge, r.bottom - 1);
    } else {
      const int centre_x = (r.left + r.right) / 2, centre_y = (r.top + r.bottom) / 2;
      dc->TextOut(centre_x - own.cx / 2, centre_y - text_height / 2, s.text, s.text.GetLength());
      dc->RestoreDC(saved);
      const int edge = s.before_page ? r.bottom : r.top;
      dc->MoveTo(r.left, centre_y);
      dc->LineTo(centre_x - extent.cx / 2, centre_y);
      dc->MoveTo(centre_x + extent.cx / 2, centre_y);
      dc->LineTo(r.right, centre_y);
      dc->MoveTo(r.left, centre_y);
      dc->LineTo(r.left, edge);
      dc->MoveTo(r.right - 1, centre_y);
      dc->LineTo(r.right - 1, edge);
    }
  }
  dc->SelectObject(old_pen);
  dc->SelectObject(old_font);
}

void CPageView::MouseZoomAt(CPoint point, bool zoom_in) {
  CPreviewApp& app = PreviewApp();
  const CPoint scroll = GetScrollPosition();
  const POINT origin = app.page_origin;
  // From the window to the page: add the scroll position and take off the page origin. A click at
  // 100 with scroll 50 and origin 20 is at 130 on the page.
  const POINT on_page{point.x + scroll.x - origin.x, point.y + scroll.y - origin.y};
  CRect client;
  GetClientRect(&client);
  const auto zoomed = MouseZoom(app.zoom, zoom_in, on_page, Width(page_rect_), Height(page_rect_), client.Width(),
                                client.Height());
  // No result means there is no zoom step to take, and nothing has been changed yet.
  if (!zoomed) return;
  extent_x_ = zoomed->extent_x;
  extent_y_ = zoomed->extent_y;
  centring_ = zoomed->centring;
  app.zoom = zoomed->zoom;
  SetTotal(extent_x_ + 31, extent_y_ + 31, zoomed->scroll);
  // Makes the next DrawBand place the page by centring_ and makes FitZoom render even at an equal
  // zoom. SetZoom and FitZoom clear it.
  mouse_zoomed_ = 1;
  app.RequestRender();
}

void CPageView::OnLButtonDown(UINT flags, CPoint point) {
  // In zoom mode the click is used up here: left zooms in, right zooms out, and neither reaches
  // the drag code or the base class.
  if (mouse_mode_ == 1) {
    MouseZoomAt(point, true);
    return;
  }
  StartWatermarkDrag(point);
  CScrollView::OnLButtonDown(flags, point);
}

void CPageView::OnRButtonDown(UINT flags, CPoint point) {
  if (mouse_mode_ == 1) {
    MouseZoomAt(point, false);
    return;
  }
  CScrollView::OnRButtonDown(flags, point);
}

void CPageView::OnMouseMove(UINT flags, CPoint point) {
  CPreviewApp& app = PreviewApp();
  if (mouse_mode_ == 1) {
    CRect client;
    GetClientRect(&client);
    // page_rect_ is in scrolled coordinates while the mouse point is in client coordinates. The
    // test then takes the part of the page that lies within the window.
    const RECT visible_page = ToClient(page_rect_);
    const bool over = point.x >= std::max(visible_page.left, client.left) &&
                      point.x < std::min(visible_page.right, client.right) &&
                      point.y >= std::max(visible_page.top, client.top) &&
                      point.y < std::min(visible_page.bottom, client.bottom);
    if (over) {
      app.cursor_override = ResourceCursor(kZoomCursor);
      cursor_state_ = 3;
    } else {
      app.cursor_override = nullptr;
      cursor_state_ = 0;
    }
  } else if ((flags & MK_LBUTTON) != 0 && drag_active_ != 0) {
    MoveWatermarkDrag(point);
  } else if (flags != MK_LBUTTON) {
    WatermarkHover(point);
  }
  CScrollView::OnMouseMove(flags, point);
}

// Without an override the base class chooses the cursor. Otherwise cursor_state_ selects it, and
// states outside 1 to 4 keep the override handle as it is. Returning TRUE stops further processing
// that would replace the cursor.
BOOL CPageView::OnSetCursor(CWnd* window, UINT hit_test, UINT message) {
  CPreviewApp& app = PreviewApp();
  if (app.cursor_override == nullptr) return CScrollView::OnSetCursor(window, hit_test, message);
  HCURSOR cursor = nullptr;
  switch (cursor_state_) {
    case 1: cursor = LoadCursorA(nullptr, IDC_CROSS); break;
    case 2: cursor = LoadCursorA(nullptr, IDC_SIZEALL); break;
    case 3: cursor = ResourceCursor(kZoomCursor); break;
    case 4: cursor = ResourceCursor(kNoDropCursor); break;
    default: cursor = app.cursor_override; break;
  }
  app.cursor_override = cursor;
  SetCursor(cursor);
  return TRUE;
}

void CPageView::StartPrintableFrame() {
  blink_timer_ = SetTimer(kBlinkTimer, 500);
  printable_area_shown_ = 1;
}

void CPageView::StopPrintableFrame() {
  KillTimer(kBlinkTimer);
  blink_timer_ = 0;
  printable_area_shown_ = 0;
  // OnTimer paints straight onto the window, so a repaint is needed to remove the last frame.
  Invalidate(TRUE);
}

void CPageView::OnTimer(UINT id) {
  if (id != kBlinkTimer) {
    CScrollView::OnTimer(id);
    return;
  }
  // Phase 0 draws with the dashed pen and phase 1 with the dash-dot pen. A fresh DC has an opaque
  // background, so the gaps of one pattern cover the strokes of the other and the frame seems to
  // move.
  const int phase_before = blink_phase_;
  blink_phase_ = blink_phase_ == 0 ? 1 : 0;
  CClientDC dc(this);
  CPen* old_pen = dc.SelectObject(phase_before != 0 ? &blink_dash_dot_pen_ : &blink_dash_pen_);
  // A client DC knows nothing of scrolling, so the rectangle from the last paint is converted
  // first.
  const RECT r = ToClient(printable_rect_);
  // The top and left lines lie one pixel outside the rectangle, and the right and bottom lines
  // fall on its exclusive edges, so the frame encloses the printable area without covering it.
  dc.MoveTo(r.left - 1, r.top - 1);
  dc.LineTo(r.right, r.top - 1);
  dc.LineTo(r.right, r.bottom);
  dc.LineTo(r.left - 1, r.bottom);
  dc.LineTo(r.left - 1, r.top - 1);
  dc.SelectObject(old_pen);
}

}  // namespace peekview
