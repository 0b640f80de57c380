// Composes decoded bands into whole pages of one-bit planes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster_stream.h"

namespace cmdgen {

struct PageImage {
  std::uint32_t number = 0;
  bool cancelled = false;
  std::uint32_t width = 0, height = 0;
  std::uint32_t planes = 0;
  std::uint32_t row_bytes = 0;
  std::vector<std::uint8_t> bits;  // plane after plane, rows top to bottom, MSB first
  std::vector<std::uint64_t> band_checksums;  // checksum streams: plane 0, plane 1 per band
  bool Dot(std::uint32_t plane, std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t byte = bits[(static_cast<std::size_t>(plane) * height + y) * row_bytes + x / 8];
    return (byte >> (7 - x % 8)) & 1;
  }
};

class PageRaster : public StreamVisitor {
 public:
  using PageFunction = std::function<bool(const DocumentHeader&, const PageImage&)>;
  // Pages whose planes would need more than max_page_bytes are refused.
  explicit PageRaster(PageFunction on_page, std::size_t max_page_bytes = std::size_t{1} << 30)
      : on_page_(std::move(on_page)), max_page_bytes_(max_page_bytes) {}
  const std::string& error() const { return error_; }

  bool Header(const DocumentHeader& header) override;
  bool PageBegin(const PageStart& page) override;
  bool BandData(const Band& band) override;
  bool PageEnd(bool cancelled) override;
  bool DocumentEnd(std::uint32_t pages) override { return true; }

 private:
  PageFunction on_page_;
  std::size_t max_page_bytes_;
  std::string error_;
  DocumentHeader header_;
  PageStart page_;
  std::vector<Band> bands_;
  std::size_t band_bytes_ = 0;
};

}  // namespace cmdgen
