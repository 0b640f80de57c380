/*
 * Gives each caller a new CSpoolIoModule that it alone owns.
 */
#include "output/spool_io.h"

namespace jobkeep {

std::unique_ptr<CSpoolIoModule> BindSpoolIo() { return std::make_unique<CSpoolIoModule>(); }

SpoolIoSource LibrarySpoolIoSource() {
  return [] { return BindSpoolIo(); };
}

}  // namespace jobkeep
