// The driver's files that the replay engine reads through its libraries: the
// text catalogue (TCATDATA.TFA and its language files DRVUI???.VIF) and the
// model files (MODEL.dat and MODEL.cfg, as the catalogue names them). When
// the engine fails with no more than a status, each library is asked on its
// own, so that the words name the file at fault rather than a good one.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace replayhost {

// Why the printer's text catalogue cannot be built, naming the file at
// fault; empty when it builds.
std::string CatalogueProblem(const std::string& printer);

// The print-properties library's structure exports (ordinals 220 to 222).
struct StructEntries {
  void* (*create)(HGLOBAL, int);
  BOOL (*get)(HGLOBAL, int, void*);
  BOOL (*destroy)(HGLOBAL, int, void*);
};

// Why the print-properties library cannot fill the job's structure for the
// sheet (props, as it made it), naming the model files it reads; empty when
// it fills it.
std::string ModelFilesProblem(const std::string& printer, const StructEntries& entries, HGLOBAL props);

}  // namespace replayhost
