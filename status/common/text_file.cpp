/*
 * Converts line ends while moving whole files between disk and memory, and cuts loaded text into
 * bounded pieces. CreateFileA handles transfer raw bytes, so both file functions do the conversion
 * here, character by character. LinePieces and its pieces are views into the caller's text, which
 * must outlive them.
 */
#include "text_file.h"

#include "owned_handle.h"
#include "platform/bounded_read.h"
#include "platform/files.h"

namespace status {

std::optional<std::string> ReadTextFile(LPCSTR path) {
  OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string raw;
  if (!platform::ReadFileToEndWithin(file.get(), kLargestTextFile, raw)) return std::nullopt;
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // A CR goes when an LF follows directly: "a\r\r\nb" becomes "a\r\nb", and a final CR stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

bool LinePieces::Next(std::string_view& piece) {
  if (position_ >= text_.size()) return false;
  size_t end = position_;
  // With a limit of 4, "abcdef\n" comes out as "abcd" and then "ef\n".
  while (end < text_.size() && end - position_ < limit_) {
    if (text_[end++] == '\n') break;
  }
  piece = text_.substr(position_, end - position_);
  position_ = end;
  return true;
}

bool WriteTextFile(LPCSTR path, std::string_view text) {
  OwnedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace status
