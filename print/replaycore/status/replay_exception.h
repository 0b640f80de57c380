// The replay engine's failures. Constructing any of them stores its status as
// the calling thread's last status at once, so the export that finally catches
// it leaves that status behind. The family does not derive from the standard
// exception class: the exports catch RepExp.
#pragma once

#include <string>

namespace replaycore::ReplayException {

class RepExp {
 public:
  RepExp(const char* message, int status);
  virtual ~RepExp();
  virtual const char* message() const;
  int status() const { return status_; }

 private:
  std::string message_;
  int status_;
};

#define REPLAYCORE_EXCEPTION(name, base, text, code) \
  class name : public base {                         \
   public:                                           \
    name() : base(text, code) {}                     \
                                                     \
   protected:                                        \
    using base::base;                                \
  };

REPLAYCORE_EXCEPTION(InvalidArg, RepExp, "Invalid argument.", 5)
REPLAYCORE_EXCEPTION(OutOfRange, RepExp, "Out of range.", 404)
REPLAYCORE_EXCEPTION(BadAlloc, RepExp, "Bad allocation.", 2)
REPLAYCORE_EXCEPTION(InvalidPtr, RepExp, "Invalid pointer.", 404)
REPLAYCORE_EXCEPTION(InvalidHandle, RepExp, "Invalid handle.", 100)
REPLAYCORE_EXCEPTION(GeneralError, RepExp, "General error.", 404)
REPLAYCORE_EXCEPTION(IoError, RepExp, "I/O error.", 404)
REPLAYCORE_EXCEPTION(FileReadError, IoError, "File read error.", 404)
REPLAYCORE_EXCEPTION(FileSeekError, IoError, "File seek error.", 404)

// Base of the failures of the libraries the engine calls; never raised alone.
class LibError : public RepExp {
 public:
  using RepExp::RepExp;
};

REPLAYCORE_EXCEPTION(SplError, LibError, "Spl error.", 404)
REPLAYCORE_EXCEPTION(PexError, LibError, "Pex error.", 404)
REPLAYCORE_EXCEPTION(BrsError, LibError, "Brs error.", 404)
REPLAYCORE_EXCEPTION(DocPropError, LibError, "Docprop error.", 404)
REPLAYCORE_EXCEPTION(VornError, LibError, "Hmm error.", 404)
REPLAYCORE_EXCEPTION(FlnError, LibError, "Fln error.", 404)
REPLAYCORE_EXCEPTION(SpmError, LibError, "Spm error.", 404)

#undef REPLAYCORE_EXCEPTION

}  // namespace replaycore::ReplayException
