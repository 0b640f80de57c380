/*
 * Draws bitmap resources from where they lie in their module and steps through a list of ids on a
 * window timer. The setters and OnTimer change state and invalidate, while OnPaint does the
 * drawing from current_, so an id set before the window exists appears at its first paint.
 * SetFrames drops the old animation through StopAnimation before it starts a new one, and each
 * tick hands the next id to ShowBitmap. Picture keeps the result of each lookup for later paints.
 */
#include "picture/bmp256_ctrl.h"

#include <cstring>
#include <memory>
#include <new>

#include "picture/packed_dib.h"
#include "platform/framework/gdi.h"
#include "platform/framework/module_state.h"
#include "platform/resources.h"
#include "platform/ui/icons.h"

namespace statwin {

namespace {

// The picture's bits in place in the module, or nothing when the bitmap is
// missing or does not fit its resource.
std::optional<PackedDib> FindPicture(HMODULE from, UINT id) {
  HRSRC found = FindResourceA(from, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_BITMAP);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(from, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return ReadPackedDib(bytes, SizeofResource(from, found));
}

// Realising a palette matters where pixels are indexes into a system palette; on deeper displays
// the colours are drawn directly.
bool PaletteDisplay(HDC dc) {
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  return bits >= 5 && bits <= 8 && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
}

struct PaletteDeleter {
  void operator()(HPALETTE palette) const {
    if (palette != nullptr) DeleteObject(palette);
  }
};

}  // namespace

BEGIN_MESSAGE_MAP(CBmp256Ctrl, CStatic)
  ON_WM_PAINT()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CBmp256Ctrl::~CBmp256Ctrl() {
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void CBmp256Ctrl::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

int CBmp256Ctrl::SetFrames(int count, const UINT* ids) {
  if (count <= 0 || ids == nullptr) return 0;
  StopAnimation();
  if (count == 1) {
    ShowBitmap(ids[0]);
    return 1;
  }
  try {
    frames_.assign(ids, ids + count);
  } catch (const std::bad_alloc&) {
    // Without memory for the list, the last id is shown as a still picture and the result is 0.
    ShowBitmap(ids[count - 1]);
    return 0;
  }
  frame_index_ = 0;
  ShowBitmap(frames_[0]);
  timer_ = SetTimer(kAnimationTimer, kAnimationStepMs, nullptr);
  return 1;
}

void CBmp256Ctrl::ShowBitmap(UINT id) {
  current_ = id;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CBmp256Ctrl::StopAnimation() {
  if (timer_ != 0 && m_hWnd != nullptr) KillTimer(timer_);
  timer_ = 0;
  frames_.clear();
  frames_.shrink_to_fit();
  frame_index_ = 0;
}

// The name is compared and kept as a pointer, not as text, so equal text at another address loads
// the icon again.
int CBmp256Ctrl::SetIcon(LPCSTR name, int size) {
  if (name == icon_name_) return TRUE;
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = nullptr;
  icon_name_ = name;
  icon_size_ = size;
  if (name == nullptr) return TRUE;
  icon_ = LoadIconA(AfxGetResourceHandle(), name);
  return icon_ != nullptr;
}

void CBmp256Ctrl::SetRealizePalette(int on) {
  realize_palette_ = on;
  if (on != 0 && m_hWnd != nullptr) Invalidate(TRUE);
}

void CBmp256Ctrl::OnTimer(UINT id) {
  if (id != timer_ || timer_ == 0 || frames_.empty()) {
    CStatic::OnTimer(id);
    return;
  }
  // With three frames the index runs 0, 1, 2, 0. The icon flips on each tick, so a full blink
  // takes two steps, one second.
  frame_index_ = frame_index_ + 1 >= frames_.size() ? 0 : frame_index_ + 1;
  icon_visible_ = icon_visible_ ? 0 : 1;
  ShowBitmap(frames_[frame_index_]);
}

// The returned reference is good until the next call, which may clear or regrow read_. A failed
// lookup is kept as well and is not repeated on each paint.
const std::optional<PackedDib>& CBmp256Ctrl::Picture(UINT id) {
  // Bitmaps stay in place while their module is loaded: each is found and
  // checked once, until the control draws from another module.
  constexpr std::size_t kKeptPictures = 16;
  HMODULE from = module_ != nullptr ? module_ : AfxGetResourceHandle();
  if (from != read_from_ || read_.size() >= kKeptPictures) {
    read_.clear();
    read_from_ = from;
  }
  for (const auto& [kept_id, picture] : read_)
    if (kept_id == id) return picture;
  read_.emplace_back(id, FindPicture(from, id));
  return read_.back().second;
}

void CBmp256Ctrl::OnPaint() {
  CPaintDC dc(this);
  const auto& picture = Picture(current_);
  if (!picture) return;

  // The client area takes exactly the bitmap's size (the frame's size is
  // asked for only when the control has to change).
  RECT client{};
  GetClientRect(&client);
  if (client.right != picture->width || client.bottom != picture->height) {
    RECT window{};
    GetWindowRect(&window);
    // The frame is the window's size less the client's: a 104-wide window with a 100-wide client
    // has 4, so a 120-wide picture needs a 124-wide window.
    const int frame_width = (window.right - window.left) - (client.right - client.left);
    const int frame_height = (window.bottom - window.top) - (client.bottom - client.top);
    SetWindowPos(nullptr, 0, 0, picture->width + frame_width, picture->height + frame_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  std::unique_ptr<std::remove_pointer_t<HPALETTE>, PaletteDeleter> palette;
  HPALETTE previous = nullptr;
  if (realize_palette_ && picture->HasOwnPalette() && PaletteDisplay(dc.m_hDC)) {
    // LOGPALETTE already holds one entry, so 255 more make 256.
    std::vector<std::uint8_t> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD colour = picture->Colour(i);
      logical->palPalEntry[i] = PALETTEENTRY{colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0};
    }
    palette.reset(CreatePalette(logical));
    if (palette) {
      previous = SelectPalette(dc.m_hDC, palette.get(), FALSE);
      RealizePalette(dc.m_hDC);
    }
  }

  // The height is negative for top-down rows, but the call takes a positive row count.
  const int rows = std::abs(static_cast<int>(picture->Info()->bmiHeader.biHeight));
  SetDIBitsToDevice(dc.m_hDC, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                    static_cast<UINT>(rows), picture->bits, picture->Info(), DIB_RGB_COLORS);

  if (icon_name_ != nullptr && icon_visible_ && icon_ != nullptr) {
    RECT now{};
    GetClientRect(&now);
    DrawIcon(dc.m_hDC, now.right - icon_size_, 0, icon_);
  }
  // The old palette goes back before the unique_ptr deletes ours, because a palette must not be
  // deleted while selected into a DC.
  if (palette) SelectPalette(dc.m_hDC, previous, FALSE);
}

}  // namespace statwin
