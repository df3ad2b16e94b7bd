// win32_demo: opens the toolkit's demo window on the Win32 platform and runs it until it is
// closed, reporting on standard output what a test driving it needs to know.
#include <cstdio>
#include <cstring>
#include <string>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/win32/MSWindowManager.h"
#include "tests/gui/win32/DemoForm.h"

namespace {

void PrintHelp() {
    std::printf(
        "Usage: win32_demo [--help]\n"
        "Opens a 476 x 334 toolkit window (a caption, a user-name box, a password box, OK and\n"
        "Cancel buttons, a shape panel) with the system's colours, centred on the screen, and\n"
        "runs it until it is closed. Prints on standard output:\n"
        "  colours C0 .. C14   the colour scheme loaded from the system (hexadecimal)\n"
        "  client X Y W H      the client area on the screen once the window is open\n"
        "  ok user=U password-length=N   each time OK is pressed\n"
        "  closed, loop result R         when the message loop ends\n"
        "Cancel closes the window. Exit codes: 0 closed normally, 1 no window, 2 bad arguments.\n");
}

// Reports OK presses and closes the window on Cancel.
class DemoListener : public VYKAPI::win32test::ActivationLog {
public:
    // Holds a reference and reads the form's pointers when an event arrives, so the form must
    // outlive the listener's use.
    explicit DemoListener(VYKAPI::win32test::DemoForm& form) : mForm(form) {}
    void Complete(VYKAPI::ComponentEvent* event) override {
        ActivationLog::Complete(event);
        if (event->GetCode() != VYKAPI::ComponentEvent::ButtonActivated) {
            return;
        }
        if (event->GetComponent() == mForm.ok.get()) {
            VYKAPI::GUIStringData* user = mForm.user->GetText();
            // The password itself is not printed, just its length: user "bob" with password "abc"
            // gives "ok user=bob password-length=3". Missing texts count as empty.
            VYKAPI::GUIStringData* password = mForm.password->GetText();
            std::printf("ok user=%s password-length=%d\n", user ? user->ToNarrow().c_str() : "",
                        password ? password->GetLength() : 0);
            // Standard output to a pipe is buffered, so without the flush a driver would not see
            // the line while the loop runs.
            std::fflush(stdout);
        } else if (event->GetComponent() == mForm.cancel.get()) {
            mForm.window->TryClose();
        }
    }

private:
    VYKAPI::win32test::DemoForm& mForm;
};

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        // Arguments are taken in order and the first one decides: "--foo --help" ends here with 2
        // and prints no help.
        std::fprintf(stderr, "win32_demo: unknown argument '%s' (try --help)\n", argv[i]);
        return 2;
    }
    VYKAPI::SmartPtr<VYKAPI::MSWindowManager> manager = new VYKAPI::MSWindowManager();
    // Loads the system's colours before they are printed and before the form is built.
    manager->ResetColors();
    std::printf("colours");
    for (int32_t role = 0; role < VYKAPI::ColorScheme::RoleCount; ++role) {
        std::printf(" %06x", manager->GetColorScheme()->GetColor(role));
    }
    std::printf("\n");
    VYKAPI::win32test::DemoForm form;
    if (!form.Open(manager)) {
        std::fprintf(stderr, "win32_demo: the window could not be created\n");
        return 1;
    }
    VYKAPI::SmartPtr<DemoListener> listener = new DemoListener(form);
    // Takes over from the log that Open installed; this has to follow Open because the root
    // belongs to the window made there.
    form.window->GetRoot()->SetEventListener(listener);
    VYKAPI::Rect client;
    form.window->GetRect(client, true);
    std::printf("client %d %d %d %d\n", client.x, client.y, client.width, client.height);
    // Run blocks until the window is closed, so what a driver needs for finding the window has to
    // leave the buffer first.
    std::fflush(stdout);
    const int32_t result = manager->Run();
    std::printf("closed, loop result %d\n", result);
    // The loop's result is reported as text and does not become the exit code.
    return 0;
}
