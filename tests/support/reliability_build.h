// What kind of build the tests run in, for the few tests whose expectations it changes.
#pragma once

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The exit code AddressSanitizer gives a process after it reports SIGSEGV (or SIGBUS, SIGFPE).
inline constexpr int kSanitizerCrashExitCode = 1;

}  // namespace test_support
