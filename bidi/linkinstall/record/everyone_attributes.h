// Security attributes whose descriptor grants everyone full access, given to
// every registry key the installer creates on Windows NT so that services and
// every user can read and change the stack's settings.
#pragma once

#include <vector>

#include "platform/records.h"
#include "platform/security/security_records.h"
#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

class EveryoneAttributes {
 public:
  EveryoneAttributes() = default;
  EveryoneAttributes(const EveryoneAttributes&) = delete;
  EveryoneAttributes& operator=(const EveryoneAttributes&) = delete;

  // Builds the SID, list and descriptor, logging the step that failed.
  BOOL Build(SetupLog& log);
  // Valid once built, for as long as this object lives.
  const SECURITY_ATTRIBUTES* Get() const { return built_ ? &attributes_ : nullptr; }

 private:
  BOOL CreateWorldSid(SetupLog& log);

  std::vector<BYTE> sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  BOOL built_ = FALSE;
};

}  // namespace linkinstall
