// A named host file written whole or not at all. The bytes of a regular file
// (or of a name not taken yet) go to a temporary beside it, which replaces the
// file only once every byte is on the disk: a failure, or an output dropped
// before Commit, leaves the earlier file as it was and no temporary. A device
// or a pipe (e.g. /dev/stdout, a FIFO) cannot be replaced and is written in
// place.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class WholeFileOutput {
 public:
  WholeFileOutput() = default;
  ~WholeFileOutput();  // removes the temporary of an output not committed
  WholeFileOutput(const WholeFileOutput&) = delete;
  WholeFileOutput& operator=(const WholeFileOutput&) = delete;

  // Opens the output for the file at host_path; false on failure, with the
  // host's error number in error_number().
  bool Open(const std::string& host_path);
  bool Write(const void* data, std::size_t size);
  // Puts the bytes on the disk and closes the output, keeping the earlier
  // file until Commit: a program writing many files holds no handle for each.
  bool Finish();
  // Finishes the output if needed and puts the bytes on the disk and the temporary in the file's place; after a
  // failure the temporary is gone and the earlier file is untouched.
  bool Commit();
  // Drops what was written: the temporary is removed.
  void Abandon();

  // The host error number (errno) of the last failure.
  int error_number() const { return error_number_; }
  // True when the output goes to a temporary that Commit renames.
  bool replaces() const { return !temporary_.empty(); }

 private:
  bool Failed();

  int fd_ = -1;
  bool finished_ = false;
  std::string target_;
  std::string temporary_;
  int error_number_ = 0;
};

}  // namespace platform
