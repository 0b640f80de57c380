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

  // Everything that decides how the next row decodes.
  struct State {
    std::size_t position = 0;  // next stream byte
    std::int32_t count = 0;    // run length, or the target column of a delta
    std::int32_t dy = 0;       // rows still to skip for a delta
    std::uint8_t state = 0;    // 0 read code, 1 encoded run, 2 absolute run, 3 end of line, 4 end of bitmap, 5 delta
    std::uint8_t value = 0;    // colour byte of an encoded run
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
  bool ended() const { return state_.state == 4; }

 private:
  void Row(std::uint8_t* out);
  bool ReadCode();
  void EncodedRun(std::uint8_t* out, int& x);
  void AbsoluteRun(std::uint8_t* out, int& x);

  std::span<const std::uint8_t> stream_;
  Depth depth_;
  int width_;
  State state_;
};

}  // namespace bandrast
