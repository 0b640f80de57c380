// The provider's byte buffer: an owning buffer with value semantics, the byte
// text notation for writing byte strings in code and files, and the
// hexadecimal and printable forms used in traces, keys and result texts.
//
// Byte text: between items a double quote starts quoted text, a character
// from '0' up to 0x7F starts a byte with its hexadecimal digit value (any
// character of that range that is not a digit counts as 0), anything else is
// skipped; a second such character completes the byte (value × 16 + digit),
// any other character ends it with the one digit. In quoted text "" gives one
// double quote and a single " ends it. So 01 A0 "AB" is 01 A0 41 42, and
// 0x41 is 00 41.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/object.h"

namespace ipxlink {

class BinaryData : public CObject {
  DECLARE_DYNCREATE(BinaryData)

 public:
  BinaryData() = default;
  // n zero bytes (none for n <= 0).
  explicit BinaryData(int count);
  // A copy of the count bytes (none for count <= 0).
  BinaryData(const std::uint8_t* bytes, int count);
  // The bytes the text notation gives.
  explicit BinaryData(const char* text);
  // n bytes of value b.
  static BinaryData Filled(std::uint8_t byte, int count);

  BinaryData(const BinaryData& other) = default;
  BinaryData(BinaryData&& other) noexcept = default;
  BinaryData& operator=(const BinaryData& other) = default;
  BinaryData& operator=(BinaryData&& other) noexcept = default;
  ~BinaryData() override = default;

  // Replaces the content; a count of 0 or less empties it. Returns a copy of the result.
  BinaryData Set(const std::uint8_t* bytes, int count);
  // Replaces the content with the bytes the text notation gives.
  BinaryData FromText(const char* text);
  // Keeps the first min(n, length) bytes; new bytes are zero; n <= 0 empties.
  void SetLength(int count);

  void Append(const BinaryData& other);
  void AppendByte(std::uint8_t byte);
  // Low byte first.
  void AppendWord(std::uint16_t word);
  void AppendText(const char* text);

  // First position of the byte, -1 when absent.
  int Find(std::uint8_t byte) const;
  BinaryData Left(int count) const;
  // From start (a start outside the buffer is taken as 0) count bytes; a
  // negative count or one that runs past the end takes the rest.
  BinaryData Mid(int start, int count) const;
  // Each byte as two upper-case digits followed by `separator` blanks, except
  // that "\r\n" follows every bytes_per_line-th byte instead.
  std::string HexText(int bytes_per_line, int separator) const;
  // 0x20-0x7E as themselves, any other byte as '.', "\r\n" after every bytes_per_line-th byte.
  std::string PrintableText(int bytes_per_line) const;
  // Length 2: big-endian u16; 4 or more: the first four bytes big-endian; else 0.
  std::uint32_t ToUInt() const;
  static int HexDigitValue(char c);

  int length() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint8_t operator[](int index) const { return bytes_[static_cast<std::size_t>(index)]; }

  friend bool operator==(const BinaryData& a, const BinaryData& b) { return a.bytes_ == b.bytes_; }
  friend BinaryData operator+(const BinaryData& a, const BinaryData& b);
  friend BinaryData operator+(const BinaryData& a, std::uint8_t byte);

 private:
  std::vector<std::uint8_t> bytes_;
};

// Appends the bytes the text notation gives to out.
void AppendByteText(const char* text, std::vector<std::uint8_t>& out);

}  // namespace ipxlink
