// Security attributes that let every account open a named object: a service
// running as the local system creates the objects it shares with the programs
// of any user with these, since its default descriptor would shut them out.
// The descriptor has a present but NULL DACL, which grants every access to
// everyone; handles made with the record are not inheritable.
#pragma once

#include <cstdint>

#include "platform/framework/object.h"
#include "platform/records.h"

class OpenSecurityAttributes : public CObject {
 public:
  // When the descriptor cannot be built, the record carries none and the
  // objects get the creator's default security.
  OpenSecurityAttributes();
  ~OpenSecurityAttributes() override;
  OpenSecurityAttributes(const OpenSecurityAttributes&) = delete;
  OpenSecurityAttributes& operator=(const OpenSecurityAttributes&) = delete;

  // Valid as long as this object lives.
  SECURITY_ATTRIBUTES* Get() { return &attributes_; }

 private:
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  void* descriptor_ = nullptr;
};
