// Image lists: equal-sized images made from bitmaps (a strip gives one image
// per width) or icons, each an own copy that outlives the module it came
// from, behind checked handles that are never reused, so
// a list destroyed twice (by its owner and by a control it was lent to)
// fails the second time without harm.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/ui/controls.h"

namespace platform::ui {
namespace image_lists {

// Keeps lists of equal-sized pictures and gives callers a number from a counter as the handle, not
// a pointer. Calls on an existing list turn the handle into a shared reference through the
// registry, so a list being used by one thread survives its destruction by another until that call
// ends. The registry lock covers the lookup table, not the contents of a list. An image holds
// either a bitmap, with an optional mask or a map of undrawn pixels, or an icon, or nothing at
// all. Image has no destructor, so whoever drops one must free its handles first, through release
// or the list's destructor.
struct Image {
  HBITMAP bitmap = nullptr;  // owned copy
  HBITMAP mask = nullptr;    // owned copy, or none
  HICON icon = nullptr;      // owned copy
  std::vector<bool> clear;   // per pixel, row by row: left undrawn (the mask colour of ImageList_AddMasked)
};

// Owns the handles of all its images. The destructor runs when the last shared reference goes,
// which may be at the end of a call on another thread after ImageList_Destroy.
struct ImageList {
  int width = 0;
  int height = 0;
  UINT flags = 0;
  int grow = 1;
  COLORREF background = CLR_NONE;
  std::vector<Image> images;
  ~ImageList() {
    for (Image& image : images) {
      if (image.bitmap) DeleteObject(image.bitmap);
      if (image.mask) DeleteObject(image.mask);
      if (image.icon) DestroyIcon(image.icon);
    }
  }
};

struct Registry {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<ImageList>> lists;
  // Counts up and is never set back, so the handle of a destroyed list does not come to mean a
  // newer one.
  std::uintptr_t next = 0x10000;
};

Registry& registry() {
  // The instance is never deleted, so calls made while other static objects are being destroyed
  // still find a working registry. The language makes the first call's initialisation thread-safe.
  static Registry* instance = new Registry;  // lives to the end of the process
  return *instance;
}

// The returned reference keeps the list alive after the lock is dropped. For an unknown handle the
// result is null and the last error is set, so callers just return their own failure value.
std::shared_ptr<ImageList> find(HIMAGELIST handle) {
  auto& all = registry();
  std::lock_guard guard(all.lock);
  auto found = all.lists.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == all.lists.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

void release(Image& image) {
  if (image.bitmap) DeleteObject(image.bitmap);
  if (image.mask) DeleteObject(image.mask);
  if (image.icon) DestroyIcon(image.icon);
  // Clearing the handles matters where the slot stays in the list: the list's destructor would
  // otherwise free them a second time.
  image = Image{};
}

// One image's worth of a source bitmap, starting at column x, copied into a new bitmap.
HBITMAP copy_cell(HBITMAP source, int x, int width, int height, int bits) {
  HBITMAP copy = CreateBitmap(width, height, 1, static_cast<UINT>(bits), nullptr);
  if (!copy) return nullptr;
  HDC from = CreateCompatibleDC(nullptr);
  HDC to = CreateCompatibleDC(nullptr);
  HGDIOBJ old_from = SelectObject(from, source);
  HGDIOBJ old_to = SelectObject(to, copy);
  BitBlt(to, 0, 0, width, height, from, x, 0, SRCCOPY);
  // The old bitmaps go back in before the contexts are deleted. A bitmap can be selected into one
  // device context at a time, so a copy left selected could not be drawn later.
  SelectObject(from, old_from);
  SelectObject(to, old_to);
  DeleteDC(from);
  DeleteDC(to);
  return copy;
}

// The images a bitmap strip holds; -1 for no bitmap.
int add_strip(ImageList& list, HBITMAP image, HBITMAP mask) {
  BITMAP info{};
  if (!image || !GetObjectA(image, sizeof info, &info) || info.bmHeight <= 0) return -1;
  // A remainder narrower than one image is ignored, and a bitmap narrower than one image still
  // counts as one. At a list width of 16, a 70 pixel strip gives 4 images and a 10 pixel bitmap
  // gives 1.
  int count = std::max(1, static_cast<int>(info.bmWidth / std::max(1, list.width)));
  int first = static_cast<int>(list.images.size());
  for (int i = 0; i < count; ++i) {
    Image cell;
    cell.bitmap = copy_cell(image, i * list.width, list.width, list.height, 32);
    if (!cell.bitmap) return -1;
    // The mask is cut at the same columns as the picture, at one bit per pixel, and is kept just
    // for lists created with ILC_MASK.
    if (mask && (list.flags & ILC_MASK)) cell.mask = copy_cell(mask, i * list.width, list.width, list.height, 1);
    // Copies the handle values into the list, which owns them from here on. The local cell frees
    // nothing when it goes out of scope.
    list.images.push_back(cell);
  }
  return first;
}

}  // namespace image_lists
}  // namespace platform::ui


HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow) {
  using namespace platform::ui::image_lists;
  if (width <= 0 || height <= 0 || initial < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_shared<ImageList>();
  list->width = width;
  list->height = height;
  list->flags = flags;
  list->grow = std::max(1, grow);
  // The initial count reserves memory only; the new list holds no images.
  list->images.reserve(static_cast<std::size_t>(initial));
  auto& all = registry();
  std::lock_guard guard(all.lock);
  std::uintptr_t handle = all.next++;
  all.lists.emplace(handle, std::move(list));
  return reinterpret_cast<HIMAGELIST>(handle);
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  using namespace platform::ui::image_lists;
  // Declared outside the locked block so that the list, if this was its last reference, is
  // destroyed after the lock is released. Freeing many bitmaps would otherwise hold up every
  // lookup.
  std::shared_ptr<ImageList> doomed;
  auto& all = registry();
  {
    std::lock_guard guard(all.lock);
    auto found = all.lists.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == all.lists.end()) return platform::Fail(ERROR_INVALID_HANDLE);
    doomed = std::move(found->second);
    all.lists.erase(found);
  }
  return TRUE;  // the images go with the last reference, outside the lock
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  // An unknown handle gives 0 just like an empty list; the last error set by find tells them
  // apart.
  return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST handle, UINT count) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list) return FALSE;
  while (list->images.size() > count) {
    // Shrinking has to free the handles image by image, since removing an element does not do it.
    release(list->images.back());
    list->images.pop_back();
  }
  // Growing adds empty images. ImageList_Draw draws nothing for them and reports success, and
  // ImageList_Replace or ImageList_ReplaceIcon can fill them.
  list->images.resize(count);
  return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  return list ? add_strip(*list, image, mask) : -1;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask_colour) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list) return -1;
  const int first = add_strip(*list, image, nullptr);
  // Without ILC_MASK the colour is ignored and the images are drawn whole.
  if (first < 0 || !(list->flags & ILC_MASK)) return first;
  // Pixels of the mask colour are left out when the image is drawn.
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) return first;
  // Starts at the first new image, so the pixel maps of earlier images keep the colour they were
  // made with.
  for (std::size_t index = static_cast<std::size_t>(first); index < list->images.size(); ++index) {
    Image& cell = list->images[index];
    HGDIOBJ previous = SelectObject(memory, cell.bitmap);
    // One flag per pixel, row after row: at a width of 16, the pixel in column 3 of row 2 is
    // number 2 * 16 + 3 = 35. ImageList_Draw uses the same formula.
    cell.clear.assign(static_cast<std::size_t>(list->width) * static_cast<std::size_t>(list->height), false);
    for (int y = 0; y < list->height; ++y)
      for (int x = 0; x < list->width; ++x)
        cell.clear[static_cast<std::size_t>(y) * static_cast<std::size_t>(list->width) + static_cast<std::size_t>(x)] =
            GetPixel(memory, x, y) == mask_colour;
    SelectObject(memory, previous);
  }
  DeleteDC(memory);
  return first;
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list || !icon) return -1;
  if (index != -1 && (index < 0 || static_cast<std::size_t>(index) >= list->images.size())) return -1;
  // The copy is made before the old image is released, so a failed copy leaves the list as it was.
  // The caller keeps its own icon.
  HICON copy = CopyIcon(icon);
  if (!copy) return -1;
  // An index of -1 appends and returns the new image's index.
  if (index == -1) {
    list->images.push_back(Image{nullptr, nullptr, copy, {}});
    return static_cast<int>(list->images.size()) - 1;
  }
  release(list->images[static_cast<std::size_t>(index)]);
  list->images[static_cast<std::size_t>(index)].icon = copy;
  return index;
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->images.size() || !image) return FALSE;
  // The replacement is finished before the old image is freed, so a failure leaves that one in
  // place. It takes the leftmost cell of the bitmap and has no map of undrawn pixels, even if the
  // old image had one.
  Image replacement;
  replacement.bitmap = copy_cell(image, 0, list->width, list->height, 32);
  if (!replacement.bitmap) return FALSE;
  if (mask && (list->flags & ILC_MASK)) replacement.mask = copy_cell(mask, 0, list->width, list->height, 1);
  release(list->images[static_cast<std::size_t>(index)]);
  list->images[static_cast<std::size_t>(index)] = replacement;
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list) return FALSE;
  if (index == -1) {
    for (Image& image : list->images) release(image);
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= list->images.size()) return FALSE;
  release(list->images[static_cast<std::size_t>(index)]);
  // Later images move down by one: after image 2 of 5 is removed, the former image 3 answers to
  // index 2.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->images.size()) return nullptr;
  HICON icon = list->images[static_cast<std::size_t>(index)].icon;
  // The caller gets a copy of its own and has to destroy it. An image stored as a bitmap gives
  // null.
  return icon ? CopyIcon(icon) : nullptr;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list || !width || !height) return FALSE;
  *width = list->width;
  *height = list->height;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF colour) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list) return CLR_NONE;
  // Returns the colour that was set before. CLR_NONE can mean an unknown handle or a list that had
  // no colour yet.
  return std::exchange(list->background, colour);
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  return list ? list->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT) {
  using namespace platform::ui::image_lists;
  auto list = find(handle);
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->images.size()) return FALSE;
  const Image& image = list->images[static_cast<std::size_t>(index)];
  if (image.icon) return DrawIconEx(dc, x, y, image.icon, list->width, list->height, 0, nullptr, DI_NORMAL);
  // An empty slot from ImageList_SetImageCount counts as drawn.
  if (!image.bitmap) return TRUE;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HGDIOBJ previous = SelectObject(memory, image.bitmap);
  if (image.clear.empty()) {
    BitBlt(dc, x, y, list->width, list->height, memory, 0, 0, SRCCOPY);
  } else {
    // Row by row, the runs of pixels that are not of the mask colour.
    for (int row = 0; row < list->height; ++row) {
      const auto at = [&](int column) {
        return image.clear[static_cast<std::size_t>(row) * static_cast<std::size_t>(list->width) +
                           static_cast<std::size_t>(column)];
      };
      for (int column = 0; column < list->width;) {
        if (at(column)) {
          ++column;
          continue;
        }
        // Finds the end of the run so that it is copied in one call rather than pixel by pixel. In
        // a row of 6 where columns 0, 1 and 5 are clear, the run is 2 to 5 and one copy of 3
        // pixels is made; what the target shows under the clear columns stays.
        int end = column;
        while (end < list->width && !at(end)) ++end;
        BitBlt(dc, x + column, y + row, end - column, 1, memory, column, row, SRCCOPY);
        column = end;
      }
    }
  }
  // The bitmap must leave this context, or the next draw could not select it into another one.
  SelectObject(memory, previous);
  DeleteDC(memory);
  return TRUE;
}
