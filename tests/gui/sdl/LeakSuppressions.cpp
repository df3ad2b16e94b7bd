// Under the leak checker: memory that the system's display, font and message-bus libraries
// keep for the life of the process (caches and one-time set-up that SDL cannot hand back) is
// not ours to free. Nor is what the undefined-behaviour checker's own runtime keeps for a
// thread that SDL starts.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libubsan.so\n";
}
