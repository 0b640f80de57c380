// The interface between the job-queue program and the preview library: the
// callback table the preview calls back through, the records those callbacks
// fill, the two messages the program sends to the preview frame, and the
// preview library's exports. Records are byte-exact; the addresses in a band
// entry are pointer-sized, and the table holds one pointer per slot.
#pragma once

#include <cstddef>

#include "platform/records.h"
#include "platform/win_types.h"

extern "C" {

#pragma pack(push, 1)
// One watermark: 810 bytes; the job's watermark block is a DWORD on-flag
// followed by this record.
struct WATERMARKINFO {
  SHORT entry_index;         // index in the watermark data file; -1 = none
  DWORD untinted;            // picture watermarks: 0 = drawn without tint
  DWORD kind;                // 0 text, 1 picture
  BYTE reserved1[80];
  WORD position;             // 0 centre .. 8 bottom right, 9+ free placement
  WORD placement_state;      // 9 after the user dropped the watermark
  DWORD left, top, right, bottom;  // hundredths of a percent of the placement
  BYTE reserved2[156];
  WORD size_percent;
  BYTE reserved3[8];
  DWORD colour;
  WORD density;
  char picture_path[260];
  BYTE reserved4[8];
  char second_path[260];
};
#pragma pack(pop)
static_assert(sizeof(WATERMARKINFO) == 810);
static_assert(offsetof(WATERMARKINFO, position) == 90 && offsetof(WATERMARKINFO, left) == 94 &&
              offsetof(WATERMARKINFO, size_percent) == 266 && offsetof(WATERMARKINFO, colour) == 276 &&
              offsetof(WATERMARKINFO, density) == 280 && offsetof(WATERMARKINFO, picture_path) == 282 &&
              offsetof(WATERMARKINFO, second_path) == 550);

// The job as the preview shows it. Version 103 previews take the first 1600
// bytes.
struct PREVIEWJOBINFO {
  DWORD size;                 // 1608
  DWORD reserved0;
  DWORD copies;
  DWORD resolution;           // dots per inch, the larger of the two axes
  DWORD pages_per_sheet;
  DWORD reverse_order;
  char document_name[260];
  char output_name[260];      // the chosen output file, else the port
  char reserved_name[260];
  char printer_name[260];
  BYTE reserved1[528];
  DWORD colour_mode;          // 1: colour mode 2
  DWORD mirrored;
  DWORD continuation_mode;    // 0 none, 1 or 2
  DWORD no_watermark;         // 1 whenever continuation_mode is not 0
};
static_assert(sizeof(PREVIEWJOBINFO) == 1608);
static_assert(offsetof(PREVIEWJOBINFO, document_name) == 24 && offsetof(PREVIEWJOBINFO, output_name) == 284 &&
              offsetof(PREVIEWJOBINFO, printer_name) == 804 && offsetof(PREVIEWJOBINFO, colour_mode) == 1592 &&
              offsetof(PREVIEWJOBINFO, continuation_mode) == 1600);
constexpr DWORD kPreviewJobInfoSize103 = 1600;

// One page, in dots of the sheet's higher resolution from the paper's top
// left. Version 103 previews take the first 156 bytes (up to select).
struct PREVIEWPAGEINFO {
  DWORD paper_width;
  DWORD paper_height;
  RECT page_frame;            // the printable area
  RECT images[4];             // one per page of an N-up sheet
  RECT placements[4];         // origin and extent of each layout entry
  DWORD select;               // 1 print, 0 skip
  RECT roll_frame;            // the whole paper in continuous modes
  DWORD flags;                // bits 0-1 orientation, bit 2 auto-rotation
};
static_assert(sizeof(PREVIEWPAGEINFO) == 176);
static_assert(offsetof(PREVIEWPAGEINFO, images) == 24 && offsetof(PREVIEWPAGEINFO, placements) == 88 &&
              offsetof(PREVIEWPAGEINFO, select) == 152 && offsetof(PREVIEWPAGEINFO, roll_frame) == 156 &&
              offsetof(PREVIEWPAGEINFO, flags) == 172);
constexpr DWORD kPreviewPageInfoSize103 = 156;

struct PREVIEWAREA {
  DWORD kind;                 // 0: the page area
  RECT area;
  RECT image;
};
static_assert(sizeof(PREVIEWAREA) == 36);

// One band of a render: owned by the preview. The buffer holds a
// BITMAPINFOHEADER followed by the rows.
struct PREVIEWBAND {
  BYTE* buffer;
  DWORD size;                 // bytes of buffer
  int* area_ids;
  DWORD area_count;
};

// The fifteen callbacks, in slot order; the first argument of each is the
// context given to InitPreview.
struct PREVIEWCALLBACKS {
  void (*PreviewEnd)(void* context, int print);
  int (*PreviewGetNames)(void* context, char* buffer);  // 1040 bytes
  int (*PreviewGetJobInfo)(void* context, PREVIEWJOBINFO* info);
  int (*PreviewGetPageInfo)(void* context, int page, PREVIEWPAGEINFO* info);
  int (*PreviewSetPageSelect)(void* context, int page, int select);
  int (*PreviewGetAreaCount)(void* context, int page);
  int (*PreviewGetAreaIds)(void* context, int page, int* flags, int* ids);
  int (*PreviewGetAreaRect)(void* context, int page, int kind, int id, PREVIEWAREA* area);
  int (*PreviewIsReady)(void* context);
  int (*PreviewGetWatermark)(void* context, WATERMARKINFO* watermark);
  int (*PreviewSetWatermark)(void* context, const WATERMARKINFO* watermark);
  int (*PreviewRenderBands)(void* context, int page, int count, PREVIEWBAND* table, RECT rect, int scale);
  int (*PreviewReserved1)(void* context);
  int (*PreviewReserved2)(void* context);
  void (*PreviewStopRender)(void* context);
};
static_assert(sizeof(PREVIEWCALLBACKS) == 15 * sizeof(void*));
static_assert(offsetof(PREVIEWCALLBACKS, PreviewGetNames) == 1 * sizeof(void*) &&
              offsetof(PREVIEWCALLBACKS, PreviewIsReady) == 8 * sizeof(void*) &&
              offsetof(PREVIEWCALLBACKS, PreviewRenderBands) == 11 * sizeof(void*) &&
              offsetof(PREVIEWCALLBACKS, PreviewStopRender) == 14 * sizeof(void*));

constexpr DWORD kPreviewNamesSize = 1040;   // four 260-byte strings
constexpr DWORD kPreviewHelpNameOffset = 780;

// Sent to the preview frame: wParam = the page now available (from 1), lParam
// 0; wParam = lParam = -1 once every page is known.
constexpr UINT WM_PREVIEWPAGE = 0x0400 + 10;
// Posted to the preview frame as WM_COMMAND, lParam 0: the job is being
// aborted; the preview closes without printing.
constexpr UINT ID_PREVIEW_CANCEL = 32817;

// InitPreview's flags: bit 0, watermarks cannot be edited.
constexpr DWORD kPreviewNoWatermarkEditing = 0x1;
// The version assumed when the library has no GetDLLVersion.
constexpr int kPreviewBaseVersion = 103;

// The preview library's exports, found by name.
using PreviewGetDLLVersionFunction = int (*)();
using PreviewInitFunction103 = HWND (*)(void* context, PREVIEWCALLBACKS* table);
using PreviewInitFunction = HWND (*)(void* context, PREVIEWCALLBACKS* table, DWORD flags);
using PreviewStartFunction = void (*)();

}  // extern "C"
