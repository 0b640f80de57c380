// The document-info holder of a print document: owned copies of the document
// name, output file and datatype, and the flags.
#pragma once

#include <memory>

#include "platform/win_types.h"

namespace replaycore {

// The repacked document-info block {DWORD size, name, output, datatype, flags}.
struct DocInfoBlock {
  DWORD size;
  const char* document_name;
  const char* output_file;
  const char* datatype;
  DWORD flags;
};

class DocInfo {
 public:
  static constexpr DWORD kSize = 20;
  DocInfo() = default;

  // InvalidArg for a block below 10 bytes. The datatype and flags come from
  // the block only when it is at least 18 bytes and its datatype is exactly
  // "RAW" or "EMF"; otherwise the defaults.
  void Fill(const DocInfoBlock& block, const char* default_name, const char* default_output,
            const char* default_datatype, DWORD default_flags);

  const char* document_name() const { return name_.get(); }
  const char* output_file() const { return output_.get(); }
  const char* datatype() const { return datatype_.get(); }
  DWORD flags() const { return flags_; }

 private:
  static void Set(std::unique_ptr<char[]>& field, const char* text);
  std::unique_ptr<char[]> name_, output_, datatype_;
  DWORD flags_ = 0;
};

}  // namespace replaycore
