// Whether this build runs under AddressSanitizer or ThreadSanitizer. Runs with
// many players belong to the plain pass: under the sanitizers the threads and
// the handling of untrusted input have smaller tests of their own.
#pragma once

namespace zk::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
// ThreadSanitizer alone: it slows a busy server far more than AddressSanitizer.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitized = true;
#else
inline constexpr bool thread_sanitized = false;
#endif

}  // namespace zk::test
