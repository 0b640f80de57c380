// The plain-text trace of one installer run, written only when the switch
// string or the marker file asks for it.
#pragma once

#include <string>
#include <string_view>

#include "internal/owned_handle.h"

namespace linkinstall {

class SetupLog {
 public:
  SetupLog() = default;
  SetupLog(const SetupLog&) = delete;
  SetupLog& operator=(const SetupLog&) = delete;

  // Creates or empties the file; the first log opened stays, and a file that
  // cannot be created leaves the log closed.
  void Open(const std::string& path);
  bool IsOpen() const { return file_.valid(); }
  const std::string& path() const { return path_; }

  // The text and "\r\n"; a failed write is ignored.
  void Write(std::string_view text);
  // The text, then the thread's last error as the failed operation left it.
  void WriteError(std::string_view text);

 private:
  std::string path_;
  OwnedHandle file_;
};

}  // namespace linkinstall
