// Whether this test program was built under a sanitizer. A few tests whose
// own limits cannot hold there (memory kept back by AddressSanitizer, a
// program several times slower, throws that the sanitizer's runtime takes
// over) adapt those limits, saying why.
#pragma once

namespace pelbo::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool THREAD_SANITIZER = true;
#else
inline constexpr bool THREAD_SANITIZER = false;
#endif
#else
inline constexpr bool THREAD_SANITIZER = false;
#endif

// A sanitized program runs several times slower than the plain build.
inline constexpr bool SLOW_SANITIZER = ADDRESS_SANITIZER || THREAD_SANITIZER;

}  // namespace pelbo::testing
