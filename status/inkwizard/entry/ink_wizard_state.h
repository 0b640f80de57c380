// INKWIZSTATE: the record of one wizard call, made zeroed when the call
// starts and freed when it ends. Handles and pointers are pointer-sized here.
#pragma once

#include "platform/win_types.h"
#include "platform/ui/dialogs.h"

namespace inkwizard {

constexpr int kMaxFrames = 16;
constexpr int kPageCount = 6;
constexpr int kPageTableSize = kPageCount * 3;  // {back, self, next} per page

struct INKWIZSTATE {
  LPCSTR printer;
  LPSTR driver;
  LPSTR port;
  LONG value;
  LPSTR title;
  HWND owner;
  HWND current_page_window;
  HMODULE own_module;
  HMODULE text_library;
  HMODULE picture_library;
  LONG current_picture_id;
  char own_folder[MAX_PATH];
  SHORT mode;
  SHORT frame_index;
  SHORT frame_count;
  HGLOBAL frame_table[kMaxFrames];
  int timer_running;
  LONG picture_x;
  LONG picture_y;
  DLGPROC current_page;
  const DLGPROC* page_table;
  LONG saved_x;  // -1 while no position is known
  LONG saved_y;
  HWND text_control;
};

}  // namespace inkwizard
