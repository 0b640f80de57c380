// The reservation of a printer's slot in the window table for one request:
// the slot goes to -1 until the window stores its handle, and is cleared
// again, with the table handle closed, when the reservation ends.
//
// A slot that another process holds at -1 is asked for again every second,
// five times in all. A slot holding a window that no longer exists (its
// process died before it could clear it) is waited for in the same way;
// after the fifth try it is taken over, so a dead window never locks its
// printer out for good.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace vigilhub {

inline constexpr int kReserveTries = 5;
inline constexpr DWORD kReserveRetryMs = 1000;

class SlotReservation {
 public:
  enum class Outcome {
    kReserved,        // the slot holds -1 for this request
    kWindowOpen,      // a live window of the printer holds the slot
    kBusy,            // still reserved by another request after the last try
    kTableUnusable,   // the table cannot be created or mapped
  };

  SlotReservation(const std::string& printer, const std::string& port, int type);
  ~SlotReservation();
  SlotReservation(const SlotReservation&) = delete;
  SlotReservation& operator=(const SlotReservation&) = delete;

  // Tries to reserve; `open_window` receives the live window on kWindowOpen.
  Outcome Reserve(DWORD& open_window);

 private:
  void Release();

  std::string printer_, port_;
  int type_;
  HANDLE table_ = nullptr;
  bool reserved_ = false;
};

}  // namespace vigilhub
