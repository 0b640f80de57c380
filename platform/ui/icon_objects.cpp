// Icon and cursor objects: loading from resources, stock pictures, drawing
// and the current cursor.
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

// Decodes icon and cursor pictures from module resources or draws built-in ones, keeps them under
// handles in one locked table, and paints them. Loads go through load_image: shared handles are
// looked up first, then a null module leads to the stock pictures and any other to the decoded
// cache or load_group_image, and add_locked makes the handle. Decoding runs without the lock, so
// the shared map is checked again before a handle is added. Drawing and copying work on a copy of
// the image taken by GetIconImage. ForgetModuleIcons clears what is cached under a module's handle
// value.
constexpr int kLargestSide = 256;

// The module is null for stock pictures and for handles made from an image, raw bits or a copy.
struct IconRecord {
  IconImage image;
  bool shared = false;  // from LoadIcon, LoadCursor or LR_SHARED: never destroyed by the caller
  HMODULE module = nullptr;
};

// Shared icons by module, type, name and size.
using SharedKey = std::tuple<std::uintptr_t, bool, std::uintptr_t, std::string, int, int>;

// Each handle value in shared names a record in icons: destroy leaves shared records in place, and
// ForgetModuleIcons removes both sides together.
struct IconTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, IconRecord> icons;
  std::map<SharedKey, std::uintptr_t> shared;
  // Images decoded from a module's resources, by the same key, for loads
  // that make a handle of their own: a module's resources do not change while
  // it is loaded, and the entries go with it.
  std::map<SharedKey, IconImage> decoded;
  // Raised by 4 before use, so the first handle is 0x1C004.
  std::uintptr_t next = 0x1C000;
  // One current cursor for all threads; it goes back to null when its record is removed.
  HCURSOR cursor = nullptr;
};

IconTable& icon_table() {
  static auto* value = new IconTable();  // never freed: handles may be used while the process ends
  return *value;
}

// The caller must hold the table's lock. The mutex is not recursive, so locking it here would hang
// the callers that already do.
HICON add_locked(IconImage image, bool shared, HMODULE module) {
  IconTable& icons = icon_table();
  icons.next += 4;
  icons.icons[icons.next] = IconRecord{std::move(image), shared, module};
  return reinterpret_cast<HICON>(icons.next);
}

// stretched divides by the image's sides, and DrawIconEx indexes both arrays without checks, so an
// image handed in from outside has to pass here first. Each array must hold exactly width x height
// entries: 1024 for 32 x 32.
bool image_is_sound(const IconImage& image) {
  std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  return image.width >= 1 && image.width <= kLargestSide && image.height >= 1 && image.height <= kLargestSide &&
         image.colour.size() == pixels && image.mask.size() == pixels;
}

// Nearest-neighbour stretch to width x height.
IconImage stretched(const IconImage& from, int width, int height) {
  // Sides are assumed to be at least 1, as the code below divides by them. An equal size skips the
  // resampling.
  if (width == from.width && height == from.height) return from;
  IconImage to = from;
  to.width = width;
  to.height = height;
  to.colour.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  to.mask.assign(to.colour.size(), 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer division rounds down, so the source stays inside the image. From 32 to 16 wide,
      // target x 5 reads source x 10; from 16 to 32, it reads x 2.
      std::size_t source = static_cast<std::size_t>(y * from.height / height) * static_cast<std::size_t>(from.width) +
                           static_cast<std::size_t>(x * from.width / width);
      std::size_t target = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      to.colour[target] = from.colour[source];
      to.mask[target] = from.mask[source];
    }
  // The hotspot moves with the picture: 16 in a 32-wide cursor becomes 24 at a width of 48.
  to.hotspot.x = from.hotspot.x * width / from.width;
  to.hotspot.y = from.hotspot.y * height / from.height;
  return to;
}

// ---- Stock pictures ----

enum class Shape { square, disc, triangle, arrow, cross, bar };

