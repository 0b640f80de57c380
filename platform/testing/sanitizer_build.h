// Whether this test program was built with the address sanitizer, for the few
// tests whose cost or locking the sanitizer's runtime changes.
#pragma once

namespace platform::testing {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKHOST_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(INKHOST_TEST_ADDRESS_SANITIZER)
#define INKHOST_TEST_ADDRESS_SANITIZER 1
#endif

#if defined(INKHOST_TEST_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

}  // namespace platform::testing
