// The demo printer's job-control mailbox, the "Replay Control" value of its
// driver data, as tests post and read it.
#pragma once

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace jobkeep::testing {

inline constexpr const char* kDemoDriverDataKey =
    "System\\CurrentControlSet\\Control\\Print\\Printers\\Demo Printer\\PrinterDriverData";

inline void PostDemoMailbox(DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDemoDriverDataKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Replay Control", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// The mailbox's value; 0xDEAD when the key is missing.
inline DWORD DemoMailboxValue() {
  HKEY key = nullptr;
  DWORD value = 0xDEAD;
  DWORD size = sizeof value;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDemoDriverDataKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  RegQueryValueExA(key, "Replay Control", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

}  // namespace jobkeep::testing
