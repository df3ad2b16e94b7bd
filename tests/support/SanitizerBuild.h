#pragma once

// Sanitizer builds run the public-key arithmetic ten to twenty times slower; tests
// whose load is many full exchanges at once scale that load down there (the default
// build runs them in full) instead of passing their timeouts.
namespace VYKAPI::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// normal in the default build, sanitized in a sanitizer build.
constexpr int ScaledForSanitizers(int normal, int sanitized) {
    return kSanitizerBuild ? sanitized : normal;
}

} // namespace VYKAPI::test
