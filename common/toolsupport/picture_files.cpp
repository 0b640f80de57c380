/*
 * Reads a picture's header byte by byte through a buffer, then its rows in bulk, and writes the
 * matching header for output. ReadPictureHeader must run before the first Row, since it leaves the
 * reader just past the single blank that ends the header. The count of consumed bytes covers what
 * was handed out, not what was buffered, which lets the size check work out how many pixel bytes
 * remain.
 */
#include "common/toolsupport/picture_files.h"

#include <algorithm>
#include <cstring>

#include "common/toolsupport/arguments.h"

namespace toolsupport {

bool PictureReader::Word(std::string& word, std::string& error) {
  word.clear();
  int c;
  while ((c = Get(error)) >= 0) {
    // A comment does not end a word: "25#x", a newline and "5 " give 255.
    if (c == '#') {
      while ((c = Get(error)) >= 0 && c != '\n') {
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!word.empty()) return true;
      continue;
    }
    if (word.size() >= 16) return false;  // no header word is this long
    word += static_cast<char>(c);
  }
  // The data ended before a blank closed the word, so even a partial word is refused.
  return false;
}

bool PictureReader::Row(std::uint8_t* row, std::size_t size, std::string& error) {
  // Bytes buffered while reading the header go out first; the rest is read straight into the row.
  const std::size_t from_buffer = std::min(size, end_ - at_);
  std::memcpy(row, buffer_.data() + at_, from_buffer);
  at_ += from_buffer;
  consumed_ += from_buffer;
  if (from_buffer == size) return true;
  if (!file_.ReadExactly(row + from_buffer, size - from_buffer, error)) return false;
  consumed_ += size - from_buffer;
  return true;
}

int PictureReader::Get(std::string& error) {
  if (at_ == end_) {
    long long got = file_.Read(buffer_.data(), buffer_.size(), error);
    // End of file and a failed read both give -1.
    if (got <= 0) return -1;
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  ++consumed_;
  return buffer_[at_++];
}

bool ReadPictureHeader(PictureReader& reader, const std::string& path, PictureHeader& header, std::string& error,
                       bool grey_allowed) {
  std::string magic, width, height, depth;
  if (!reader.Word(magic, error) || (magic != "P6" && (magic != "P5" || !grey_allowed))) {
    const char* expected = grey_allowed ? "a binary PPM (P6) or PGM (P5) picture" : "a binary PPM (P6) picture";
    // A message already set by a failed read is kept.
    if (error.empty()) error = "'" + path + "' is not " + expected;
    return false;
  }
  if (!reader.Word(width, error) || !reader.Word(height, error) || !reader.Word(depth, error)) {
    if (error.empty()) error = "'" + path + "' has a cut or malformed picture header";
    return false;
  }
  auto w = ParseNumber(width, "picture width", {1, 65535}, error);
  // Height is parsed only after a valid width, so the first message survives.
  auto h = w ? ParseNumber(height, "picture height", {1, 65535}, error) : std::nullopt;
  if (!w || !h) {
    error = "'" + path + "': " + error;
    return false;
  }
  if (depth != "255") {
    error = "'" + path + "': only 8 bits per sample (a maximum of 255) are read, not '" + depth + "'";
    return false;
  }
  header.width = static_cast<int>(*w);
  header.height = static_cast<int>(*h);
  header.channels = magic == "P6" ? 3 : 1;
  if (reader.file().is_regular()) {
    // Widened before multiplying: 65535 x 65535 x 3 is 12884508675, too large for 32 bits.
    const std::uint64_t needed = static_cast<std::uint64_t>(header.width) * header.height * header.channels;
    // The min keeps the subtraction from wrapping below zero. A 20-byte P6 file with an 11-byte
    // header holds 9 bytes, too few for the 12 of a 2 x 2 picture.
    const std::uint64_t held = reader.file().size() - std::min(reader.file().size(), reader.consumed());
    if (held < needed) {
      error = "'" + path + "' is cut short: a " + width + " x " + height + " picture needs " + std::to_string(needed) +
              " bytes of pixels, the file holds " + std::to_string(held);
      return false;
    }
  }
  return true;
}

bool PictureWriter::Create(const std::string& path, const char* magic, const PictureHeader& header,
                           std::string& error) {
  const std::string text =
      std::string(magic) + "\n" + std::to_string(header.width) + " " + std::to_string(header.height) + "\n255\n";
  return file_.Create(path, error) && file_.Write(text.data(), text.size(), error);
}

}  // namespace toolsupport
