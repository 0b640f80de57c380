// Writers of the two row codings of draw-command files: the byte-run coding
// (bitmap-blit payloads and font blocks) and the pixel-run coding (DIB image
// parts), each as a block "DWORD row bytes R, DWORD row count N, N rows".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace drawfix {

using Bytes = std::vector<std::uint8_t>;

// Control bytes: the top two bits choose the run, the low six its length.
constexpr std::uint8_t kCopyAbove = 0x00;
constexpr std::uint8_t kRepeat = 0x40;
constexpr std::uint8_t kLiteral = 0x80;
constexpr std::uint8_t kLiteralHigh = 0xC0;  // a second code for literal runs
constexpr unsigned kMaxRun = 63;

// Hand-built streams: a run at a time, for streams the greedy encoder never
// writes (empty runs, chosen literal codes, broken streams). Lengths count
// bytes for the byte-run coding and three-byte units for the pixel-run coding.
class RunStream {
 public:
  RunStream(std::uint32_t row_bytes, std::uint32_t rows);  // writes the R, N header
  RunStream& CopyAbove(unsigned length);
  RunStream& Repeat(unsigned length, std::span<const std::uint8_t> value);  // one byte or one unit
  RunStream& Literal(std::span<const std::uint8_t> data, unsigned length, std::uint8_t code = kLiteral);
  const Bytes& bytes() const { return out_; }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

struct RunOptions {
  bool empty_runs = false;  // start every row with a zero-length run of each kind (copy only after row 0)
};

// Greedy encoders of `rows` rows of `row_bytes` bytes each (image.size() must
// be row_bytes × rows). Rows after the first use copy-from-above runs where
// they pay; literal runs use code 0x80 on even rows and 0xC0 on odd rows, so
// both codes occur. The pixel-run coding leaves R mod 3 filler bytes of each
// row uncoded.
Bytes EncodeByteRuns(std::span<const std::uint8_t> image, std::uint32_t row_bytes, std::uint32_t rows,
                     RunOptions options = {});
Bytes EncodePixelRuns(std::span<const std::uint8_t> image, std::uint32_t row_bytes, std::uint32_t rows,
                      RunOptions options = {});

}  // namespace drawfix
