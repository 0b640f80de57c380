// The printer's string catalogue for one job, opened by printer name.
#pragma once

#include "platform/win_types.h"
#include "textcat.h"

namespace replaycore {

class FlnHandle {
 public:
  // FlnError when the catalogue cannot be built for the printer.
  explicit FlnHandle(const char* printer_name);
  ~FlnHandle();
  FlnHandle(const FlnHandle&) = delete;
  FlnHandle& operator=(const FlnHandle&) = delete;

  // The catalogue's string (owned by the catalogue); FlnError when missing.
  char* GetString(int id) const;
  // A plural list: strings one after another, each with its NUL; FlnError when missing.
  char* GetPluralStrings(int id, DWORD* count) const;
  FLNHANDLE handle() const { return handle_; }

 private:
  FLNHANDLE handle_ = nullptr;
};

}  // namespace replaycore
