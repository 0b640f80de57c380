// CPrintPropsModule: the print-properties library that catalogue string 19
// of the printer names. Every wrapper returns 0 when the library is missing.
#pragma once

#include "bindings/ordinal_library.h"

namespace jobkeep {

class CPrintPropsModule {
 public:
  explicit CPrintPropsModule(const char* printer_name);
  virtual ~CPrintPropsModule() = default;
  CPrintPropsModule(const CPrintPropsModule&) = delete;
  CPrintPropsModule& operator=(const CPrintPropsModule&) = delete;

  virtual HGLOBAL CreatePrintProperties(LPCSTR path);
  virtual HGLOBAL CopyPrintProperties(HGLOBAL handle);
  virtual BOOL ReleasePrintProperties(HGLOBAL handle);
  virtual BOOL IsSameProperty(HGLOBAL a, HGLOBAL b, int mode);
  virtual int Get_DevModeProperty(HGLOBAL handle, LPVOID devmode);
  virtual int Get_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID out, int size);
  virtual int Set_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID in, int size);
  virtual int Get_PaperString(HGLOBAL handle, int kind, LPSTR out, int size);
  bool loaded() const { return library_.loaded(); }

 protected:
  // For test doubles that stand in for the library.
  CPrintPropsModule() = default;

 private:
  OrdinalLibrary library_;
};

}  // namespace jobkeep
