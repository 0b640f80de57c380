/*
 * Loads a block file into memory and scans it with a single read position. A caller opens it with
 * Open or OpenText, calls FindBlockStart, then ReadPair until that gives 0, and starts again with
 * FindBlockStart for the next block. status_ keeps the result of the latest of these calls.
 */
#include "bytes/block_file.h"

#include <cctype>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/handle_table.h"

namespace ipxlink {
namespace {

// Closes the handle when it goes out of scope.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// isalnum is defined only for unsigned char values and EOF, so the range test comes first; it also
// keeps keys to ASCII.
bool LetterOrDigit(int c) { return c >= 0 && c < 0x80 && std::isalnum(c); }

}  // namespace

BlockFile::~BlockFile() {
  if (open_) Close();
}

int BlockFile::Open(const char* path) {
  if (open_) Close();
  // Set before any early return, each of which then reports failure.
  status_ = 0;
  FileHandle file{CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return status_;
  std::string raw;
  if (!platform::ReadFileToEndWithin(file.handle, kLargestBlockFile, raw)) return status_;
  // Text mode: a line end "\r\n" reads as "\n".
  std::string text;
  text.reserve(raw.size());
  // A '\r' without '\n' behind it stays in the text.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  return OpenText(std::move(text));
}

int BlockFile::OpenText(std::string contents) {
  contents_ = std::move(contents);
  position_ = 0;
  open_ = true;
  status_ = 1;
  return status_;
}

int BlockFile::FindBlockStart() {
  if (!open_) return status_ = 0;
  // Starting unquoted is right because ReadPair stops either behind a closing quote or back where
  // it began.
  bool quoted = false;
  for (int c = Next(); c >= 0; c = Next()) {
    if (c == '"') quoted = !quoted;
    else if (c == '{' && !quoted) return status_ = 1;
  }
  return status_ = 0;
}

int BlockFile::ReadPair(std::string& key, std::string& value) {
  key.clear();
  value.clear();
  if (!open_) return status_ = 0;
  // Going back here also makes a repeated ReadPair give 0 again at the same '}'. Use key and value
  // only after a result of 1.
  const std::size_t start = position_;
  int state = 1;
  for (int c = Next(); c >= 0; c = Next()) {
    switch (state) {
      case 1:  // expecting the key
        if (LetterOrDigit(c)) {
          key += static_cast<char>(c);
          state = 2;
        } else if (c == '}') {
          position_ = start;
          return status_ = 0;
        }
        break;
      case 2:  // in the key
        if (LetterOrDigit(c)) key += static_cast<char>(c);
        else if (c == '=') state = 4;
        else if (c == '}') {
          position_ = start;
          return status_ = 0;
        } else state = 3;
        break;
      // The key ended at its first other character; anything up to '=' is skipped, so A B = "x"
      // has the key A.
      case 3:  // after the key
        if (c == '=') state = 4;
        else if (c == '}') {
          position_ = start;
          return status_ = 0;
        }
        break;
      case 4:  // after '='
        if (c == '"') state = 5;
        else if (c == '}') {
          position_ = start;
          return status_ = 0;
        }
        break;
      // Braces are plain characters here: NAME = "A}" gives the value A}.
      case 5:  // in the value; the pair is whole at its closing quote
        if (c == '"') return status_ = 1;
        value += static_cast<char>(c);
        break;
    }
  }
  // The text ended inside a pair, so its partial key and value are dropped.
  position_ = start;
  key.clear();
  value.clear();
  return status_ = 0;
}

void BlockFile::Close() {
  open_ = false;
  contents_.clear();
  position_ = 0;
  status_ = 1;
}

}  // namespace ipxlink
