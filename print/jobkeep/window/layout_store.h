// Where the queue window keeps its layout: the printer's driver data, opened
// through a spool-transport binding of its own for each read or write.
#pragma once

#include <array>
#include <string>

#include "window/queue_layout.h"

namespace jobkeep {

class LayoutStore {
 public:
  virtual ~LayoutStore() = default;
  // True when the 100 bytes were read.
  virtual bool Read(std::array<BYTE, kLayoutBytes>& bytes) = 0;
  // A layout that cannot be written is dropped.
  virtual void Write(const std::array<BYTE, kLayoutBytes>& bytes) = 0;
};

class PrinterDataLayoutStore final : public LayoutStore {
 public:
  explicit PrinterDataLayoutStore(std::string printer) : printer_(std::move(printer)) {}
  bool Read(std::array<BYTE, kLayoutBytes>& bytes) override;
  void Write(const std::array<BYTE, kLayoutBytes>& bytes) override;

 private:
  std::string printer_;
};

}  // namespace jobkeep
