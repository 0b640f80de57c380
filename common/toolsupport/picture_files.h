// Binary PPM (P6) and PGM (P5) pictures of 8 bits a sample, read and written
// a row at a time: the header's words (with '#' comments), its sizes checked
// against the file's before any row is read, then the rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/toolsupport/tool_files.h"

namespace toolsupport {

class PictureReader {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  const InputFile& file() const { return file_; }
  std::uint64_t consumed() const { return consumed_; }

  // The next word of the header; '#' starts a comment to the end of the line.
  // The blank after the word is taken with it, as the format wants before data.
  bool Word(std::string& word, std::string& error);
  // The next `size` bytes of pixels; false with a message when the file ends.
  bool Row(std::uint8_t* row, std::size_t size, std::string& error);

 private:
  int Get(std::string& error);

  InputFile file_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1 << 16);
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t consumed_ = 0;
};

struct PictureHeader {
  int width = 0, height = 0, channels = 0;  // 3 for P6, 1 for P5
};

// Reads the header of a P6 or (when grey_allowed) P5 picture, sides from 1
// to 65535, samples of at most 255; a regular file must hold every pixel.
bool ReadPictureHeader(PictureReader& reader, const std::string& path, PictureHeader& header, std::string& error,
                       bool grey_allowed = true);

// An output picture written row by row.
class PictureWriter {
 public:
  bool Create(const std::string& path, const char* magic, const PictureHeader& header, std::string& error);
  bool Row(const std::vector<std::uint8_t>& row, std::string& error) { return Row(row.data(), row.size(), error); }
  bool Row(const std::uint8_t* row, std::size_t size, std::string& error) { return file_.Write(row, size, error); }
  bool Close(std::string& error) { return file_.Close(error); }

 private:
  OutputFile file_;
};

}  // namespace toolsupport
