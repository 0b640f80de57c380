// Files a tool reads or writes, with a message naming the file and saying
// why in words when one cannot be used: missing, a folder, not readable,
// empty where content is needed, cut short, or a failed write. Input is read
// in pieces, so a tool's memory follows what it holds, not the file's size.
// An output file appears whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/whole_file_output.h"

namespace toolsupport {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the file for reading; false with a message when it does not exist,
  // is a folder, cannot be read, or (unless empty_allowed) is empty.
  bool Open(const std::string& path, std::string& error, bool empty_allowed = false);
  // Up to `size` bytes; 0 at the end of the file, -1 with a message on failure.
  long long Read(void* buffer, std::size_t size, std::string& error);
  // Exactly `size` bytes; false with a message when the file ends before.
  bool ReadExactly(void* buffer, std::size_t size, std::string& error);
  // Hands the rest of the file to `take` in pieces of at most piece_size
  // bytes, read into one buffer. False when reading failed (with a message)
  // or when `take` returned false (the message is then the caller's).
  bool Stream(std::size_t piece_size, const std::function<bool(const std::uint8_t*, std::size_t)>& take,
              std::string& error);
  // The size of a regular file when it was opened (0 for a pipe or device).
  std::uint64_t size() const { return size_; }
  bool is_regular() const { return regular_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool regular_ = false;
  std::string path_;
};

// The whole of a small file; refused with a message beyond max_bytes.
bool ReadWholeFile(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& contents,
                   std::string& error, bool empty_allowed = false);

// An output file that replaces the one of its name only when Close succeeds:
// until then, and after any failure or without Close, the earlier file stays
// as it was and nothing half-written is left. Devices and pipes are written
// in place.
class OutputFile {
 public:
  // Opens the output; false with a message.
  bool Create(const std::string& path, std::string& error);
  bool Write(const void* data, std::size_t size, std::string& error);
  // Puts the bytes on the disk and lets go of the file's handle; the earlier
  // file stays until Close.
  bool Finish(std::string& error);
  // Puts the written bytes in the file's place, reporting a failure the
  // system saved until then.
  bool Close(std::string& error);

 private:
  platform::WholeFileOutput output_;
  std::string path_;
};

// Writes the bytes as the whole of the file, or leaves the file as it was.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace toolsupport
