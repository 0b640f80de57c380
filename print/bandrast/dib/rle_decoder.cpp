#include "dib/rle_decoder.h"

#include <algorithm>
#include <cstring>

namespace bandrast {

namespace {
constexpr std::uint8_t kReadCode = 0;
constexpr std::uint8_t kEncodedRun = 1;
constexpr std::uint8_t kAbsoluteRun = 2;
constexpr std::uint8_t kEndOfLine = 3;
constexpr std::uint8_t kEndOfBitmap = 4;
constexpr std::uint8_t kDelta = 5;
}  // namespace

bool BrsRleDecoder::ReadCode() {
  State& s = state_;
  if (stream_.size() - s.position < 2) {
    s.state = kEndOfBitmap;
    return false;
  }
  const std::uint8_t a = stream_[s.position];
  const std::uint8_t b = stream_[s.position + 1];
  s.position += 2;
  if (a > 0) {
    s.count = a;
    s.value = b;
    s.state = kEncodedRun;
  } else if (b == 0) {
    s.state = kEndOfLine;
  } else if (b == 1) {
    s.state = kEndOfBitmap;
  } else if (b == 2) {
    if (stream_.size() - s.position < 2) {
      s.state = kEndOfBitmap;
      return false;
    }
    s.dy = stream_[s.position + 1];
    s.count = stream_[s.position];  // the column offset; made absolute by Row
    s.position += 2;
    s.state = kDelta;
  } else {
    s.count = b;
    s.state = kAbsoluteRun;
  }
  return true;
}

void BrsRleDecoder::EncodedRun(std::uint8_t* out, int& x) {
  const int n = std::min(state_.count, width_ - x);
  if (out != nullptr && n > 0) {
    if (depth_ == Depth::kRle8) {
      std::memset(out + x, state_.value, static_cast<std::size_t>(n));
    } else {
      const std::uint8_t high = state_.value >> 4;
      const std::uint8_t low = state_.value & 0x0F;
      for (int i = 0; i < n; ++i) out[x + i] = (i & 1) ? low : high;
    }
  }
  x += std::max(n, 0);
}

void BrsRleDecoder::AbsoluteRun(std::uint8_t* out, int& x) {
  State& s = state_;
  const std::size_t bytes = depth_ == Depth::kRle8 ? static_cast<std::size_t>(s.count)
                                                   : (static_cast<std::size_t>(s.count) + 1) / 2;
  const std::size_t remaining = stream_.size() - s.position;
  if (remaining < bytes) {
    // The run's pixels are not all there: the bitmap ends here.
    s.position = stream_.size();
    s.state = kEndOfBitmap;
    return;
  }
  const std::uint8_t* in = stream_.data() + s.position;
  const int n = std::min(s.count, width_ - x);
  if (out != nullptr && n > 0) {
    if (depth_ == Depth::kRle8) {
      std::memcpy(out + x, in, static_cast<std::size_t>(n));
    } else {
      for (int i = 0; i < n; ++i) out[x + i] = (i & 1) ? (in[i / 2] & 0x0F) : (in[i / 2] >> 4);
    }
  }
  x += std::max(n, 0);
  // A run passing the row end is skipped whole, with its pad byte, so the
  // stream stays in step; runs end on a 16-bit boundary of the stream.
  s.position += std::min(bytes + (bytes & 1), remaining);
}

void BrsRleDecoder::Row(std::uint8_t* out) {
  if (out != nullptr) std::memset(out, 0, static_cast<std::size_t>(width_));
  State& s = state_;
  int x = 0;
  for (;;) {
    if (s.state == kReadCode) {
      ReadCode();
      if (s.state == kDelta) s.count = std::min(x + s.count, width_);
    }
    switch (s.state) {
      case kReadCode:
        break;
      case kEncodedRun:
        EncodedRun(out, x);
        s.state = kReadCode;
        break;
      case kAbsoluteRun:
        AbsoluteRun(out, x);
        if (s.state == kAbsoluteRun) s.state = kReadCode;
        break;
      case kEndOfLine:
        s.state = kReadCode;
        return;
      case kEndOfBitmap:
        return;  // this row and every later one end here, filled with 0
      case kDelta:
        if (s.dy > 0) {
          --s.dy;
          return;  // the rest of the row stays 0; the delta goes on below
        }
        x = std::max(x, s.count);
        s.state = kReadCode;
        break;
      default:
        s.state = kEndOfBitmap;
        return;
    }
  }
}

}  // namespace bandrast
