// The text index that maps the job's parameters to a table id.
#pragma once

#include <cstdint>

#include "colour/cm_context.h"

namespace inkdither {

struct IndexKeys {
  std::int32_t kind;           // first-name position
  std::int32_t variant;        // third-name position
  std::int32_t second_name;    // second-name position plus base
  std::int32_t number;
  std::int32_t x_resolution;
  std::int32_t y_resolution;
  std::int32_t bits;           // matched from version 300 on
};

struct IndexSelection {
  DWORD code = CM_OK;          // 0x300 no matching row or a bad index, 0x101 memory
  std::int32_t version = 200;
  std::int32_t row_id = 0;
  std::int32_t halftone_set_id = -1;
};

// Parses the index text and selects the last matching row.
IndexSelection SelectIndexRow(Bytes text, const IndexKeys& keys);

// Length of the index text at p: up to its NUL or 0x1A byte.
std::size_t MeasureIndexText(const unsigned char* p);

}  // namespace inkdither
