#pragma once

namespace VYKAPI::test {

// True when this Windows program runs under Wine rather than on Windows. A test that
// needs what Wine does not do as Windows does skips itself there, saying what.
bool RunningUnderWine();

} // namespace VYKAPI::test
