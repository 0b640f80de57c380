// A model's status-window library without the window entries: only the
// settings defaults that settings creation calls.
#include "platform/exports.h"

namespace {

int SetRegDefaultValue(const char*, const char*, const char*) { return 0; }

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(10, SetRegDefaultValue));
