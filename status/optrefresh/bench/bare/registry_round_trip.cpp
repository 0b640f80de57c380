// The option updater benchmark's baseline: a program that starts, reads one
// registry value and writes one, and ends.
#include "platform/registry.h"

int main() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Bench\\PrinterDriverData",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  BYTE record[48] = {};
  DWORD size = sizeof record;
  RegQueryValueExA(key, "QNCNF2Data", nullptr, nullptr, record, &size);
  record[0] ^= 1;
  LSTATUS written = RegSetValueExA(key, "QNCNF2Data", 0, REG_BINARY, record, sizeof record);
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? 0 : 1;
}
