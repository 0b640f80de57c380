// The test's handle on the stand-in preview library: the script it follows
// and the log of what it received through the callbacks. Both live in the
// library; the test reaches them through its FakePreviewControl entry.
#pragma once

#include "common/preview/preview_interface.h"

constexpr int kFakePreviewMaxPages = 16;

struct FakePreviewScript {
  int print = 1;              // the answer: 1 print, 0 cancel
  int end_at_page = 0;        // > 0: answer when this page is announced
  int hold = 0;               // 1: never answer; only ID_PREVIEW_CANCEL closes
  int deselect[4] = {};       // pages deselected at print (0 = none)
  int set_watermark = 0;      // 1: SetWatermark with watermark_index at print
  short watermark_index = 0;
  int init_returns_null = 0;  // InitPreview makes no frame
  DWORD init_delay_ms = 0;    // InitPreview waits this long first
};

struct FakePreviewLog {
  int init_arguments = 0;     // 2 or 3
  DWORD flags = 0;
  void* context = nullptr;
  PREVIEWCALLBACKS* table = nullptr;
  HWND frame = nullptr;
  int pages[kFakePreviewMaxPages] = {};
  int page_count = 0;
  int all_known = 0;
  int cancel_received = 0;
  int job_info_result = -1;
  int job_info_bytes = 0;     // bytes the record received
  PREVIEWJOBINFO job_info{};
  int names_result = -1;
  char names[kPreviewNamesSize] = {};
  PREVIEWPAGEINFO infos[kFakePreviewMaxPages] = {};
  int info_bytes[kFakePreviewMaxPages] = {};
  int area_count[kFakePreviewMaxPages] = {};
  int area_rect_result[kFakePreviewMaxPages] = {};
  PREVIEWAREA areas[kFakePreviewMaxPages] = {};
  DWORD render_size[kFakePreviewMaxPages] = {};
  int watermark_result = -1;
  WATERMARKINFO watermark{};
};

// Sets the script (NULL keeps it), clears the log and returns it.
using FakePreviewControlFunction = FakePreviewLog* (*)(const FakePreviewScript* script);
