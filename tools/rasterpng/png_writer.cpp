/*
 * Passes rows to libpng, whose encoded bytes come back through a write callback into the output
 * file object. Open must succeed before WriteRow and Close, which return false while no PNG is
 * under way. A failed write words the error and abandons both libpng's state and the file, so
 * later calls fail too. Only Close commits the file.
 */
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
  file_.Abandon();
}

bool PngWriter::Failed(const std::string& verb) {
  const int reason = file_.error_number();
  error_ = "cannot " + verb + " " + path_ + (reason ? std::string(": ") + std::strerror(reason) : std::string());
  Abandon();
  return false;
}

namespace {

void WriteToOutput(png_structp png, png_bytep data, png_size_t size) {
  // png_error does not return: it jumps to the setjmp of the method now running.
  if (!static_cast<platform::WholeFileOutput*>(png_get_io_ptr(png))->Write(data, size)) png_error(png, "write");
}

void FlushNothing(png_structp) {}

}  // namespace

bool PngWriter::Open(const std::string& path, std::uint32_t width, std::uint32_t height, int channels) {
  Abandon();
  path_ = path;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    error_ = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " cannot be written";
    return false;
  }
  if (!file_.Open(path)) return Failed("create");
  auto png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  auto info = png ? png_create_info_struct(png) : nullptr;
  png_ = png;
  info_ = info;
  if (!png || !info) {
    error_ = "out of memory";
    Abandon();
    return false;
  }
  // A jump is valid only while the function that called setjmp is still running, so WriteRow and
  // Close each set their own.
  if (setjmp(png_jmpbuf(png))) return Failed("write");
  png_set_write_fn(png, &file_, WriteToOutput, FlushNothing);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool PngWriter::WriteRow(const std::uint8_t* row) {
  auto png = static_cast<png_structp>(png_);
  if (!png) return false;
  if (setjmp(png_jmpbuf(png))) return Failed("write");
  png_write_row(png, const_cast<png_bytep>(row));
  return true;
}

bool PngWriter::Close() {
  auto png = static_cast<png_structp>(png_);
  if (!png) return false;
  if (setjmp(png_jmpbuf(png))) return Failed("write");
  png_write_end(png, static_cast<png_infop>(info_));
  auto info = static_cast<png_infop>(info_);
  png_destroy_write_struct(&png, &info);
  // Cleared before the commit, so that a failed commit or the destructor does not free them twice.
  png_ = info_ = nullptr;
  return file_.Commit() || Failed("write");
}

}  // namespace rasterpng
