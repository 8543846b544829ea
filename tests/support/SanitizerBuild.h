#pragma once

namespace Solvaren::Test {

// True in the sanitizer build (the asan preset), where the heavy seeded sweeps run a smaller table.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

} // namespace Solvaren::Test
