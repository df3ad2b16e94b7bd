// Linked into every test program of the Windows build: the socket library is started
// for the whole run, as the system's own start-up would be on a POSIX system, so that
// test peers and address lookups work before (and after) a core exists.
#include "VYKAPI/platform/Networking.h"

namespace {

struct SocketLibraryForTests {
    SocketLibraryForTests() { VYKAPI::StartupNetworking(); }
    ~SocketLibraryForTests() { VYKAPI::ShutdownNetworking(); }
};

const SocketLibraryForTests gSocketLibrary;

} // namespace
