// The controller's side of the preview: replay options of a loaded sheet's
// print properties, the sheets' journals and properties for rendering, and
// the preview's answers (page selection, watermark).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bindings/string_catalog_module.h"
#include "controller/job_controller.h"

namespace jobkeep {

namespace {

// Ids passed to Get_ReplayOption. The print-properties library defines the numbers, so they cannot
// be reassigned here.
enum PreviewOption : int {
  kOptionColourMode = 0,
  kOptionRotation = 1,
  kOptionGeometry = 2,
  kOptionLayoutTable = 4,
  kOptionWatermarkPresent = 14,
  kOptionMirror = 17,
  kOptionWatermarkFile = 18,
  kOptionWatermarkLibrary = 20,
  kOptionWatermarkResources = 21,
  kOptionAutoRotate = 23,
};

// The 32-byte form: resolutions, printable size, margins.
enum GeometryWord : int { kXRes, kYRes, kWidth, kHeight, kLeft, kTop, kRight, kBottom, kGeometryWords };

// The product needs 64 bits: 4,000,000 times 1200 is already beyond a DWORD. The quotient is
// rounded down, and the divisor must not be 0, which ReadSheetGeometry checks first.
LONG Scale(DWORD value, DWORD multiplier, DWORD divisor) {
  return static_cast<LONG>(static_cast<DWORD>(std::uint64_t{value} * multiplier / divisor));
}

}  // namespace

int CJobController::ReadSheetOption(int sheet, int id, int form, void* buffer, int size) {
  // Held across the library call, so that no other thread can close the sheets or replace the
  // module while the option is read.
  LockGuard guard(lock_);
  if (props_module_ == nullptr) return -1;
  CSheetRecord* record = sheets_.Sheet(sheet);
  HGLOBAL props = record != nullptr ? record->GetProps() : nullptr;
  if (props == nullptr) return -1;
  return props_module_->Get_ReplayOption(props, id, form, buffer, size);
}

bool CJobController::ReadSheetGeometry(int sheet, DWORD* geometry) {
  // Zeroed first because GetMargins and GetPrintableSize hand the words on even after a failed
  // read; a sheet that is not loaded then gives zeros.
  std::fill(geometry, geometry + kGeometryWords, 0);
  // All eight words, 32 bytes, have to arrive; a shorter answer and the -1 of a sheet not loaded
  // both count as unread.
  if (ReadSheetOption(sheet, kOptionGeometry, 1, geometry, kGeometryWords * 4) < kGeometryWords * 4) return false;
  const DWORD x = geometry[kXRes];
  const DWORD y = geometry[kYRes];
  // Brings the coarser axis to the finer one. At 600 by 1200 a width of 4800 becomes 4800 * 1200 /
  // 600 = 9600, as do left and right in proportion, while height, top and bottom stay. The
  // resolution words themselves are not changed, and a zero resolution skips the scaling.
  if (x != 0 && y != 0 && x < y) {
    for (int word : {kWidth, kLeft, kRight}) geometry[word] = static_cast<DWORD>(Scale(geometry[word], y, x));
  } else if (x != 0 && y != 0 && y < x) {
    for (int word : {kHeight, kTop, kBottom}) geometry[word] = static_cast<DWORD>(Scale(geometry[word], x, y));
  }
  return true;
}

bool CJobController::LoadNewSheets() {
  LockGuard guard(lock_);
  return sheets_.LoadNewSheets();
}

std::string CJobController::GetCatalogueString(int id) {
  CStringCatalogModule catalogue(GetPrinterName().c_str(), nullptr);
  const char* text = catalogue.GetString(id);
  // The text is copied into the returned string, because the catalogue it came from is gone once
  // this call ends.
  return text != nullptr ? text : "";
}

int CJobController::GetResolution(int sheet) {
  DWORD geometry[kGeometryWords];
  if (!ReadSheetGeometry(sheet, geometry)) return 0;
  // The higher resolution is the one the other words were scaled to; the cap keeps the result from
  // turning negative as an int.
  return static_cast<int>(std::min<DWORD>(std::max(geometry[kXRes], geometry[kYRes]), 0x7FFFFFFF));
}

int CJobController::GetMargins(int sheet, RECT* margins) {
  DWORD geometry[kGeometryWords];
  const bool read = ReadSheetGeometry(sheet, geometry);
  *margins = RECT{static_cast<LONG>(geometry[kLeft]), static_cast<LONG>(geometry[kTop]),
                  static_cast<LONG>(geometry[kRight]), static_cast<LONG>(geometry[kBottom])};
  return read ? 1 : 0;
}

int CJobController::GetPrintableSize(int sheet, SIZE* size) {
  DWORD geometry[kGeometryWords];
  const bool read = ReadSheetGeometry(sheet, geometry);
  *size = SIZE{static_cast<LONG>(geometry[kWidth]), static_cast<LONG>(geometry[kHeight])};
  return read ? 1 : 0;
}

int CJobController::GetGeometryBlock(int sheet, DWORD* block) {
  std::fill(block, block + kGeometryBlockWords, 0);
  const int size = kGeometryBlockWords * 4;
  // Form 2 is handed on as the library gives it, without the scaling of ReadSheetGeometry. The
  // caller's block needs room for kGeometryBlockWords words.
  if (ReadSheetOption(sheet, kOptionGeometry, 2, block, size) < size) return 0;
  return 1;
}

int CJobController::GetRotation(int sheet) {
  DWORD value = 0;
  // A failed read gives 0, which the caller cannot tell from an option whose value is 0.
  return ReadSheetOption(sheet, kOptionRotation, 1, &value, sizeof value) < 0 ? 0 : static_cast<int>(value);
}

int CJobController::GetAutoRotate(int sheet) {
  DWORD value = 0;
  return ReadSheetOption(sheet, kOptionAutoRotate, 1, &value, sizeof value) < 0 ? 0 : static_cast<int>(value);
}

int CJobController::GetLayoutTable(int sheet, BYTE* buffer, int size) {
  // The library's result goes back unchanged, so the caller has to expect -1 for a sheet that is
  // not loaded.
  return ReadSheetOption(sheet, kOptionLayoutTable, 1, buffer, size);
}

int CJobController::IsMirrored(int sheet) {
  DWORD value = 0;
  if (ReadSheetOption(sheet, kOptionMirror, 1, &value, sizeof value) < 0) return 0;
  return value == 1 || value == 2 ? 1 : 0;
}

int CJobController::GetColourModeFlag(int sheet) {
  DWORD value = 0;
  if (ReadSheetOption(sheet, kOptionColourMode, 1, &value, sizeof value) < 0) return 0;
  return value == 2 ? 1 : 0;
}

int CJobController::CanEditWatermark() {
  DWORD value[2] = {};
  // Only sheet 0 is asked, so the answer is 0 until it is loaded. Both words have to arrive,
  // because the second one decides.
  if (ReadSheetOption(0, kOptionWatermarkPresent, 2, value, sizeof value) < static_cast<int>(sizeof value)) return 0;
  return value[1] != 0 ? 1 : 0;
}

int CJobController::GetWatermarkFilePath(int sheet, char* buffer) {
  // The buffer must hold kOptionPathSize bytes, here and in the next two methods.
  return ReadSheetOption(sheet, kOptionWatermarkFile, 1, buffer, kOptionPathSize);
}

int CJobController::GetWatermarkLibraryPath(int sheet, char* buffer) {
  return ReadSheetOption(sheet, kOptionWatermarkLibrary, 1, buffer, kOptionPathSize);
}

int CJobController::GetWatermarkResourcePath(int sheet, char* buffer) {
  return ReadSheetOption(sheet, kOptionWatermarkResources, 1, buffer, kOptionPathSize);
}

int CJobController::GetWatermark(WatermarkBlock* block) {
  LockGuard guard(lock_);
  // The job's setting decides, not the block: a block that SetWatermark turned off is still handed
  // out with 1. On 0 the caller's block is left untouched.
  if (settings_.watermark == 0) return 0;
  *block = watermark_;
  return 1;
}

// Every sheet's print properties receive the block from now on; sheets
// without a watermark turn their all-monochrome pages to monochrome output.
void CJobController::SetWatermark(const WatermarkBlock& block) {
  LockGuard guard(lock_);
  watermark_ = block;
  DWORD on = 0;
  // The first four bytes of the block tell whether the watermark is on.
  std::memcpy(&on, block.data(), sizeof on);
  // This bit is set even for a block that is off; only the monochrome bit depends on the value.
  // Off sets both bits, on leaves the watermark bit alone.
  sheet_settings_ |= kSheetSettingWatermark;
  if (on == 0) {
    sheet_settings_ |= kSheetSettingMonochrome;
  } else {
    sheet_settings_ &= ~DWORD{kSheetSettingMonochrome};
  }
  sheets_.SetSheetSettings(sheet_settings_);
  sheets_.SetWatermarkBlock(block);
}

void CJobController::AddPageSelection(const SelectionEntry& entry) {
  LockGuard guard(lock_);
  sequencer_.AddSelection(entry);
}

HGLOBAL CJobController::GetSheetProps(int sheet) {
  LockGuard guard(lock_);
  CSheetRecord* record = sheets_.Sheet(sheet);
  // Null stands both for a sheet that is not loaded and for one without properties.
  return record != nullptr ? record->GetProps() : nullptr;
}

bool CJobController::GetSheetJournals(int sheet, std::vector<ReplayJournalHandle>* journals) {
  LockGuard guard(lock_);
  DWORD count = 0;
  // The first call only counts and the second fills; the lock is kept over both, so the count
  // cannot change in between.
  if (!sheets_.GetSheetJournals(sheet, nullptr, 0, &count)) return false;
  journals->assign(count, nullptr);
  // A sheet without journals succeeds with an empty list and needs no second call.
  return count == 0 || sheets_.GetSheetJournals(sheet, journals->data(), count, &count) != 0;
}

}  // namespace jobkeep
