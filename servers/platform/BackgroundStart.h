#pragma once

#include <string>

namespace vykd {

// "vykd start": forks a child that serves in the background, detached from the
// terminal, and a pipe on which the child tells the waiting parent whether it is
// ready, so that the parent returns only once the listeners are open.
class BackgroundStart {
public:
    enum class Side { Parent, Child };

    BackgroundStart() = default;
    ~BackgroundStart();
    BackgroundStart(const BackgroundStart&) = delete;
    BackgroundStart& operator=(const BackgroundStart&) = delete;

    // Opens the pipe and forks; side tells which process returned.
    bool Fork(Side& side, std::string& error);

    // Parent: everything the child sent, read until it closes its end or ends.
    std::string ReadReport();
    // Parent: waits for the child to end (after it reported a failure).
    void WaitForChild();

    // Child: a session of its own, standard streams on /dev/null.
    void Detach();
    // Child: sends the report and closes its end of the pipe.
    void SendReport(const std::string& message);
    // Child: ends at once, without the exit handlers and stream buffers it took over
    // from the parent.
    [[noreturn]] static void ExitNow(int code);

private:
    int mReadFd = -1;
    int mWriteFd = -1;
    long mChild = 0;
};

} // namespace vykd
