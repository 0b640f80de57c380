/*
 * Converts runs of pixels between a 3 or 4-byte layout and packed R, G, B bytes, in either
 * direction. Both public calls take the same path: a count of zero or less does nothing, a layout
 * that is already packed RGB is one memcpy, and otherwise a vector loop does a leading run of
 * pixels and reports how many. The plain loop then finishes from that pixel on, so it does the
 * whole line when the vector loop did not run.
 */
#include "channel_order.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace replaycore::photo {
namespace {

// A 4-byte layout with the same offsets does not qualify, since its pixels lie one byte further
// apart than the packed ones.
bool IsPlainRgb(const ChannelOffsets& layout) {
  return layout.bytes_per_pixel == 3 && layout.red == 0 && layout.green == 1 && layout.blue == 2;
}

// The shuffles serve pixels of 3 or 4 bytes whose three channels lie at
// distinct offsets inside the pixel.
bool ShufflableLayout(const ChannelOffsets& layout) {
  const int bpp = layout.bytes_per_pixel;
  if (bpp != 3 && bpp != 4) return false;
  for (int offset : {layout.red, layout.green, layout.blue})
    if (offset < 0 || offset >= bpp) return false;
  // With a shared offset the two ways would differ: the scatter table gives the byte to the first
  // match, red before blue, while the plain loop leaves the last one written.
  return layout.red != layout.green && layout.red != layout.blue && layout.green != layout.blue;
}

void GatherPlain(const std::uint8_t* from, const ChannelOffsets& layout, std::int32_t count, std::uint8_t* to) {
  const int bpp = layout.bytes_per_pixel;
  for (std::int32_t i = 0; i < count; ++i, from += bpp, to += 3) {
    to[0] = from[layout.red];
    to[1] = from[layout.green];
    to[2] = from[layout.blue];
  }
}

void ScatterPlain(const std::uint8_t* rgb, const ChannelOffsets& layout, std::int32_t count, std::uint8_t* to) {
  const int bpp = layout.bytes_per_pixel;
  for (std::int32_t i = 0; i < count; ++i, rgb += 3, to += bpp) {
    to[layout.red] = rgb[0];
    to[layout.green] = rgb[1];
    to[layout.blue] = rgb[2];
  }
}

#if defined(__x86_64__)

// Lets a function use SSSE3 instructions whatever the rest of the build targets, so callers must
// check ProcessorHas first.
#define INKHOST_SSSE3 __attribute__((target("ssse3")))

// Gather: five (3-byte) or four (4-byte) pixels a step from one 16-byte
// load; each step stores 16 bytes of which the next step overwrites the
// bytes past its own pixels. Loads and stores stay inside the count's
// pixels. Returns the pixels done.
INKHOST_SSSE3 std::int32_t GatherShuffled(const std::uint8_t* from, const ChannelOffsets& layout, std::int32_t count,
                                          std::uint8_t* to) {
  const int bpp = layout.bytes_per_pixel;
  const int per_step = bpp == 3 ? 5 : 4;
  alignas(16) std::int8_t order[16];
  for (int k = 0; k < 16; ++k) {
    const int pixel = k / 3, channel = k % 3;
    const int offset = channel == 0 ? layout.red : channel == 1 ? layout.green : layout.blue;
    // An index of -1 makes the shuffle write zero. For red 2, green 1, blue 0 in 3 bytes the table
    // runs 2, 1, 0, 5, 4, 3 and so on up to 12, then -1 for the sixteenth byte.
    order[k] = static_cast<std::int8_t>(pixel < per_step ? bpp * pixel + offset : -1);
  }
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  std::int32_t i = 0;
  // The store reaches 16 bytes past 3i and the load 16 past bpp x i.
  for (; count - i >= 6; i += per_step) {
    // Six remaining pixels are at least 18 bytes on either side, so 16 fit; five packed pixels
    // would be only 15.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + static_cast<std::ptrdiff_t>(bpp) * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * static_cast<std::ptrdiff_t>(i)), _mm_shuffle_epi8(v, shuffle));
  }
  // For 12 three-byte pixels the steps start at 0 and 5 and this returns 10, leaving two to the
  // plain loop.
  return i;
}

// Scatter: five (3-byte) or four (4-byte) pixels a step. A 3-byte layout is
// wholly rewritten; a 4-byte one keeps its fourth byte by merging with the
// destination's own bytes.
INKHOST_SSSE3 std::int32_t ScatterShuffled(const std::uint8_t* rgb, const ChannelOffsets& layout, std::int32_t count,
                                           std::uint8_t* to) {
  const int bpp = layout.bytes_per_pixel;
  alignas(16) std::int8_t order[16];
  alignas(16) std::uint8_t keep[16];
  for (int k = 0; k < 16; ++k) {
    const int pixel = k / bpp, byte = k % bpp;
    const int channel = byte == layout.red ? 0 : byte == layout.green ? 1 : byte == layout.blue ? 2 : -1;
    // In a 3-byte layout byte 15 belongs to a sixth pixel and is stored as zero; the loop runs
    // only while that pixel exists, and the next step or the plain loop rewrites it.
    order[k] = static_cast<std::int8_t>(channel < 0 || pixel >= 5 ? -1 : 3 * pixel + channel);
    keep[k] = channel < 0 ? 0xFF : 0;
  }
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  std::int32_t i = 0;
  if (bpp == 3) {
    for (; count - i >= 6; i += 5) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * static_cast<std::ptrdiff_t>(i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * static_cast<std::ptrdiff_t>(i)),
                       _mm_shuffle_epi8(v, shuffle));
    }
    return i;
  }
  const __m128i kept = _mm_load_si128(reinterpret_cast<const __m128i*>(keep));
  for (; count - i >= 6; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * static_cast<std::ptrdiff_t>(i)));
    auto* out = reinterpret_cast<__m128i*>(to + 4 * static_cast<std::ptrdiff_t>(i));
    const __m128i old = _mm_loadu_si128(out);
    // The shuffle leaves zero at each fourth byte and the mask clears the old channels, so the OR
    // joins them without overlap.
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(old, kept), _mm_shuffle_epi8(v, shuffle)));
  }
  return i;
}

