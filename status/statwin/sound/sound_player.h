// CSoundPlayer: plays the wave file that the model's language section assigns
// to a sound number ("WVV" and the number in three digits), from the
// driver's installation folder.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/object.h"
#include "platform/win_types.h"

namespace statwin {

class CSoundPlayer : public CObject {
 public:
  // A language-section value by key, empty when absent.
  using LanguageValue = std::function<std::string(const std::string& key)>;
  // Reads the names from the language section and the folder from the
  // driver key `common_key` (HKEY_LOCAL_MACHINE); an empty key shows the
  // missing-key box and leaves the player unavailable. With the section's key
  // names at hand only the numbers named there are asked for; the others
  // would give the empty default anyway.
  CSoundPlayer(const LanguageValue& language_value, const std::string& common_key,
               const std::optional<std::vector<std::string>>& section_keys = std::nullopt);

  BOOL IsAvailable() const { return available_; }
  // PlaySound's result, or 0 when nothing is played.
  BOOL Play(int number);
  void Stop();

  const std::string& Folder() const { return folder_; }
  // The wave file named for a number, empty when none.
  const std::string& Name(int number) const;

  static constexpr int kLastNumber = 999;

 private:
  BOOL available_ = FALSE;
  std::string folder_;
  // Only the numbers the profile names: most of the thousand have no sound.
  std::map<int, std::string> names_;
};

// The key names of a profile section; nullopt when they cannot be listed.
std::optional<std::vector<std::string>> ListSectionKeys(const std::string& profile_path, const std::string& section);

}  // namespace statwin
