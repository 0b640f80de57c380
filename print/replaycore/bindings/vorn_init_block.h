// The init block handed to the command generator: the catalogue's two
// generator strings, owned copies of its plural list, and the write callback
// with the output object that owns the block.
#pragma once

#include <memory>
#include <vector>

#include "bindings/fln_handle.h"
#include "common/replaycore/replaycore.h"

namespace replaycore {

class VornInitBlock {
 public:
  // InvalidArg for a NULL argument; FlnError when a catalogue string is missing.
  VornInitBlock(FlnHandle* catalogue, void* output);
  VornInitBlock(const VornInitBlock&) = delete;
  VornInitBlock& operator=(const VornInitBlock&) = delete;

  const ::VornInitBlock* record() const { return &record_; }

 private:
  ::VornInitBlock record_{};
  std::vector<std::unique_ptr<char[]>> copies_;
  std::unique_ptr<char*[]> array_;
};

}  // namespace replaycore
