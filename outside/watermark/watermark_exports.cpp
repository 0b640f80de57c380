/*
 * Remembers the module handle received at process attach, from which the dialog loads its
 * template, and lists the two exported functions.
 */
#include "platform/exports.h"
#include "watermark_library.h"

namespace {

HINSTANCE this_module = nullptr;

BOOL LibraryMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) this_module = module;
  return TRUE;
}

}  // namespace

HINSTANCE watermark::ThisModule() { return this_module; }

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, WatermarkDialog), PLATFORM_EXPORT(2, CreateTextWatermarkBitmap));
PLATFORM_DLL_MAIN(LibraryMain);
