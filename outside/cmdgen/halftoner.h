// Turns band rows into one-bit ink planes through the halftoning library,
// loaded by name from the system folder and bound by ordinal, with a threshold
// set-up so that a dot depends only on its position and its pixel (planes do
// not depend on how a page is cut into bands).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace cmdgen {

class Halftoner {
 public:
  Halftoner() = default;
  ~Halftoner();
  Halftoner(const Halftoner&) = delete;
  Halftoner& operator=(const Halftoner&) = delete;

  // colour: 24-bit blue-green-red rows and six ink planes; otherwise 8-bit
  // grey rows (255 white) and one plane. width: the widest line to come.
  bool SetUp(bool colour, int x_resolution, int y_resolution, std::uint32_t width, std::string& error);
  void Release();

  int planes() const { return colour_ ? 6 : 1; }
  std::uint32_t width() const { return width_; }
  // Halftones count pixels of one row standing at (x, y) on the sheet into
  // planes() rows of plane_stride bytes each, one after the other.
  bool Row(const std::uint8_t* source, std::uint32_t x, std::uint32_t y, std::uint32_t count, std::uint8_t* planes,
           std::uint32_t plane_stride);

 private:
  using CmNewFn = DWORD (*)(const void*, const void*, void*, int*, HGLOBAL*);
  using SetResourceFn = DWORD (*)(HGLOBAL, const unsigned char*, int*);
  using DeleteFn = DWORD (*)(HGLOBAL);
  using GetLutFn = void* (*)(HGLOBAL);
  using HalftoneNewFn = DWORD (*)(const void*, const void*, void*, int*, HGLOBAL*);
  using HalftoneFn = DWORD (*)(HGLOBAL, const unsigned char*, unsigned char*, int, int, unsigned, unsigned, int, int,
                               void*, int);

  bool Bind(std::string& error);

  HMODULE library_ = nullptr;
  CmNewFn cm_new_ = nullptr;
  SetResourceFn cm_set_resource_ = nullptr;
  DeleteFn cm_delete_ = nullptr;
  GetLutFn cm_get_lut_ = nullptr;
  HalftoneNewFn halftone_new_ = nullptr;
  SetResourceFn halftone_set_resource_ = nullptr;
  HalftoneFn halftone_ = nullptr;
  DeleteFn halftone_delete_ = nullptr;
  HGLOBAL colour_context_ = nullptr;
  HGLOBAL halftone_context_ = nullptr;
  bool colour_ = false;
  std::uint32_t width_ = 0;
  std::vector<std::uint8_t> grey_row_;
};

}  // namespace cmdgen
