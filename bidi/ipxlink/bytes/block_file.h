// Reader of the brace-delimited block files the NetWare 16-bit helper answers
// with: blocks opened by '{' and closed by '}' (outside double quotes), each
// holding pairs KEY = "VALUE" in any order. A value cannot hold a double quote.
#pragma once

#include <cstddef>
#include <string>

namespace ipxlink {

// The helper's answer names a few print servers in a few lines each; a larger
// file does not open.
inline constexpr std::size_t kLargestBlockFile = 1u << 20;

class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens the file (a Windows path) for reading as text; 1 when it opened
  // and holds at most kLargestBlockFile bytes.
  int Open(const char* path);
  // Reads these contents as if they were the file's (what the file holds after text-mode reading).
  int OpenText(std::string contents);
  // 1 when a '{' outside double quotes was read (the file stands behind it), 0 at the end.
  int FindBlockStart();
  // 1 with the next pair of the current block; 0 when the block's '}' or the
  // end of the file comes first, and then the position goes back to where this
  // call began, so that the next FindBlockStart skips the rest of the block.
  int ReadPair(std::string& key, std::string& value);
  void Close();
  int status() const { return status_; }

 private:
  // The next character, or -1 at the end.
  int Next() { return position_ < contents_.size() ? static_cast<unsigned char>(contents_[position_++]) : -1; }

  bool open_ = false;
  int status_ = 0;
  std::string contents_;
  std::size_t position_ = 0;
};

}  // namespace ipxlink
