// PNG files through libpng: rows streamed one at a time, fast compression.
#include "platform/ui/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace platform::ui {
namespace {

// Closes the stream when its File goes out of scope, so the early returns of WritePng and ReadPng
// give the handle back as well.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The error pointer given at creation is the caller's string, so the message lands there first.
// The jump then returns control to the setjmp in write_rows or read_rows, which destroys the
// libpng structures and reports false. libpng does not allow this handler to return.
void on_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message ? message : "PNG error";
  png_longjmp(png, 1);
}

// Warnings are dropped here, so they neither reach libpng's default output nor overwrite `error`
// for a picture that is otherwise fine.
void on_warning(png_structp, png_const_charp) {}

// Writes rows into an open file; false with `error` set on failure. Kept apart
// from anything with a destructor because of the long jump.
bool write_rows(std::FILE* file, const RasterPicture& picture, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // the surface keeps blue, green, red
  // Rows are found by stride, not by width * 3, because each may end in padding bytes that libpng
  // must not see as pixels.
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool read_rows(std::FILE* file, RasterPicture& picture, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // A picture wider or higher than this ends in on_error while its header is read, before the
  // pixel buffer is sized from it.
  png_set_user_limits(png, 16384, 16384);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    error = "not an 8-bit RGB picture";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_bgr(png);
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  // Three bytes a pixel, rounded up to a multiple of four: a width of 5 gives 15 + 3 = 18, masked
  // down to 16.
  picture.stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
  picture.pixels.assign(picture.stride * static_cast<std::size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y)
    png_read_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool WritePng(const RasterPicture& picture, const std::filesystem::path& path, std::string& error) {
  // Checked before the disk is touched. The buffer must hold a full stride for every row, the last
  // one included, since write_rows steps through it without further checks.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < picture.stride * static_cast<std::size_t>(picture.height) ||
      picture.stride < static_cast<std::size_t>(picture.width) * 3) {
    error = "empty picture";
    return false;
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  bool written;
  {
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
      error = std::error_code(errno, std::generic_category()).message();
      return false;
    }
    written = write_rows(file.get(), picture, error);
    // A full disk may show only when the buffered bytes are flushed, so this has to succeed before
    // the rename. The block then closes the file first.
    if (written && std::fflush(file.get()) != 0) {
      error = std::error_code(errno, std::generic_category()).message();
      written = false;
    }
  }
  std::error_code code;
  if (written) std::filesystem::rename(temporary, path, code);
  // The message is taken from `code` before the removal reuses it.
  if (!written || code) {
    if (code) error = code.message();
    std::filesystem::remove(temporary, code);
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, RasterPicture& picture, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::error_code(errno, std::generic_category()).message();
    return false;
  }
  return read_rows(file.get(), picture, error);
}

}  // namespace platform::ui
