// The watermark's drop and drawing arithmetic over arbitrary rectangles,
// positions, sizes and mirror flags: nothing overflows or divides by zero, a
// dragged focus keeps its size and stays at least half inside its container,
// and a drop's stored edges keep their order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layout/watermark_geometry.h"

namespace {

// Aborts in every build type, unlike assert, so a failed rule stops the fuzzer with its text
// printed. The do/while wrapper makes it one statement after an if.
#define DropCheck(condition)                                                       \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "watermark drop: line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// A cursor over the fuzz input that never reads past the end. Once the bytes run out each read
// gives 0, so an input of any length decodes.
struct DropInput {
  const std::uint8_t* data;
  std::size_t size;
  std::int32_t Next() {
    std::int32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
  // Mostly screen-sized values, sometimes anything.
  std::int32_t Coordinate() {
    const std::int32_t v = Next();
    // Bit 30 decides: if it is set the raw value passes through, else the remainder keeps it
    // within -4999 to 4999. So 12345 becomes 2345, while -1 has the bit set and stays -1.
    return (v & 0x40000000) != 0 ? v : v % 5000;
  }
  // Braced initialisation evaluates from left to right, which fixes the order in which the four
  // values are taken from the input.
  RECT Rect() { return RECT{Coordinate(), Coordinate(), Coordinate(), Coordinate()}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DropInput in{data, size};
  const RECT start = in.Rect();
  RECT container = in.Rect();
  // Only the container is put in order; start may stay reversed, so that DraggedFocus has to
  // normalise it.
  if (container.left > container.right) std::swap(container.left, container.right);
  if (container.top > container.bottom) std::swap(container.top, container.bottom);
  const int dx = in.Coordinate(), dy = in.Coordinate();
  const RECT focus = peekview::DraggedFocus(start, dx, dy, container);
  DropCheck(focus.left <= focus.right && focus.top <= focus.bottom);
  const std::int64_t w = std::llabs(std::int64_t{start.right} - start.left);
  const std::int64_t h = std::llabs(std::int64_t{start.bottom} - start.top);
  // Within these limits the 32-bit clamp in DraggedFocus cannot act, so the size must survive
  // exactly. Outside them only the edge order is checked.
  const bool small = w < 1000000 && h < 1000000 && std::llabs(container.left) < 100000000 &&
                     std::llabs(container.right) < 100000000 && std::llabs(container.top) < 100000000 &&
                     std::llabs(container.bottom) < 100000000 && std::llabs(std::int64_t{start.left} + dx) < 100000000 &&
                     std::llabs(std::int64_t{start.top} + dy) < 100000000;
  if (small) {
    DropCheck(focus.right - focus.left == w && focus.bottom - focus.top == h);
    // The slack of 1 covers an odd width on a container of zero width. With w = 5 and a container
    // at 0, the left limit gives -2 to 3, then the right limit pulls it to -3 to 2.
    DropCheck(focus.left >= container.left - w / 2 - 1 || focus.right > container.right + w / 2 - 1);
    DropCheck(focus.right <= container.right + w / 2 + 1 || focus.left < container.left - w / 2 + 1);
  }
  if (const auto place = peekview::DropInContainer(focus, container)) {
    DropCheck(place->left <= place->right && place->top <= place->bottom);
  } else {
    // Having no result is allowed only when a container side is 0.
    DropCheck(container.left == container.right || container.top == container.bottom);
  }

  WATERMARKINFO watermark{};
  watermark.position = static_cast<WORD>(in.Next());
  watermark.size_percent = static_cast<WORD>(in.Next());
  watermark.left = static_cast<DWORD>(in.Next());
  watermark.top = static_cast<DWORD>(in.Next());
  // The remainder keeps its sign, so zero and negative zooms are tried too.
  const int zoom = in.Next() % 1000;
  const int bw = in.Next(), bh = in.Next();
  const bool mirrored = (in.Next() & 1) != 0;
  const POINT origin{in.Coordinate(), in.Coordinate()};
  (void)peekview::PlaceWatermark(start, zoom, origin, bw, bh, watermark, mirrored);
  // A copy, because PlaceLoadedWatermark writes the computed edges back into its argument.
  WATERMARKINFO loaded = watermark;
  (void)peekview::PlaceLoadedWatermark(loaded, bw, bh, in.Next(), in.Next(), mirrored);
  return 0;
}
