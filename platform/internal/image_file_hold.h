// Internal to the layer: the file of a loaded module or of the running program
// is held open for reading with read sharing only, as Windows holds an image,
// so that write or exclusive opens, DeleteFile and MoveFile of it give
// ERROR_SHARING_VIOLATION in every process until it is freed or ends.
#pragma once

#include <filesystem>

namespace platform::internal {

class ImageFileHold {
 public:
  explicit ImageFileHold(const std::filesystem::path& host_path);
  ~ImageFileHold();
  ImageFileHold(const ImageFileHold&) = delete;
  ImageFileHold& operator=(const ImageFileHold&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform::internal