// Pixels start out as colour 0 with mask 1, which shows the screen, and those inside the shape get
// the colour and mask 0. At size 32 the middle is 16: the square covers 2 to 29, the disc has
// radius 14, and the triangle widens by one pixel a side every two rows, from one pixel at row 2.
IconImage stock_picture(Shape shape, COLORREF colour, int size, POINT hotspot, bool is_icon) {
  IconImage image;
  image.width = image.height = size;
  image.is_icon = is_icon;
  image.hotspot = hotspot;
  image.colour.assign(static_cast<std::size_t>(size * size), 0);
  image.mask.assign(image.colour.size(), 1);
  int middle = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      bool inside = false;
      switch (shape) {
        case Shape::square: inside = x >= 2 && x < size - 2 && y >= 2 && y < size - 2; break;
        case Shape::disc: inside = (x - middle) * (x - middle) + (y - middle) * (y - middle) <= (middle - 2) * (middle - 2); break;
        case Shape::triangle: inside = y >= 2 && y < size - 2 && std::abs(x - middle) <= (y - 2) / 2; break;
        // The left edge is straight and the right one follows the diagonal x <= y until x + y / 3
        // < 12 cuts it back: row 9 fills x 0 to 8, row 18 just 0 to 5. The tip is at 0, 0, which
        // is also the hotspot the stock arrow gets.
        case Shape::arrow: inside = x < 12 && y < 19 && x <= y && x + y / 3 < 12; break;
        case Shape::cross: inside = (x == middle || y == middle) && std::abs(x - middle) < 10 && std::abs(y - middle) < 10; break;
        // At size 32 this is a stem at x 16 from row 7 to 25, with caps five pixels wide at rows 6
        // and 25.
        case Shape::bar: inside = (x == middle && y > 6 && y < size - 6) || (std::abs(x - middle) < 3 && (y == 6 || y == size - 7)); break;
      }
      if (!inside) continue;
      std::size_t at = static_cast<std::size_t>(y * size + x);
      image.colour[at] = colour;
      image.mask[at] = 0;
    }
  return image;
}

// The same id picks different pictures for icons and cursors, so the flag selects the table first.
// On an unknown id the image is left untouched.
bool stock_image(bool icon, WORD id, IconImage& image) {
  if (icon) {
    switch (id) {
      case 32512: image = stock_picture(Shape::square, RGB(0, 0, 128), 32, {}, true); return true;
      case 32513: image = stock_picture(Shape::disc, RGB(255, 0, 0), 32, {}, true); return true;
      case 32514: image = stock_picture(Shape::disc, RGB(0, 128, 0), 32, {}, true); return true;
      case 32515: image = stock_picture(Shape::triangle, RGB(255, 255, 0), 32, {}, true); return true;
      case 32516: image = stock_picture(Shape::disc, RGB(0, 0, 255), 32, {}, true); return true;
      default: return false;
    }
  }
  switch (id) {
    case 32512: image = stock_picture(Shape::arrow, RGB(0, 0, 0), 32, {0, 0}, false); return true;
    case 32513: image = stock_picture(Shape::bar, RGB(0, 0, 0), 32, {16, 16}, false); return true;
    case 32514: image = stock_picture(Shape::disc, RGB(128, 128, 128), 32, {16, 16}, false); return true;
    case 32515: image = stock_picture(Shape::cross, RGB(0, 0, 0), 32, {16, 16}, false); return true;
    case 32644: case 32645: case 32646: case 32648:
      image = stock_picture(Shape::cross, RGB(0, 0, 128), 32, {16, 16}, false);
      // For example, 32644 & 0xFF is 132 and 32645 gives 133. The mask must be cleared as well, or
      // the pixel would count as transparent.
      image.colour[0] = RGB(id & 0xFF, 0, 0);  // one pixel tells the kinds apart
      image.mask[0] = 0;
      return true;
    default: return false;
  }
}

// ---- Resources ----

bool load_resource(HMODULE module, LPCSTR name, LPCSTR type, const void*& data, std::size_t& size) {
  // If the resource is not found, data and size are left unset, so callers must not read them
  // after false.
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  data = loaded ? LockResource(loaded) : nullptr;
  size = SizeofResource(module, found);
  return data != nullptr;
}

// The image of a group resource best fitting the size (0: the image's own).
bool load_group_image(HMODULE module, LPCSTR name, bool icon, int width, int height, IconImage& image) {
  const void* data;
  std::size_t size;
  if (!load_resource(module, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, data, size)) return false;
  std::vector<IconDirectoryEntry> entries;
  if (!ReadIconDirectory(data, size, icon, entries)) return false;
  // The width metric stands in for either side that is 0, but just for choosing an entry; the
  // final stretch keeps the chosen image's own side.
  int system = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
  // The result can be used as an index without a test: BestIconEntry gives -1 for an empty list
  // alone, and ReadIconDirectory refuses a directory with no entries.
  int best = BestIconEntry(entries, width ? width : system, height ? height : system);
  const void* bits;
  std::size_t bits_size;
  if (!load_resource(module, MAKEINTRESOURCEA(entries[static_cast<std::size_t>(best)].image_id),
                     icon ? RT_ICON : RT_CURSOR, bits, bits_size))
    return false;
  if (!ReadIconImage(bits, bits_size, icon, image)) return false;
  image = stretched(image, width ? width : image.width, height ? height : image.height);
  return true;
}

