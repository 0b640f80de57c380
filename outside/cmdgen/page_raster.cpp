/*
 * Collects the bands of one page and joins them at page end into a single buffer of one-bit
 * planes, which goes to the callback. The header stays in force from page to page, while the band
 * list and its byte count start afresh at each page start. In checksum mode no bitmap is built and
 * the bands' checksum pairs are listed instead. A refusal returns false, which stops the decoder,
 * and leaves its reason in error_.
 */
#include "page_raster.h"

#include <algorithm>

namespace cmdgen {

bool PageRaster::Header(const DocumentHeader& header) {
  header_ = header;
  return true;
}

bool PageRaster::PageBegin(const PageStart& page) {
  page_ = page;
  bands_.clear();
  band_bytes_ = 0;
  return true;
}

bool PageRaster::BandData(const Band& band) {
  // Counted before the band is stored, so a refused band is not kept.
  band_bytes_ += band.rows.size();
  if (band_bytes_ > max_page_bytes_) {
    error_ = "page " + std::to_string(page_.number) + " has more band data than this reader takes";
    return false;
  }
  bands_.push_back(band);
  return true;
}

bool PageRaster::PageEnd(bool cancelled) {
  PageImage image;
  image.number = page_.number;
  image.cancelled = cancelled;
  image.planes = header_.planes;
  // The page covers the paper and every band.
  std::int64_t width = header_.paper_width, height = header_.paper_height;
  for (const Band& b : bands_) {
    width = std::max<std::int64_t>(width, b.band.right);
    height = std::max<std::int64_t>(height, b.band.bottom);
  }
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Rounds up to whole bytes: 20 dots take (20 + 7) / 8 = 3.
  image.row_bytes = (image.width + 7) / 8;
  const std::uint64_t bytes = static_cast<std::uint64_t>(image.planes) * image.height * image.row_bytes;
  if (header_.mode == StreamMode::kPlanes && bytes > max_page_bytes_) {
    error_ = "page " + std::to_string(page_.number) + " of " + std::to_string(image.width) + " x " +
             std::to_string(image.height) + " dots is larger than this reader takes";
    return false;
  }
  if (header_.mode == StreamMode::kChecksums) {
    for (const Band& b : bands_) {
      image.band_checksums.push_back(b.checksums[0]);
      image.band_checksums.push_back(b.checksums[1]);
    }
  } else {
    image.bits.assign(static_cast<std::size_t>(image.planes) * image.height * image.row_bytes, 0);
    for (const Band& b : bands_) {
      for (std::uint32_t r = 0; r < b.row_count; ++r) {
        // The dirty rectangle is relative to its band: band top 32, dirty top 3 and r = 2 give
        // page row 37.
        const std::uint32_t y = static_cast<std::uint32_t>(b.band.top + b.dirty.top) + r;
        for (std::uint32_t p = 0; p < image.planes; ++p) {
          const std::uint8_t* src = b.row(r, p, image.planes);
          std::uint8_t* dst = image.bits.data() + (static_cast<std::size_t>(p) * image.height + y) * image.row_bytes;
          const std::uint32_t x0 = static_cast<std::uint32_t>(b.band.left);
          if (x0 % 8 == 0) {
            // Band rows start on a byte of the page: OR the bytes in.
            for (std::uint32_t i = 0; i < b.row_bytes; ++i) dst[x0 / 8 + i] |= src[i];
          } else {
            // With x0 = 3, dot 6 lands on page dot 9: byte 1, mask 0x40.
            const std::uint32_t w = static_cast<std::uint32_t>(b.band.width());
            for (std::uint32_t x = 0; x < w; ++x)
              if ((src[x / 8] >> (7 - x % 8)) & 1) dst[(x0 + x) / 8] |= static_cast<std::uint8_t>(0x80 >> ((x0 + x) % 8));
          }
        }
      }
    }
  }
  bands_.clear();
  return on_page_(header_, image);
}

}  // namespace cmdgen
