// Keys the installer opens or creates for writing, with the run's
// everyone-attributes; a key that fails is logged and sets the internal error.
#pragma once

#include <string>

#include "common/registry/registry.h"
#include "platform/win_types.h"
#include "setup/setup_state.h"

namespace linkinstall {

class KeyForWriting {
 public:
  // security_from_state FALSE: the key gets no security attributes.
  KeyForWriting(const std::string& path, SetupState& state, BOOL security_from_state = TRUE);
  BOOL IsOpen() const { return key_.IsOpen(); }
  Registry& get() { return key_; }

  // Each write ANDs into ok(); a closed key writes nothing and is not ok.
  void Dword(const char* name, DWORD value);
  void Text(const char* name, const std::string& value);
  BOOL ok() const { return ok_; }

 private:
  Registry key_;
  BOOL ok_;
};

}  // namespace linkinstall