HANDLE load_image(HINSTANCE instance, LPCSTR name, bool icon, int width, int height, UINT flags) {
  if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zero sides are filled in before the key is built, so a default-size load and one naming the
  // same size explicitly share a cache entry.
  if (flags & LR_DEFAULTSIZE) {
    int system = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
    if (!width) width = system;
    if (!height) height = system;
  }
  bool is_number = IS_INTRESOURCE(name);
  // Numeric ids and string names sit in separate parts of the key, so they cannot be mistaken for
  // each other. The name is copied, as the key outlives the caller's string.
  SharedKey key{reinterpret_cast<std::uintptr_t>(instance), icon, is_number ? reinterpret_cast<std::uintptr_t>(name) : 0,
                is_number || !name ? std::string() : std::string(name), width, height};
  bool shared = (flags & LR_SHARED) != 0;
  // The guard ends with this block, so the lock is free while resources are read and decoded
  // below.
  if (shared) {
    std::lock_guard guard(icon_table().lock);
    auto it = icon_table().shared.find(key);
    if (it != icon_table().shared.end()) return reinterpret_cast<HANDLE>(it->second);
  }
  IconImage image;
  if (!instance) {
    // Stock pictures go by number alone. A null name counts as number 0, which has no picture, and
    // so fails here as well.
    if (!is_number || !stock_image(icon, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)), image)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    image = stretched(image, width ? width : image.width, height ? height : image.height);
  } else {
    bool known = false;
    {
      std::lock_guard guard(icon_table().lock);
      auto it = icon_table().decoded.find(key);
      if (it != icon_table().decoded.end()) {
        image = it->second;
        known = true;
      }
    }
    if (!known) {
      // Two threads may decode the same picture at once; emplace keeps the first result and
      // ignores the second. A failed load is not cached, so the next call tries again.
      if (!load_group_image(instance, name, icon, width, height, image)) return nullptr;
      std::lock_guard guard(icon_table().lock);
      icon_table().decoded.emplace(key, image);
    }
  }
  // The guard above has already gone out of scope; taking the lock a second time while it was held
  // would deadlock.
  std::lock_guard guard(icon_table().lock);
  if (shared) {
    auto it = icon_table().shared.find(key);  // another thread may have loaded it meanwhile
    if (it != icon_table().shared.end()) return reinterpret_cast<HANDLE>(it->second);
  }
  HICON made = add_locked(std::move(image), shared, instance);
  if (shared) icon_table().shared[key] = reinterpret_cast<std::uintptr_t>(made);
  return made;
}

// Icons and cursors share this path and differ just in the error for an unknown handle. Shared
// handles report success but stay, since other callers may hold the same value.
BOOL destroy(HICON icon, DWORD error) {
  std::lock_guard guard(icon_table().lock);
  auto it = icon_table().icons.find(reinterpret_cast<std::uintptr_t>(icon));
  if (it == icon_table().icons.end()) return platform::Fail(error);
  if (it->second.shared) return TRUE;
  icon_table().icons.erase(it);
  // Otherwise GetCursor would go on returning a handle that no longer has a record.
  if (icon_table().cursor == icon) icon_table().cursor = nullptr;
  return TRUE;
}

}  // namespace

// The image is copied out under the lock, so the caller can work on it while another thread
// destroys the handle.
bool GetIconImage(HICON icon, IconImage& image) {
  std::lock_guard guard(icon_table().lock);
  auto it = icon_table().icons.find(reinterpret_cast<std::uintptr_t>(icon));
  if (it == icon_table().icons.end()) return platform::Fail(ERROR_INVALID_ICON_HANDLE);
  image = it->second.image;
  return true;
}

HICON CreateIconFromImage(const IconImage& image) {
  if (!image_is_sound(image)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(icon_table().lock);
  return add_locked(image, false, nullptr);
}

// Without this, a module later loaded at the same address would be given the old one's pictures.
// Null is skipped because the shared stock pictures are keyed under it. Handles made without
// LR_SHARED survive, as they own their image.
void ForgetModuleIcons(HMODULE module) {
  if (!module) return;
  std::lock_guard guard(icon_table().lock);
  IconTable& icons = icon_table();
  std::erase_if(icons.decoded, [&](const auto& entry) {
    return std::get<0>(entry.first) == reinterpret_cast<std::uintptr_t>(module);
  });
  for (auto it = icons.shared.begin(); it != icons.shared.end();) {
    if (std::get<0>(it->first) != reinterpret_cast<std::uintptr_t>(module)) {
      ++it;
      continue;
    }
    // The shared map holds just the handle value, so the current cursor and the icon record have
    // to be dealt with before the map entry is erased.
    if (icons.cursor == reinterpret_cast<HCURSOR>(it->second)) icons.cursor = nullptr;
    icons.icons.erase(it->second);
    it = icons.shared.erase(it);
  }
}

}  // namespace platform::ui

