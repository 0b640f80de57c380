// Builds the element of one record from the record's kind: each constructor
// reads the record whole into the thread's scratch buffer, copies and decodes
// what its rasteriser call needs, and on failure leaves nothing behind.
#pragma once

#include <memory>

#include "elements/draw_element.h"

namespace replaycore {

class DrawCommandFile;
class DrawElementStore;

struct ElementSource {
  WORD type;
  DWORD offset;
  DrawCommandFile* reader;
  int readMode;
  bool convertTo24;          // records 3 and 4/0
  DrawElementStore* store;   // record 4/1
};

std::unique_ptr<DrawElement> BuildElement(const ElementSource& source);

// One builder per record class.
std::unique_ptr<DrawElement> BuildBlitElement(const ElementSource& source);
std::unique_ptr<DrawElement> BuildFigureElement(const ElementSource& source);
std::unique_ptr<DrawElement> BuildPixelElement(const ElementSource& source);
std::unique_ptr<DrawElement> BuildDibElement(const ElementSource& source);
std::unique_ptr<DrawElement> BuildTextElement(const ElementSource& source);

// The record at source.offset, read whole into the thread's scratch buffer
// with the read mode as flags; size receives its length.
const BYTE* ReadRecordToScratch(const ElementSource& source, DWORD& size);

}  // namespace replaycore
