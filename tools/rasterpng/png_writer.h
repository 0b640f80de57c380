// Writes an 8-bit grey or RGB PNG row by row, so a large picture never needs
// to be in memory whole. The file appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/whole_file_output.h"

namespace rasterpng {

class PngWriter {
 public:
  PngWriter() = default;
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // channels: 1 grey or 3 RGB. False with error() set when the file cannot be made.
  bool Open(const std::string& path, std::uint32_t width, std::uint32_t height, int channels);
  bool WriteRow(const std::uint8_t* row);
  bool Close();
  const std::string& error() const { return error_; }

 private:
  void Abandon();
  bool Failed(const std::string& verb);
  platform::WholeFileOutput file_;
  void* png_ = nullptr;
  void* info_ = nullptr;
  std::string path_, error_;
};

}  // namespace rasterpng