using namespace platform::ui;

// LR_SHARED makes repeated loads of one name at the same size return the same handle.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HICON>(load_image(instance, name, true, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HCURSOR>(
      load_image(instance, name, false, GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR), LR_SHARED));
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
  if (type == IMAGE_BITMAP) return LoadBitmapImage(instance, name, width, height, flags);
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return load_image(instance, name, type == IMAGE_ICON, width, height, flags);
}

// The handle is private to the caller, who has to destroy it. A width or height of 0 keeps the
// image's own side.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int width, int height, UINT) {
  if (version != 0x00030000 || width < 0 || height < 0 || width > 256 || height > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  IconImage image;
  if (!ReadIconImage(bits, size, icon != FALSE, image)) return nullptr;
  image = stretched(image, width ? width : image.width, height ? height : image.height);
  std::lock_guard guard(icon_table().lock);
  return add_locked(std::move(image), false, nullptr);
}

// The copy is not shared even when the source is, so destroying it really frees it. GetIconImage
// has released the lock before it is taken again here.
HICON CopyIcon(HICON icon) {
  IconImage image;
  if (!GetIconImage(icon, image)) return nullptr;
  std::lock_guard guard(icon_table().lock);
  return add_locked(std::move(image), false, nullptr);
}

BOOL DestroyIcon(HICON icon) { return destroy(icon, ERROR_INVALID_ICON_HANDLE); }
BOOL DestroyCursor(HCURSOR cursor) { return destroy(cursor, ERROR_INVALID_CURSOR_HANDLE); }

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
  IconImage image;
  if (!GetIconImage(icon, image)) return FALSE;
  // A zero side takes the system size if DI_DEFAULTSIZE is set, otherwise the image's own size
  // further down.
  if (flags & DI_DEFAULTSIZE) {
    if (!width) width = GetSystemMetrics(image.is_icon ? SM_CXICON : SM_CXCURSOR);
    if (!height) height = GetSystemMetrics(image.is_icon ? SM_CYICON : SM_CYCURSOR);
  }
  if (!width) width = image.width;
  if (!height) height = image.height;
  if (!(flags & DI_NORMAL)) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Two top-down 32-bit pictures: the mask (white where the screen shows
  // through) ANDed onto the screen, then the colours XORed over it.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width;
  // A negative height marks the rows as top-down, which is the order IconImage keeps them in.
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::size_t pixels = image.colour.size();
  std::vector<std::uint32_t> mask(pixels), colour(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    mask[i] = image.mask[i] ? 0x00FFFFFFu : 0u;
    COLORREF c = image.colour[i];
    // COLORREF holds red in the low byte, the 32-bit picture holds blue there. RGB(255, 128, 0) is
    // 0x000080FF as a COLORREF and becomes 0x00FF8000.
    colour[i] = (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  }
  // With both parts drawn, the mask must go first: AND with 0 blackens the opaque pixels so that
  // XOR leaves the plain colour there, while white mask and colour 0 keep the screen. A part drawn
  // alone is copied over the screen instead.
  bool both = (flags & DI_NORMAL) == DI_NORMAL;
  if (flags & DI_MASK)
    if (StretchDIBits(dc, x, y, width, height, 0, 0, image.width, image.height, mask.data(), &info, DIB_RGB_COLORS,
                      both ? SRCAND : SRCCOPY) == 0)
      return FALSE;
  if (flags & DI_IMAGE)
    if (StretchDIBits(dc, x, y, width, height, 0, 0, image.width, image.height, colour.data(), &info, DIB_RGB_COLORS,
                      both ? SRCINVERT : SRCCOPY) == 0)
      return FALSE;
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

// The handle is stored without a lookup, and null is accepted. The swap happens under one lock, so
// each caller gets the value it replaced.
HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard guard(icon_table().lock);
  HCURSOR previous = icon_table().cursor;
  icon_table().cursor = cursor;
  return previous;
}

HCURSOR GetCursor() {
  std::lock_guard guard(icon_table().lock);
  return icon_table().cursor;
}
