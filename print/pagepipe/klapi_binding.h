// The process's binding of the bidirectional port library "KLAPI.DLL",
// loaded from the system directory when pagepipe is loaded.
#pragma once

#include "platform/win_types.h"

namespace pagepipe {

struct KlapiBinding {
  HMODULE module = nullptr;
  int (*initialize)() = nullptr;
  int (*release)() = nullptr;
  int (*get_device_id)(int, LPCSTR, LPSTR, LPDWORD) = nullptr;
  int (*get_available_channel)(int, LPCSTR, LPVOID, LPDWORD) = nullptr;
  int (*open_channel)(int, LPCSTR, int) = nullptr;
  int (*close_channel)(int) = nullptr;
  int (*get_status)(int, LPSTR, LPDWORD) = nullptr;
};

// Loaded on first use (or at library attach); entries are NULL when missing.
const KlapiBinding& Klapi();
void ReleaseKlapi();

}  // namespace pagepipe
