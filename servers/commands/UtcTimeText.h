#pragma once

#include <cstdint>
#include <string>

namespace vykd {

// Seconds since the epoch as the administration commands print them: "2027-01-04T02:50:00Z".
std::string UtcTimeText(int64_t seconds);

} // namespace vykd
