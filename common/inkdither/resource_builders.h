// Builders of every resource format the library reads, as the printer-driver
// module outside the system would hand them over. Used by the tests, the
// benchmarks, the fuzz seeds and the halftoning tool.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace inkdither::testdriver {

using ByteVec = std::vector<std::uint8_t>;

// The text index: rows, then the three name lists.
struct IndexRow {
  int id;
  int set_id;  // 0 stands for -1
  std::string first, second;
  int x_resolution, y_resolution;
  std::string third;
  int number;
  int bits;
};

struct IndexContents {
  std::string marker = "//300";  // "//300" gives version 300; "// 300" or "//" version 200
  std::vector<IndexRow> rows;
  std::vector<std::string> first_names = {"K0", "K1", "K2", "K3"};
  std::optional<int> second_base;  // a number before the second names; none: names start with 'P'
  std::vector<std::string> second_names = {"P0", "P1", "P2"};
  std::vector<std::string> third_names = {"V0", "V1", "V2", "V3", "V4"};
  std::string line_end = "\r\n";
};
ByteVec IndexText(const IndexContents& contents);  // ends with a NUL

// Nine evenly spread node values, the default of a lookup table.
std::vector<std::uint8_t> DefaultLutNodes();

// The binary lookup-table resource.
struct LutContents {
  std::uint8_t type = 50;    // 50, 51 or 128
  std::uint8_t kind = 1;
  std::uint32_t channels = 6;
  std::vector<std::uint8_t> nodes = DefaultLutNodes();
  std::uint32_t n4 = 1;      // type 128 only
  // Output channels of the node with axis values (v1, v2, v3).
  std::function<void(int v1, int v2, int v3, std::uint8_t* out)> node_colour;
  std::array<std::uint8_t, 3> reduce_dominant{};
  std::array<std::int8_t, 3> shift_hue{};
  std::int8_t saturation_addend = 0;
  std::array<std::int8_t, 3> reduce_secondary{};
  std::array<std::int16_t, 5> densities = {100, 100, 0, 0, 0};
  std::array<std::int16_t, 4> header_values{};
  std::vector<std::uint8_t> grey_ramp;       // N1 bytes; default: the node values
  std::vector<std::uint8_t> replacements;    // N1 x C bytes; default: zeros
  std::vector<std::uint8_t> grey_table;      // type 51: 256 bytes; default: identity
  ByteVec extra;                             // the extra block, placed behind the tables
};
ByteVec LutResource(const LutContents& contents);
// Byte offset of the grid in a resource built from contents.
std::size_t LutGridOffset(const LutContents& contents);

// Ink separations used by the standard set-ups: six inks (cyan, light cyan,
// magenta, light magenta, yellow, black) from (R, G, B); and for grey sources,
// which carry ink amounts (0 white), the amount itself.
void SixInkSeparation(int r, int g, int b, std::uint8_t* out);
void GreyInk(int r, int g, int b, std::uint8_t* out);

// Extra blocks: kind 1 (model code, optional percentage record 101) and kind 2.
ByteVec ExtraBlockKind1(std::uint16_t model_code, std::optional<std::uint16_t> percentage = std::nullopt);
ByteVec ExtraBlockKind2(std::uint16_t split_table_id);

// The reference record under key 512: "CW:", key, values, FE FF.
ByteVec ReferenceRecord(std::uint8_t key, const std::vector<std::uint8_t>& values);
// Curve map groups (each a key byte and slots), ended by FF.
ByteVec CurveMap(const std::vector<std::vector<std::uint8_t>>& groups);
ByteVec MeasuredValues(std::optional<std::uint8_t> mode, const std::vector<std::uint8_t>& values);
// count curves; curve k maps v to f(k, v).
ByteVec CurveSet(int count, const std::function<std::uint8_t(int, int)>& f);

// Halftone resources.
ByteVec HalftoneIdList(const std::vector<std::uint16_t>& ids, bool terminate = true);
ByteVec GridResource(const std::vector<std::uint8_t>& nodes, std::uint16_t count_word = 32);
ByteVec ThresholdMatrix(int width, int height, const std::vector<std::uint16_t>& values);
// A dispersed-dot matrix of side 2^k with values 0 .. side^2 - 1.
std::vector<std::uint16_t> BayerValues(int side);
ByteVec DotSplitResource(const std::vector<std::array<std::uint8_t, 3>>& entries, std::uint32_t size_field = 1578);

// 32 evenly spread node values from 0 to 255.
std::vector<std::uint8_t> EvenNodes(int count);

}  // namespace inkdither::testdriver
