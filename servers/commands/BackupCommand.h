#pragma once

#include <string>
#include <vector>

namespace vykd {

class Daemon;

// "vykd backup FILE": a consistent copy of the SQLite database, made while the daemon
// runs. SQLite's online backup reads every page in one read transaction, so the copy
// is the database at one moment, with whatever the write-ahead log still holds (a copy
// of the file alone misses that), and the daemon goes on writing meanwhile.
class BackupCommand {
public:
    // Exit code: 0 copied and checked, 1 refused or failed (the message says why),
    // 2 usage.
    static int Run(Daemon& daemon, const std::vector<std::string>& arguments);
};

} // namespace vykd
