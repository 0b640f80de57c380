// The watermark library's two entries, found by name (C calling convention),
// and what the stand-in makes of the records it is given.
#pragma once

#include <string>

#include "common/preview/preview_interface.h"
#include "platform/win_types.h"

extern "C" {

// Shows the watermark dialog over `table` (count entries, *index's low 16
// bits the selected entry, signed). Returns a new fixed global block of the
// edited table, whose count and index it stores, or NULL when the user
// cancelled. Logs its arguments to state/watermark-calls.log.
HGLOBAL WatermarkDialog(HWND owner, HMODULE resources, WATERMARKINFO* table, int* count, DWORD* index,
                        DWORD header_value, int width, int height, int a, int b, int c, int d, int e, void* help);

// Writes a picture of the entry's text in its colour into the machine's
// temporary folder and its Windows path into `path` (260 bytes).
void CreateTextWatermarkBitmap(WATERMARKINFO entry, char* path);

}  // extern "C"

namespace watermark {

constexpr int kDialogTemplate = 100;
constexpr int kEntryList = 1004;  // the entries as text
constexpr int kEntryEdit = 1001;  // the chosen entry (signed)
constexpr int kPositionEdit = 1002;
constexpr int kSizeEdit = 1003;
// The entry's text: the 80 bytes after the kind, NUL-terminated within them.
constexpr std::size_t kTextOffset = 10;
constexpr std::size_t kTextBytes = 80;

std::string EntryText(const WATERMARKINFO& entry);
// A freely placed entry (position 9 and above) gets right and bottom from its
// left and top and the box its picture takes at its size on a page of
// page_width x page_height; false, leaving it, for another position or a
// picture whose size cannot be read.
bool RefitFreePlacement(WATERMARKINFO& entry, int page_width, int page_height);
// The module's own instance, for its dialog template.
HINSTANCE ThisModule();

}  // namespace watermark
