/*
 * Holds bytes in a vector and converts them to and from text. One parser, AppendByteText, serves
 * the text constructor, FromText and AppendText, so the notation is the same in all three. Counts
 * are signed, and a negative one is caught before it could turn into a huge vector size.
 * Operations that may read from the buffer they change work on a copy first.
 */
#include "bytes/binary_data.h"

#include <algorithm>
#include <cstring>

namespace ipxlink {

IMPLEMENT_DYNCREATE(BinaryData, CObject)

void AppendByteText(const char* text, std::vector<std::uint8_t>& out) {
  if (!text) return;
  // kBetween has nothing pending, kOneDigit holds a first digit in value, and kQuoted takes
  // characters as they are.
  enum class State { kBetween, kOneDigit, kQuoted } state = State::kBetween;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Wider than the hexadecimal digits on purpose of the notation: 'x' or ':' counts as digit 0.
    // The double quote lies below '0', so it never falls in this range.
    const bool digit_range = c >= '0' && c <= 0x7F;
    switch (state) {
      case State::kBetween:
        if (c == '"') {
          state = State::kQuoted;
        } else if (digit_range) {
          value = BinaryData::HexDigitValue(static_cast<char>(c));
          state = State::kOneDigit;
        }
        break;
      case State::kOneDigit:
        if (c == '"') {
          // A quote ends a pending byte before the text starts: 4"A" gives 04 41.
          out.push_back(static_cast<std::uint8_t>(value));
          state = State::kQuoted;
        } else if (digit_range) {
          out.push_back(static_cast<std::uint8_t>(value * 16 + BinaryData::HexDigitValue(static_cast<char>(c))));
          state = State::kBetween;
        } else {
          out.push_back(static_cast<std::uint8_t>(value));
          state = State::kBetween;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          // Reading p[1] stays inside the text, since at worst it is the terminating zero. "a""b"
          // gives 61 22 62.
          if (p[1] == '"') {
            out.push_back('"');
            ++p;
          } else {
            state = State::kBetween;
          }
        } else {
          out.push_back(c);
        }
        break;
    }
  }
  // A digit left over at the end is a whole byte: "1" gives 01. Quoted text without its closing
  // quote needs no such step, as its bytes are already out.
  if (state == State::kOneDigit) out.push_back(static_cast<std::uint8_t>(value));
}

BinaryData::BinaryData(int count) : bytes_(count > 0 ? static_cast<std::size_t>(count) : 0, 0) {}

BinaryData::BinaryData(const std::uint8_t* bytes, int count) {
  if (bytes && count > 0) bytes_.assign(bytes, bytes + count);
}

BinaryData::BinaryData(const char* text) { AppendByteText(text, bytes_); }

BinaryData BinaryData::Filled(std::uint8_t byte, int count) {
  BinaryData data;
  if (count > 0) data.bytes_.assign(static_cast<std::size_t>(count), byte);
  return data;
}

BinaryData BinaryData::Set(const std::uint8_t* bytes, int count) {
  if (bytes && count > 0) {
    // The source may lie inside this buffer.
    std::vector<std::uint8_t> copy(bytes, bytes + count);
    bytes_.swap(copy);
  } else {
    bytes_.clear();
  }
  return *this;
}

BinaryData BinaryData::FromText(const char* text) {
  std::vector<std::uint8_t> parsed;
  // Parsed aside, so that text may point into this object's own bytes until the swap.
  AppendByteText(text, parsed);
  bytes_.swap(parsed);
  return *this;
}

void BinaryData::SetLength(int count) { bytes_.resize(count > 0 ? static_cast<std::size_t>(count) : 0, 0); }

void BinaryData::Append(const BinaryData& other) {
  // Inserting a vector's own range into itself is undefined, because growth can invalidate the
  // iterators.
  if (&other == this) {
    std::vector<std::uint8_t> copy = bytes_;
    bytes_.insert(bytes_.end(), copy.begin(), copy.end());
    return;
  }
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

void BinaryData::AppendByte(std::uint8_t byte) { bytes_.push_back(byte); }

void BinaryData::AppendWord(std::uint16_t word) {
  bytes_.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes_.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Writes straight into bytes_, so text must lie outside this buffer, unlike in FromText.
void BinaryData::AppendText(const char* text) { AppendByteText(text, bytes_); }

int BinaryData::Find(std::uint8_t byte) const {
  auto it = std::find(bytes_.begin(), bytes_.end(), byte);
  return it == bytes_.end() ? -1 : static_cast<int>(it - bytes_.begin());
}

// A negative count passes through min and gives an empty buffer in the constructor.
BinaryData BinaryData::Left(int count) const { return BinaryData(data(), std::min(count, length())); }

BinaryData BinaryData::Mid(int start, int count) const {
  // With 5 bytes, Mid(3, 9) gives the last two, but Mid(7, 2) gives the first two. A caller that
  // wants nothing for a start past the end has to check the length itself.
  if (start < 0 || start >= length()) start = 0;
  const int rest = length() - start;
  if (count < 0 || count > rest) count = rest;
  return BinaryData(data() + start, count);
}

std::string BinaryData::HexText(int bytes_per_line, int separator) const {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Line breaks can need more than this; the string then grows.
  text.reserve(bytes_.size() * (2 + static_cast<std::size_t>(std::max(separator, 0))));
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    text += kDigits[bytes_[i] >> 4];
    text += kDigits[bytes_[i] & 0x0F];
    // The last byte gets its separator or line break too: 01 AB with one blank gives "01 AB ", and
    // with two bytes per line "01 AB\r\n".
    if (bytes_per_line > 0 && (i + 1) % static_cast<std::size_t>(bytes_per_line) == 0)
      text += "\r\n";
    else if (separator > 0)
      text.append(static_cast<std::size_t>(separator), ' ');
  }
  return text;
}

std::string BinaryData::PrintableText(int bytes_per_line) const {
  std::string text;
  text.reserve(bytes_.size());
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const std::uint8_t b = bytes_[i];
    text += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    if (bytes_per_line > 0 && (i + 1) % static_cast<std::size_t>(bytes_per_line) == 0) text += "\r\n";
  }
  return text;
}

std::uint32_t BinaryData::ToUInt() const {
  // 12 34 gives 0x1234. Three bytes match neither test and give 0.
  if (bytes_.size() == 2) return static_cast<std::uint32_t>(bytes_[0] << 8 | bytes_[1]);
  if (bytes_.size() >= 4)
    return static_cast<std::uint32_t>(bytes_[0]) << 24 | static_cast<std::uint32_t>(bytes_[1]) << 16 |
           static_cast<std::uint32_t>(bytes_[2]) << 8 | bytes_[3];
  return 0;
}

int BinaryData::HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // AppendByteText relies on this 0 for characters that are not digits.
  return 0;
}

BinaryData operator+(const BinaryData& a, const BinaryData& b) {
  BinaryData sum;
  // Reserved first, so that appending b does not reallocate.
  sum.bytes_.reserve(a.bytes_.size() + b.bytes_.size());
  sum.bytes_ = a.bytes_;
  sum.bytes_.insert(sum.bytes_.end(), b.bytes_.begin(), b.bytes_.end());
  return sum;
}

BinaryData operator+(const BinaryData& a, std::uint8_t byte) {
  BinaryData sum = a;
  sum.bytes_.push_back(byte);
  return sum;
}

}  // namespace ipxlink