#undef INKHOST_SSSE3
#endif

}  // namespace

bool ProcessorHas(ShuffleWay way) {
  switch (way) {
    case ShuffleWay::kPlain: return true;
#if defined(__x86_64__)
    case ShuffleWay::kByteShuffle: {
      static const bool ssse3 = __builtin_cpu_supports("ssse3");
      return ssse3;
    }
#endif
    // Builds for other processors have no byte-shuffle case, so that way ends here and the plain
    // one is chosen.
    default: return false;
  }
}

ShuffleWay FastestShuffleWay() {
  return ProcessorHas(ShuffleWay::kByteShuffle) ? ShuffleWay::kByteShuffle : ShuffleWay::kPlain;
}

void GatherChannels(ShuffleWay way, const std::uint8_t* from, const ChannelOffsets& layout, std::int32_t count,
                    std::uint8_t* to) {
  // Must come before the casts to size_t below, which would turn a negative count into a huge
  // length.
  if (count <= 0) return;
  if (IsPlainRgb(layout)) {
    std::memcpy(to, from, 3 * static_cast<std::size_t>(count));
    return;
  }
  std::int32_t done = 0;
#if defined(__x86_64__)
  if (way == ShuffleWay::kByteShuffle && ProcessorHas(way) && ShufflableLayout(layout))
    done = GatherShuffled(from, layout, count, to);
#endif
  GatherPlain(from + static_cast<std::ptrdiff_t>(layout.bytes_per_pixel) * done, layout, count - done, to + 3 * done);
}

void ScatterChannels(ShuffleWay way, const std::uint8_t* rgb, const ChannelOffsets& layout, std::int32_t count,
                     std::uint8_t* to) {
  if (count <= 0) return;
  if (IsPlainRgb(layout)) {
    std::memcpy(to, rgb, 3 * static_cast<std::size_t>(count));
    return;
  }
  std::int32_t done = 0;
#if defined(__x86_64__)
  if (way == ShuffleWay::kByteShuffle && ProcessorHas(way) && ShufflableLayout(layout))
    done = ScatterShuffled(rgb, layout, count, to);
#endif
  ScatterPlain(rgb + 3 * done, layout, count - done, to + static_cast<std::ptrdiff_t>(layout.bytes_per_pixel) * done);
}

}  // namespace replaycore::photo
