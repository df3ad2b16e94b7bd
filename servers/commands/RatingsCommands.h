#pragma once

#include <string>
#include <vector>

#include "servers/commands/Daemon.h"

namespace vykd {

// "vykd ratings": an account's ratings records.
//   set ACCOUNT --kadrel4 FILE   the file's bytes become the KADREL4 record
//   show ACCOUNT                 both records and the transfer time
//   reset ACCOUNT                forgets the QT7700 record and the transfer, so the
//                                account can be transferred again
// Returns the process exit code: 0 done, 1 refused (the message names why), 2 usage.
class RatingsCommands {
public:
    static int Run(Daemon& daemon, const std::vector<std::string>& arguments,
                   const std::string& kadrel4File);
};

} // namespace vykd
