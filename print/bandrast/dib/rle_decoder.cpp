#include "dib/rle_decoder.h"

#include <algorithm>
#include <cstring>

namespace bandrast {

void BrsRleDecoder::Row(std::uint8_t* out) {
  const int width = width_;
  if (out != nullptr) std::memset(out, 0, static_cast<std::size_t>(width));
  // Work on locals: the output stores could otherwise alias the decoder state.
  State s = state_;
  const std::uint8_t* const data = stream_.data();
  const std::size_t size = stream_.size();
  std::size_t pos = s.position;
  const bool four = depth_ == Depth::kRle4;
  int x = 0;

  if (s.phase == kEndOfBitmap) return;  // every later row is index 0
  if (s.phase == kDelta) {
    if (s.dy > 0) {  // the delta skips this whole row too
      --state_.dy;
      return;
    }
    x = s.target;
  }
  s.phase = kReadCode;

  for (;;) {
    if (size - pos < 2) {  // the stream ends inside a code: so does the bitmap
      s.phase = kEndOfBitmap;
      pos = size;
      break;
    }
    const std::uint8_t a = data[pos];
    const std::uint8_t b = data[pos + 1];
    pos += 2;
    if (a > 0) {  // encoded run of a pixels, cut at the row end
      const int n = std::min<int>(a, width - x);
      if (out != nullptr && n > 0) {
        if (!four) {
          std::memset(out + x, b, static_cast<std::size_t>(n));
        } else {
          const std::uint8_t high = b >> 4, low = b & 0x0F;
          for (int i = 0; i < n; ++i) out[x + i] = (i & 1) ? low : high;
        }
      }
      if (n > 0) x += n;
      continue;
    }
    if (b == 0) break;  // end of line
    if (b == 1) {       // end of bitmap
      s.phase = kEndOfBitmap;
      break;
    }
    if (b == 2) {  // delta: move right by dx and down by dy rows
      if (size - pos < 2) {
        s.phase = kEndOfBitmap;
        pos = size;
        break;
      }
      const int target = std::min(x + data[pos], width);  // a target past the row end stops there
      const int dy = data[pos + 1];
      pos += 2;
      if (dy > 0) {
        s.phase = kDelta;
        s.target = target;
        s.dy = dy - 1;
        break;
      }
      x = std::max(x, target);
      continue;
    }
    // Absolute run of b pixels, padded to a 16-bit boundary of the stream.
    const std::size_t bytes = four ? (std::size_t{b} + 1) / 2 : b;
    if (size - pos < bytes) {  // the run's pixels are not all there
      s.phase = kEndOfBitmap;
      pos = size;
      break;
    }
    const int n = std::min<int>(b, width - x);
    if (out != nullptr && n > 0) {
      const std::uint8_t* in = data + pos;
      if (!four) {
        std::memcpy(out + x, in, static_cast<std::size_t>(n));
      } else {
        for (int i = 0; i < n; ++i) out[x + i] = (i & 1) ? (in[i / 2] & 0x0F) : (in[i / 2] >> 4);
      }
    }
    if (n > 0) x += n;
    // A run passing the row end is skipped whole with its pad byte, so the
    // stream stays in step.
    pos += std::min(bytes + (bytes & 1), size - pos);
  }
  s.position = pos;
  state_ = s;
}

}  // namespace bandrast
