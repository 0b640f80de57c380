#pragma once
// The 64-bit FNV-1a-style hash behind the names this layer derives from text
// (the machine root's token, services' state files, spool jobs, long mailslot
// names, stored file security). Its start value is not FNV's published offset
// basis (a digit short of it); the values are part of those names, so neither
// it nor the steps may change.

#include <cstdint>
#include <string_view>

namespace platform {

constexpr std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The same over the text with ASCII letters in lower case.
constexpr std::uint64_t Fnv1aCaseBlind(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : text) {
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    hash = (hash ^ static_cast<unsigned char>(lower)) * 1099511628211ull;
  }
  return hash;
}

// The values the names in use were made with.
static_assert(Fnv1a("") == 0x14650fb0739d0383ull && Fnv1a("a") == 0x44bd8ad473cd9906ull);
static_assert(Fnv1aCaseBlind("A") == Fnv1a("a") && Fnv1aCaseBlind("\xC4") == Fnv1a("\xC4"));

}  // namespace platform
