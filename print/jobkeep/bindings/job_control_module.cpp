/*
 * Reads a printer's mailbox through a library resolved once, in the constructor; with no library
 * loaded, Probe and Read return 0.
 */
#include "bindings/job_control_module.h"

#include "bindings/string_catalog_module.h"

namespace jobkeep {

namespace {

using GetControl = DWORD (*)(LPCSTR printer_name);
constexpr DWORD kReadFailed = 0xFFFFFFFF;

}  // namespace

CJobControlModule::CJobControlModule(const char* printer_name) : printer_(printer_name ? printer_name : "") {
  CStringCatalogModule catalogue(printer_.c_str(), nullptr);
  // Ordinal 102 is required, so a loaded library has a callable entry 0.
  if (const char* name = LibraryNameOf(catalogue, kCatalogueMailboxLibrary)) library_.Load(name, {{102, true}});
}

// Makes the same call as Read, so a waiting command is used up.
int CJobControlModule::Probe() {
  if (!library_.loaded()) return 0;
  return library_.Entry<GetControl>(0)(printer_.c_str()) != kReadFailed ? 1 : 0;
}

int CJobControlModule::Read(int* command, int* index) {
  if (!library_.loaded()) return 0;
  const DWORD value = library_.Entry<GetControl>(0)(printer_.c_str());
  if (value == kReadFailed) return 0;
  if (command) *command = static_cast<int>(value & 0xFFFF);
  // The cast keeps the sign: 0xFFFF0001 gives command 1, index -1.
  if (index) *index = static_cast<std::int16_t>(value >> 16);
  return 1;
}

}  // namespace jobkeep
