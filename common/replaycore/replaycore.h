// Records of the replay engine's interface that cross module boundaries: the
// blocks the host passes to the exports, and the records of the printer-command
// generator (the engine hands it an init block, band planes and rectangles,
// and takes its printer data back through the write callback of the init
// block). Fields that held 32-bit pointers or handles are pointer-sized.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

extern "C" {

// Given to ReplayInitialize and copied.
struct ReplayInitBlock {
  DWORD size;
  void* host_context;   // first argument of every progress report
  HMODULE host_module;  // exports ordinal 100, the progress callback
};

// The spool transport's output-kind block {version 1, kind}.
struct SplOpenOptions;

// Given to ReplayCreateJob; the engine reads the last two fields.
struct ReplayJobParams {
  DWORD size;
  const char* document_name;
  const char* output_file;
  const char* object_file;          // the job's draw-object file
  const SplOpenOptions* output_kind;
};

#pragma pack(push, 1)
// Given to ReplayCreateDoc.
struct ReplayDocInfo {
  WORD size;
  const char* document_name;
  const char* output_file;  // or NULL
  const char* datatype;     // or NULL
  DWORD flags;              // 0x10000: spooler document mode 2
};
#pragma pack(pop)

// Given to ReplayPrintSheet and ReplayGetPreviewBits; only flags, copies and
// the first placement are read.
struct ReplaySheetInfo {
  DWORD reserved0;
  DWORD flags;            // bit 0: copies valid; bit 1: placement index valid
  DWORD copies;
  DWORD first_placement;
  DWORD reserved[6];
};
static_assert(sizeof(ReplaySheetInfo) == 40);

// Given to ReplayInitPreview.
struct PreviewRequest {
  DWORD size;
  WORD reserved;
  WORD resolution;  // preview dots per inch
};
static_assert(sizeof(PreviewRequest) == 8);

#pragma pack(push, 1)
// Filled by ReplayInitPreview; offset 0 is not written.
struct PreviewGeometry {
  DWORD reserved;
  DWORD page_width;
  DWORD page_height;
  WORD device_resolution;
  DWORD preview_width;
  DWORD preview_height;
  WORD preview_resolution;
};
#pragma pack(pop)
static_assert(sizeof(PreviewGeometry) == 24);

// {left, top, right, bottom}: a band in sheet pixels, or a dirty rectangle
// relative to its band's top-left corner (all zero when nothing was drawn).
struct VornRect {
  DWORD left, top, right, bottom;
};
static_assert(sizeof(VornRect) == 16);

// One plane of a band: bytes per row (a multiple of 4) and its first row.
struct VornPlane {
  DWORD bytes_per_row;
  BYTE* first_row;
};

// The engine's write callback: 1 when every byte was written, 0 on failure.
using ReplaySpoolOutFunction = int (*)(void* context, const void* data, DWORD count);

struct VornInitBlock {
  const char* init1;               // catalogue string 22
  const char* init2;               // catalogue string 23
  char** plural_strings;           // copies of plural list 1, NULL when empty
  DWORD plural_count;
  ReplaySpoolOutFunction write;    // the engine's write callback
  void* write_context;             // the output object that owns the block
};

#pragma pack(push, 1)
struct VornPageEnd {
  WORD one;          // 1
  DWORD cancelled;   // 0 finished, 1 cancelled
};
#pragma pack(pop)
static_assert(sizeof(VornPageEnd) == 6);

using VornHandle = void*;

// Ordinals 10, 11, 12, 14, 15 and 16 of the generator; 0 is success.
using VornOpenFunction = int (*)(VornHandle* handle, const void* job_info, const VornInitBlock* init);
using VornStartPageFunction = int (*)(VornHandle handle, const void* page_info);
using VornBandFunction = int (*)(VornHandle handle, const VornRect* dirty, const VornPlane* plane0,
                                 const VornPlane* plane1, const VornRect* band, DWORD reserved);
using VornCloseFunction = int (*)(VornHandle handle);
using VornResetFunction = int (*)(VornHandle* handle, const void* job_info, const VornInitBlock* init);
using VornEndPageFunction = int (*)(VornHandle handle, const VornPageEnd* end);

}  // extern "C"
