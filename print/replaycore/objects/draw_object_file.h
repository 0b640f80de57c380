// The job's draw-object file: pens and brushes at offsets that draw-command
// records name. Opened with read and write sharing, so the job-queue program
// can update its reference count meanwhile.
#pragma once

#include "files/buffered_file.h"

namespace replaycore {

class DrawObjectFile : public BufferedFile {
 public:
  void Open(const char* path);
  using BufferedFile::Open;
};

}  // namespace replaycore
