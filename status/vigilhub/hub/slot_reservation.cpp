/*
 * Turns the results of the table's registration into four outcomes and tries again while the slot
 * is held by something other than a live window. The object takes over the table handle only on
 * kReserved; on the other paths it stays with Reserve, so Release has a single state to undo.
 */
#include "hub/slot_reservation.h"

#include "platform/clock.h"
#include "platform/handle_table.h"
#include "platform/ui/window.h"
#include "status/common/window_table.h"

namespace vigilhub {

namespace {

// Neither a free slot nor the reservation mark is a window handle, so both are ruled out before
// IsWindow is asked.
bool IsLiveWindow(DWORD value) {
  return value != 0 && value != status::kSlotReserved && IsWindow(platform::ui::WindowHandle(value)) != FALSE;
}

}  // namespace

SlotReservation::SlotReservation(const std::string& printer, const std::string& port, int type)
    : printer_(printer), port_(port), type_(type) {}

SlotReservation::~SlotReservation() { Release(); }

void SlotReservation::Release() {
  if (table_ == nullptr) return;
  // The record is removed through the table handle, so this must come before the handle is closed.
  // With table_ null afterwards, a second call does nothing.
  if (reserved_) {
    status::IvgMapRemoveWindow(table_, printer_.c_str(), port_.c_str(), type_, printer_.empty() ? 1 : 0,
                               status::WindowTableForm::kDispatcher);
  }
  CloseHandle(table_);
  table_ = nullptr;
  reserved_ = false;
}

SlotReservation::Outcome SlotReservation::Reserve(DWORD& open_window) {
  open_window = 0;
  Release();
  for (int attempt = 1;; ++attempt) {
    DWORD existing = 0;
    HANDLE table = nullptr;
    const int result = status::IvgMapRegisterWindow(printer_.c_str(), port_.c_str(), type_, status::kSlotReserved,
                                                    existing, table, status::WindowTableForm::kDispatcher);
    if (result == 2) return Outcome::kTableUnusable;
    if (result == 0) {
      table_ = table;
      reserved_ = true;
      return Outcome::kReserved;
    }
    if (result == 1 && IsLiveWindow(existing)) {
      CloseHandle(table);
      open_window = existing;
      return Outcome::kWindowOpen;
    }
    if (result == 1 && attempt == kReserveTries && existing != 0 &&
        status::IvgMapReplaceWindow(table, printer_.c_str(), port_.c_str(), type_, existing, status::kSlotReserved,
                                    status::WindowTableForm::kDispatcher) == 0) {
      table_ = table;
      reserved_ = true;
      return Outcome::kReserved;
    }
    if (table != nullptr) CloseHandle(table);
    // The last try returns before the sleep, so five tries cost four waits, 4 x 1000 = 4000 ms. A
    // result other than 1 ends the loop at once.
    if (result != 1 || attempt == kReserveTries) return Outcome::kBusy;
    Sleep(kReserveRetryMs);
  }
}

}  // namespace vigilhub
