// Arbitrary bytes through the raster-stream decoder and page composer, read
// in pieces of arbitrary size: only clean refusals, no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "page_raster.h"
#include "raster_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  std::size_t at = 0;
  cmdgen::PageRaster raster([](const cmdgen::DocumentHeader&, const cmdgen::PageImage&) { return true; },
                            std::size_t{64} << 20);
  std::string error;
  cmdgen::DecodeStream(
      [&](std::uint8_t* buffer, std::size_t want) {
        std::size_t n = std::min({want, piece, size - at});
        std::memcpy(buffer, data + at, n);
        at += n;
        return n;
      },
      raster, error);
  return 0;
}
