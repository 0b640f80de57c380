#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace rasterpng {

PngWriter::~PngWriter() { Abandon(); }

void PngWriter::Abandon() {
  if (png_) {
    auto png = static_cast<png_structp>(png_);
    auto info = static_cast<png_infop>(info_);
    png_destroy_write_struct(&png, &info);
  }
  png_ = info_ = nullptr;
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
  }
}

bool PngWriter::Open(const std::string& path, std::uint32_t width, std::uint32_t height, int channels) {
  Abandon();
  path_ = path;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    error_ = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " cannot be written";
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  auto png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  auto info = png ? png_create_info_struct(png) : nullptr;
  png_ = png;
  info_ = info;
  if (!png || !info) {
    error_ = "out of memory";
    Abandon();
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    error_ = "cannot write " + path;
    Abandon();
    return false;
  }
  png_init_io(png, file_);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool PngWriter::WriteRow(const std::uint8_t* row) {
  auto png = static_cast<png_structp>(png_);
  if (!png) return false;
  if (setjmp(png_jmpbuf(png))) {
    error_ = "cannot write " + path_;
    Abandon();
    return false;
  }
  png_write_row(png, const_cast<png_bytep>(row));
  return true;
}

bool PngWriter::Close() {
  auto png = static_cast<png_structp>(png_);
  if (!png) return false;
  if (setjmp(png_jmpbuf(png))) {
    error_ = "cannot write " + path_;
    Abandon();
    return false;
  }
  png_write_end(png, static_cast<png_infop>(info_));
  auto info = static_cast<png_infop>(info_);
  png_destroy_write_struct(&png, &info);
  png_ = info_ = nullptr;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    std::remove(path_.c_str());
  }
  return ok;
}

}  // namespace rasterpng
