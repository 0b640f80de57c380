/*
 * Chooses the builder for a record by its class and gives the builders a common way to read a
 * record. A null reader is refused as InvalidArg and an unknown class as OutOfRange.
 */
#include "elements/element_factory.h"

#include "files/draw_command_file.h"
#include "files/record_format.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

namespace replaycore {

// The result points into a scratch buffer reused by this thread, so a caller must copy what it
// keeps before the next read.
const BYTE* ReadRecordToScratch(const ElementSource& source, DWORD& size) {
  if (!source.reader) throw ReplayException::InvalidArg();
  HeapBuffer& scratch = ThreadScratch();
  size = source.reader->ReadRecord(source.offset, scratch, static_cast<DWORD>(source.readMode));
  return scratch.bytes();
}

std::unique_ptr<DrawElement> BuildElement(const ElementSource& source) {
  if (!source.reader) throw ReplayException::InvalidArg();
  switch (record::ClassOf(source.type)) {
    case record::kClassBlit:
      return BuildBlitElement(source);
    case record::kClassFigure:
      return BuildFigureElement(source);
    case record::kClassPixel:
      return BuildPixelElement(source);
    case record::kClassDibToDevice:
    case record::kClassStretch:
      return BuildDibElement(source);
    case record::kClassText:
      return BuildTextElement(source);
    default:
      throw ReplayException::OutOfRange();
  }
}

}  // namespace replaycore
