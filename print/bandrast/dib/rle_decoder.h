// Run-length decoding of 4- and 8-bit bitmaps, one row at a time, into one
// colour-table index byte per pixel. The decoder's state carries over row
// boundaries (a delta or the end of the bitmap goes on in later rows), and it
// can be saved at the start of any row and restored later, so that rows can be
// decoded in any order after one pass that skips through the stream.
//
// The stream is bounded by the bytes given: a code that runs past them ends
// the bitmap there, and everything after it is index 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bandrast {

class BrsRleDecoder {
 public:
  enum class Depth : std::uint8_t { kRle4, kRle8 };

  // Everything that decides how the next row decodes. Between rows the
  // decoder is reading codes, waiting out a delta, or at the end of the bitmap.
  enum Phase : std::uint8_t { kReadCode = 0, kEndOfBitmap = 4, kDelta = 5 };
  struct State {
    std::size_t position = 0;  // next stream byte
    std::int32_t target = 0;   // column a pending delta moves to
    std::int32_t dy = 0;       // whole rows a pending delta still skips
    Phase phase = kReadCode;
  };

  BrsRleDecoder(std::span<const std::uint8_t> stream, Depth depth, int width)
      : stream_(stream), depth_(depth), width_(width) {}

  // Decodes the next row into out[0, width); pixels its codes never reach are 0.
  void DecodeRow(std::uint8_t* out) { Row(out); }
  // Consumes the next row without writing.
  void SkipRow() { Row(nullptr); }

  const State& state() const { return state_; }
  void Restore(const State& state) { state_ = state; }
  // True once the end of the bitmap (given or implied by a short stream) is reached.
  bool ended() const { return state_.phase == kEndOfBitmap; }

 private:
  void Row(std::uint8_t* out);

  std::span<const std::uint8_t> stream_;
  Depth depth_;
  int width_;
  State state_;
};

}  // namespace bandrast
