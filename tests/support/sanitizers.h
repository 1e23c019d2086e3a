// Test support: which sanitizer the tests were built with. None can start the program under an
// address-space limit, the address sanitizer's checks need descriptors of their own at a
// run's descriptor limit, and the thread sanitizer's runtime writes a file of its own as the
// program starts (its shadow of read-only memory, in /tmp), which a file-size limit of 0 ends
// by SIGXFSZ before any of the program's code runs.
#pragma once

namespace veskar::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
#else
inline constexpr bool kThreadSanitized = false;
#endif

inline constexpr bool kSanitized = kAddressSanitized || kThreadSanitized;

}  // namespace veskar::testing
