// PopupDispatcher: one window request. It keeps one window of each kind per
// printer: it reserves the printer's slot in the window table, raises or
// tells a window that is open already, or loads the model's status-window
// library (vigilprefs for the preferences) and runs its entry, which shows
// the window modally and returns when it closes.
#pragma once

#include "platform/framework/object.h"

namespace vigilhub {

// The window kinds, as the window table's slot types.
inline constexpr int kPreferencesWindow = 0;
inline constexpr int kDetailedWindow = 1;
inline constexpr int kSimpleWindow = 2;
inline constexpr int kProgressWindow = 4;

// The result of a request that vigilhub refused, or answered by raising a window.
inline constexpr int kRefused = 2;

// Strings of the language resource library.
inline constexpr unsigned kCaptionString = 2000;
inline constexpr unsigned kTableUnusableString = 2201;
inline constexpr unsigned kNoPortString = 2202;
inline constexpr unsigned kFileMissingString = 2203;
inline constexpr unsigned kLoadedString = 2204;
inline constexpr const char* kNoResourcesText = "Could not find specified file.";
inline constexpr const char* kNoResourcesCaption = "QUARN Inkvigil 3";

class PopupDispatcher : public CObject {
 public:
  static constexpr int kNameField = 260;

  PopupDispatcher() = default;
  ~PopupDispatcher() override = default;

  // The entry's result, kRefused, or 0 when the library lacks the entry.
  int Open(const char* printer, const char* port, const char* model, int type, int job = 0);

  const char* printer() const { return printer_; }
  int printer_length() const { return printer_length_; }
  int selector() const { return selector_; }

 private:
  char printer_[kNameField] = {};
  char port_[kNameField] = {};
  char model_[kNameField] = {};
  int printer_length_ = 0;
  int port_length_ = 0;
  int model_length_ = 0;
  int selector_ = 0;
  int job_ = 0;
};

}  // namespace vigilhub
