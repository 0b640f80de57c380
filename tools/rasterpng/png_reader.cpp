/*
 * Decodes a PNG through libpng's simplified API, header first, since the pixel buffer is sized
 * from it.
 */
#include "png_reader.h"

#include <png.h>

#include <cstring>

namespace rasterpng {

bool ReadPngRgb(const std::string& path, RgbPicture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = image.width;
  picture.height = image.height;
  // PNG_IMAGE_SIZE depends on the format set above: 10 x 4 RGB pixels need 120 bytes.
  picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    error = "cannot decode " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace rasterpng
