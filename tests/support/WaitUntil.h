#pragma once

#include <chrono>
#include <functional>

namespace VYKAPI::test {

// Polls the condition every millisecond until it holds; false when the limit passed
// first. The limit is a failure limit only: a healthy run never comes near it.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace VYKAPI::test
