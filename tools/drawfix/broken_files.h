// Broken recordings, one per way a file can lie about itself: sizes that are
// negative or run past the end, run streams that do not add up, payloads too
// short for what their headers claim, objects too short for their kind, and
// 4/1 records that name no 4/0 record. A reader must refuse each one cleanly.
#pragma once

#include <string_view>
#include <vector>

#include "drawfix/draw_command_writer.h"

namespace drawfix {

struct BrokenPage {
  std::string_view name;
  std::string_view fault;  // what is wrong, in words
  Bytes page;
  std::uint32_t record;  // offset of the broken record
};
std::vector<BrokenPage> BrokenPages();

struct BrokenObjects {
  std::string_view name;
  std::string_view fault;
  Bytes objects;
  std::uint32_t object;  // offset a draw-command record would name
};
std::vector<BrokenObjects> BrokenObjectFiles();

}  // namespace drawfix
