/*
 * Writes images as blocks of run-coded rows behind an eight-byte header of row bytes and row
 * count. The two public encoders share one greedy row coder and differ only in the unit, one byte
 * or three. Each row is coded on its own against the raw row before it, so no run crosses a row
 * end. RunStream writes the same control bytes by hand without checking them against the data.
 */
#include "drawfix/run_coding.h"

#include <algorithm>
#include <stdexcept>

#include "drawfix/internal/little_endian.h"

namespace drawfix {

using internal::Put32;

namespace {

// Encodes one row of `units` elements of `unit` bytes each; `above` is the
// previous row's same elements or null for the first row.
void EncodeRow(Bytes& out, const std::uint8_t* row, const std::uint8_t* above, std::size_t units, std::size_t unit,
               bool odd_row, bool empty_runs) {
  auto same_unit = [unit](const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + unit, b); };
  const std::uint8_t literal_code = odd_row ? kLiteralHigh : kLiteral;
  // A control byte with length zero stands for an empty run. The repeat still needs its value
  // unit, taken from the row's start or zeros when the row has no units.
  if (empty_runs) {
    if (above) out.push_back(kCopyAbove);
    out.push_back(kRepeat);
    out.insert(out.end(), row, row + (units ? unit : 0));
    if (!units) out.resize(out.size() + unit, 0);
    out.push_back(literal_code);
  }
  auto copy_length = [&](std::size_t i) {
    std::size_t n = 0;
    if (!above) return n;
    while (i + n < units && n < kMaxRun && same_unit(row + (i + n) * unit, above + (i + n) * unit)) ++n;
    return n;
  };
  auto repeat_length = [&](std::size_t i) {
    std::size_t n = 1;
    while (i + n < units && n < kMaxRun && same_unit(row + (i + n) * unit, row + i * unit)) ++n;
    return n;
  };
  std::size_t i = 0;
  while (i < units) {
    const std::size_t copy = copy_length(i);
    const std::size_t repeat = repeat_length(i);
    // On a tie the copy wins, as it costs one byte where a repeat also stores a unit. Row 1 of AA
    // AA AA BB under AA AA 00 BB has copy 2 and repeat 3, so it becomes 43 AA C1 BB.
    if (copy >= 2 && copy >= repeat) {
      out.push_back(static_cast<std::uint8_t>(kCopyAbove | copy));
      i += copy;
      continue;
    }
    if (repeat >= 3) {
      out.push_back(static_cast<std::uint8_t>(kRepeat | repeat));
      out.insert(out.end(), row + i * unit, row + (i + 1) * unit);
      i += repeat;
      continue;
    }
    // A literal run reaches up to the next place where another run pays.
    std::size_t n = 1;
    while (i + n < units && n < kMaxRun && copy_length(i + n) < 2 && repeat_length(i + n) < 3) ++n;
    out.push_back(static_cast<std::uint8_t>(literal_code | n));
    out.insert(out.end(), row + i * unit, row + (i + n) * unit);
    i += n;
  }
}

Bytes Encode(std::span<const std::uint8_t> image, std::uint32_t row_bytes, std::uint32_t rows, std::size_t unit,
             RunOptions options) {
  // Multiplies in 64 bits so that a large product cannot wrap round and match by accident.
  if (static_cast<std::uint64_t>(row_bytes) * rows != image.size())
    throw std::invalid_argument("image size is not row bytes times rows");
  Bytes out;
  Put32(out, row_bytes);
  Put32(out, rows);
  // A pixel row of 10 bytes gives 3 units and one uncoded byte, while the header still says 10.
  const std::size_t units = row_bytes / unit;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = image.data() + static_cast<std::size_t>(r) * row_bytes;
    EncodeRow(out, row, r ? row - row_bytes : nullptr, units, unit, r % 2 == 1, options.empty_runs);
  }
  return out;
}

}  // namespace

RunStream::RunStream(std::uint32_t row_bytes, std::uint32_t rows) {
  Put32(out_, row_bytes);
  Put32(out_, rows);
}

RunStream& RunStream::CopyAbove(unsigned length) {
  // The mask keeps the length out of the code bits, so 64 is written as 0.
  out_.push_back(static_cast<std::uint8_t>(kCopyAbove | (length & kMaxRun)));
  return *this;
}

RunStream& RunStream::Repeat(unsigned length, std::span<const std::uint8_t> value) {
  out_.push_back(static_cast<std::uint8_t>(kRepeat | (length & kMaxRun)));
  out_.insert(out_.end(), value.begin(), value.end());
  return *this;
}

RunStream& RunStream::Literal(std::span<const std::uint8_t> data, unsigned length, std::uint8_t code) {
  // Takes only the top two bits of `code`; `data` goes in whole even where its size disagrees with
  // `length`, which lets a caller build broken streams.
  out_.push_back(static_cast<std::uint8_t>((code & 0xC0) | (length & kMaxRun)));
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}

Bytes EncodeByteRuns(std::span<const std::uint8_t> image, std::uint32_t row_bytes, std::uint32_t rows,
                     RunOptions options) {
  return Encode(image, row_bytes, rows, 1, options);
}

Bytes EncodePixelRuns(std::span<const std::uint8_t> image, std::uint32_t row_bytes, std::uint32_t rows,
                      RunOptions options) {
  return Encode(image, row_bytes, rows, 3, options);
}

}  // namespace drawfix
