// The colour matching and halftoning library: a caller-driven colour context
// that builds a three-dimensional lookup table from the caller's resources, and
// a halftone context that turns lines of grey or colour pixels into packed one-
// or two-bit ink planes. Every entry answers 0 or one of the codes below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

extern "C" {

// Result codes shared by both halves.
constexpr DWORD CM_OK = 0;
constexpr DWORD CM_ERR_ALLOC = 0x101;
constexpr DWORD CM_ERR_LOCK = 0x102;
constexpr DWORD CM_ERR_UNLOCK = 0x103;
constexpr DWORD CM_ERR_FREE = 0x104;
constexpr DWORD CM_ERR_MODE = 0x200;
constexpr DWORD CM_ERR_PARAM = 0x201;
constexpr DWORD CM_ERR_PARAM2 = 0x202;
constexpr DWORD CM_ERR_PARAM3 = 0x203;
constexpr DWORD CM_ERR_SEGMENT = 0x206;
constexpr DWORD CM_ERR_ENABLE = 0x208;
constexpr DWORD CM_ERR_BITS = 0x20A;
constexpr DWORD CM_ERR_OPTION = 0x20B;
constexpr DWORD CM_ERR_RESOURCE = 0x300;

constexpr std::int32_t HT_PARAMS_VERSION = 0x000300C8;

// Keys of the caller's keyed list.
constexpr std::int32_t CM_KEY_GAMMA = 1;
constexpr std::int32_t CM_KEY_CURVES = 256;
constexpr std::int32_t CM_KEY_CURVES_UNUSED = 257;
constexpr std::int32_t CM_KEY_REFERENCE = 512;

struct CmKeyedPair {
  std::int32_t key;
  const void* pointer;
};

// A count followed by count pairs.
struct CmKeyedList {
  std::int32_t count;
  CmKeyedPair pairs[1];
};

struct CmParams {
  std::int32_t colour_model_kind;   // 0
  std::int32_t brightness;          // 1: -50..50
  std::int32_t contrast;            // 2: -50..50
  std::int32_t saturation;          // 3: -50..50
  std::int32_t offsets[3];          // 4..6: -50..50
  std::int32_t index_number;        // 7
  std::int32_t index_second_name;   // 8
  std::int32_t colour_mode;         // 9
  std::int32_t variant;             // 10
  std::int32_t grey_axis_option;    // 11
  std::int32_t unused12;
  std::int32_t unused13;
  const CmKeyedList* keyed_list;    // 14
};

struct HalftoneParams {
  std::int32_t kind;             // 0: 0, 1 or 3
  std::int32_t sub_kind;         // 1
  std::int32_t pixel_layout;     // 2
  std::int32_t ink_set;          // 3: 0 grey, 3 colour
  std::int32_t x_resolution;     // 4
  std::int32_t y_resolution;     // 5
  std::int32_t bits_per_pixel;   // 6: 1 or 2
  std::int32_t replication;      // 7
  std::int32_t unused8;
  std::int32_t line_width;       // 9
  std::int32_t halftone_variant; // 10
  std::int32_t version;          // 11: HT_PARAMS_VERSION
  std::int32_t unused12;
};
static_assert(sizeof(HalftoneParams) == 13 * 4);

struct CmLut {
  std::uint32_t reserved0;
  std::uint32_t lut_kind;
  std::uint32_t channels;
  std::uint32_t grey_axis;
  std::int32_t header_values[4];
  std::int32_t density_values[5];  // [0] = h, [1] = g
  std::uint32_t node_counts[4];
  std::uint8_t node_values[3][36];
  std::uint8_t reserved_nodes[36];
  std::uint8_t grey_curve[256];
  std::uint8_t* data;
  HGLOBAL data_block;
  std::int32_t row_id;
  std::int32_t halftone_set_id;
  std::uint64_t data_size;          // bytes of the grid (reserved for the caller)
  std::uint8_t* extra_block;
  HGLOBAL extra_block_handle;
  std::uint64_t extra_block_size;   // bytes of the extra block (reserved for the caller)
  HGLOBAL own_block;
};

DWORD CmNew(const CmParams* cm, const HalftoneParams* ht, void* reserved, int* next_id, HGLOBAL* out);
DWORD CmSetResource(HGLOBAL handle, const unsigned char* resource, int* next_id);
DWORD CmDelete(HGLOBAL handle);
CmLut* CmGetLut(HGLOBAL handle);
DWORD HalftoneNew(const HalftoneParams* ht, const CmLut* lut, void* reserved, int* next_id, HGLOBAL* out);
DWORD HalftoneSetResource(HGLOBAL handle, const unsigned char* resource, int* next_id);
DWORD Halftone(HGLOBAL handle, const unsigned char* source, unsigned char* destination, int plane_stride,
               int bit_position, unsigned count, unsigned start_x, int enable, int line_y, void* reserved,
               int option);
DWORD HalftoneDelete(HGLOBAL handle);

}  // extern "C"
