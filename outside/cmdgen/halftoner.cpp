/*
 * Drives the halftoning library through two contexts, one for colour and one for halftoning, to
 * turn rows of pixels into one-bit ink planes. SetUp loads and binds the library, builds the
 * resources in memory and feeds each context what it asks for by number; Row then halftones one
 * line at a time. The halftone context is created from the colour context's table, so the colour
 * side has to be complete first. Release drops both contexts but keeps the library loaded for the
 * next SetUp.
 */
#include "halftoner.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/inkdither/inkdither.h"
#include "common/inkdither/resource_builders.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace cmdgen {
namespace {

using inkdither::testdriver::ByteVec;
namespace rb = inkdither::testdriver;

// The numbers link the resources: the index, asked for as 0, names row 1201 and set 500, and the
// set lists the grid 600 and the matrices 601 to 604.
constexpr int kRowId = 1201;
constexpr int kSetId = 500;
constexpr int kGridId = 600;
constexpr int kMatrixId = 601;  // 601..604
constexpr int kMatrixSide = 16;

// The printer's six-ink separation: the standard one, except that black
// reaches 255 on black. The standard separation stops black at 254, whose
// level leaves the threshold matrix's top cell of every black area without a
// black dot, and the kernel gives that cell to cyan (the top of its range):
// black areas would print a blue dot in every 16 x 16 dots. The other inks
// are the standard ones (they take half the black amount, the same either way).
void PrinterSeparation(int r, int g, int b, std::uint8_t* out) {
  rb::SixInkSeparation(r, g, b, out);
  const int grey = 255 - std::max({r, g, b});
  // Slot 5 is black. It stays 0 below a grey of 128 and then climbs by two a step: 128 gives 1,
  // 200 gives 145 and 255 gives 255.
  out[5] = static_cast<std::uint8_t>(grey < 128 ? 0 : std::min(255, 2 * (grey - 128) + 1));
}

struct Resources {
  std::map<int, ByteVec> colour, halftone;
};

Resources ThresholdResources(const HalftoneParams& ht, bool colour) {
  Resources r;
  rb::IndexContents index;
  index.rows.push_back(rb::IndexRow{kRowId, kSetId, "K" + std::to_string(ht.kind), "P0", ht.x_resolution,
                                    ht.y_resolution, "V0", 1, ht.bits_per_pixel});
  r.colour[0] = rb::IndexText(index);
  rb::LutContents lut;
  lut.kind = 1;
  lut.channels = colour ? 6 : 1;
  lut.node_colour = colour ? PrinterSeparation : rb::GreyInk;
  lut.densities = {350, 100, 0, 0, 0};
  r.colour[kRowId] = rb::LutResource(lut);
  r.halftone[kSetId] = rb::HalftoneIdList({kGridId, kMatrixId, kMatrixId + 1, kMatrixId + 2, kMatrixId + 3});
  r.halftone[kGridId] = rb::GridResource(rb::EvenNodes(32));
  const auto values = rb::BayerValues(kMatrixSide);
  // All four matrices get the same values.
  for (int k = 0; k < 4; ++k) r.halftone[kMatrixId + k] = rb::ThresholdMatrix(kMatrixSide, kMatrixSide, values);
  return r;
}

// Answers the library's requests for resources until it asks for no more.
DWORD Feed(HGLOBAL context, int next, const std::map<int, ByteVec>& resources,
           DWORD (*set)(HGLOBAL, const unsigned char*, int*)) {
  // next is this function's own copy, which each call of set overwrites with the number wanted
  // next; -1 ends the loop. A number without a resource is answered with a null pointer, leaving
  // it to the library to go on or fail.
  while (next != -1) {
    auto it = resources.find(next);
    DWORD code = set(context, it == resources.end() ? nullptr : it->second.data(), &next);
    if (code != CM_OK) return code;
  }
  return CM_OK;
}

template <class Fn>
bool BindOrdinal(HMODULE library, WORD ordinal, Fn& out) {
  // MAKEINTRESOURCEA packs the number into the name argument, which makes GetProcAddress look up
  // an ordinal instead of a name.
  out = platform::EntryAs<Fn>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
  return out != nullptr;
}

}  // namespace

Halftoner::~Halftoner() {
  // The contexts go first, because the functions that delete them live in the library freed next.
  Release();
  if (library_) FreeLibrary(library_);
}

