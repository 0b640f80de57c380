// CResString: a text loaded from the current language resource library into
// a buffer of fixed capacity.
#pragma once

#include <string>

#include "platform/framework/object.h"
#include "platform/win_types.h"

namespace statwin {

class CResString : public CObject {
 public:
  explicit CResString(int capacity = 1024);

  // TRUE when the string exists and is not empty; the text holds at most
  // capacity - 1 characters of it.
  BOOL Load(UINT id);
  const std::string& Get() const { return text_; }
  void Assign(const std::string& text) { text_ = text; }

 private:
  std::string text_;
  HMODULE module_ = nullptr;
  int capacity_;
};

}  // namespace statwin
