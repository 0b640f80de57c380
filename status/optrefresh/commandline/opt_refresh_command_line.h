// The option updater's command line: flags /P /M /O /L /F /D (or with '-',
// either case) mark a value as awaited; each value goes to the first marked
// slot, in the order P, M, O, L, F, D, that is still empty.
#pragma once

#include "platform/framework/command_line.h"
#include "platform/framework/strings.h"

namespace optrefresh {

class COptRefreshCommandLine : public CCommandLineInfo {
 public:
  enum Slot { kPrinter, kM, kO, kLibrary, kF, kD, kSlotCount };

  void ParseParam(const char* param, BOOL flag, BOOL last) override;
  // All six values given and D 0 or 1; sets the F and D values.
  BOOL Validate();

  CString m_strValue[kSlotCount];
  BOOL m_bAwaited[kSlotCount] = {};
  int m_nF = 0;
  int m_nD = 0;

  const CString& Printer() const { return m_strValue[kPrinter]; }
};

}  // namespace optrefresh
