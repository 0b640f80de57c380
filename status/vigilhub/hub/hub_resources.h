// The language resource library of one window request: found through the
// status programs' own profile ("vigilhub.INI") for the model, loaded and made
// the current resource module for the request's life. Without it the request
// goes on, after a built-in box, and the dispatcher finds its strings empty.
#pragma once

#include "platform/win_types.h"

namespace vigilhub {

inline constexpr const char* kNoLibraryText = "Could not find specified file. #1";
inline constexpr const char* kLibraryFailedText = "Failed to load the specified file.";
inline constexpr const char* kHubCaption = "Printer Inkvigil 3";

class HubResources {
 public:
  // Sets the driver key string from the model, then finds and loads the library.
  explicit HubResources(const char* model);
  ~HubResources();
  HubResources(const HubResources&) = delete;
  HubResources& operator=(const HubResources&) = delete;

  HMODULE library() const { return library_; }

 private:
  HMODULE library_ = nullptr;
  HINSTANCE previous_ = nullptr;
};

}  // namespace vigilhub
