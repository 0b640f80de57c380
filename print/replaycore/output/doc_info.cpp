#include "output/doc_info.h"

#include <cstring>

#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

// The datatypes a spool document accepts, compared in full: a string of any
// length is read only up to its end, never four bytes regardless.
bool IsPassedDatatype(const char* datatype) {
  return datatype && (std::strcmp(datatype, "RAW") == 0 || std::strcmp(datatype, "EMF") == 0);
}

}  // namespace

void DocInfo::Set(std::unique_ptr<char[]>& field, const char* text) {
  if (text == field.get()) return;
  std::unique_ptr<char[]> copy;
  if (text) {
    const std::size_t length = std::strlen(text);
    copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
  }
  field = std::move(copy);
}

void DocInfo::Fill(const DocInfoBlock& block, const char* default_name, const char* default_output,
                   const char* default_datatype, DWORD default_flags) {
  if (block.size < 10) throw InvalidArg();
  Set(name_, block.document_name ? block.document_name : default_name);
  Set(output_, block.output_file ? block.output_file : default_output);
  if (block.size >= 18 && IsPassedDatatype(block.datatype)) {
    Set(datatype_, block.datatype);
    flags_ = block.flags;
  } else {
    Set(datatype_, default_datatype);
    flags_ = default_flags;
  }
}

}  // namespace replaycore
