// The preview library's exports (found by name; ordinals 1 to 3).
#pragma once

#include "common/preview/preview_interface.h"

extern "C" {
// The interface version: always 105.
int GetDLLVersion();
// Creates and shows the preview frame; its window handle.
HWND InitPreview(void* context, PREVIEWCALLBACKS* table, DWORD flags);
// Runs the frame until the preview has its answer, then destroys it; on the
// thread that called InitPreview.
void StartPreview();
}