bool Halftoner::Bind(std::string& error) {
  if (library_) return true;
  library_ = LoadLibraryA("inkdither.DLL");
  if (!library_) {
    error = "inkdither.DLL cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // Stops at the first missing ordinal. The library is then let go and library_ set back to null,
  // so a later SetUp tries again from the start and does not take a half-bound library for a ready
  // one.
  bool ok = BindOrdinal(library_, 1, cm_new_) && BindOrdinal(library_, 2, cm_set_resource_) &&
            BindOrdinal(library_, 3, cm_delete_) && BindOrdinal(library_, 4, cm_get_lut_) &&
            BindOrdinal(library_, 5, halftone_new_) && BindOrdinal(library_, 6, halftone_set_resource_) &&
            BindOrdinal(library_, 7, halftone_) && BindOrdinal(library_, 8, halftone_delete_);
  if (!ok) {
    error = "inkdither.DLL lacks an entry of ordinals 1 to 8";
    FreeLibrary(library_);
    library_ = nullptr;
  }
  return ok;
}

// May be called at any time, also twice or before a library is loaded, since a context exists only
// once its delete function is bound. The width of 0 tells the caller that a new SetUp is needed.
void Halftoner::Release() {
  if (halftone_context_) halftone_delete_(halftone_context_);
  if (colour_context_) cm_delete_(colour_context_);
  halftone_context_ = colour_context_ = nullptr;
  width_ = 0;
}

bool Halftoner::SetUp(bool colour, int x_resolution, int y_resolution, std::uint32_t width, std::string& error) {
  Release();
  if (!Bind(error)) return false;
  colour_ = colour;
  HalftoneParams ht{};
  ht.version = HT_PARAMS_VERSION;
  ht.kind = 3;  // threshold matrices
  ht.bits_per_pixel = 1;
  ht.ink_set = colour ? 3 : 0;
  ht.pixel_layout = colour ? 1 : 0;
  ht.x_resolution = x_resolution;
  ht.y_resolution = y_resolution;
  ht.line_width = static_cast<std::int32_t>(width);
  CmParams cm{};
  cm.index_number = 1;
  const Resources resources = ThresholdResources(ht, colour);
  int next = 0;
  // Each later step runs only while code is still CM_OK. Both creating calls write the first
  // resource number wanted into next, so the variable can serve the two contexts in turn.
  DWORD code = cm_new_(&cm, &ht, nullptr, &next, &colour_context_);
  if (code == CM_OK) code = Feed(colour_context_, next, resources.colour, cm_set_resource_);
  if (code == CM_OK) code = halftone_new_(&ht, cm_get_lut_(colour_context_), nullptr, &next, &halftone_context_);
  if (code == CM_OK) code = Feed(halftone_context_, next, resources.halftone, halftone_set_resource_);
  if (code != CM_OK) {
    char text[64];
    std::snprintf(text, sizeof text, "halftone set-up failed with code %#lx", static_cast<unsigned long>(code));
    error = text;
    // Frees whatever context was already made, so a failed set-up leaves none behind and Row
    // refuses to work.
    Release();
    return false;
  }
  width_ = width;
  grey_row_.resize(colour ? 0 : width);
  return true;
}

bool Halftoner::Row(const std::uint8_t* source, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                    std::uint8_t* planes, std::uint32_t plane_stride) {
  // x is tested first so that width_ - x cannot wrap below zero. Testing x + count instead could
  // wrap: 10 + 0xFFFFFFFF gives 9 in 32 bits and would pass.
  if (!halftone_context_ || count == 0 || x > width_ || count > width_ - x) return false;
  // The inverted row goes into the object's own buffer, leaving the caller's pixels unchanged. It
  // fits because count is at most width_, the size SetUp gave the buffer.
  if (!colour_) {
    // The library reads grey as ink amounts: 0 is white.
    for (std::uint32_t i = 0; i < count; ++i) grey_row_[i] = static_cast<std::uint8_t>(255 - source[i]);
    source = grey_row_.data();
  }
  return halftone_(halftone_context_, source, planes, static_cast<int>(plane_stride), 0, count, x, 1,
                   static_cast<int>(y), nullptr, 0) == CM_OK;
}

}  // namespace cmdgen
