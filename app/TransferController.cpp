/*
 * Carries a transfer through four chained network operations: lookup, login, fetch and copy. The
 * Continue handler takes the credentials from the boxes and starts the first one; each completion
 * adds its result to the log, then prepares and starts the next, and a failure or a kill ends the
 * chain. Operations, server lists and texts sit in mState under mLock, because GUI handlers and
 * completions share them. Completions post their widget changes to the window, while the GUI
 * handlers change widgets directly.
 */
#include "app/TransferController.h"

#include <utility>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/FunctionEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/protocol/TransferNames.h"
#include "app/AppSettings.h"
#include "app/CredentialText.h"
#include "transfer/TransferRecipe.h"

namespace vyktransfer {

using namespace VYKAPI;

namespace {

SmartPtr<GUIStringData> Text(const std::string& narrow) {
    return new GUIStringData(narrow);
}

std::string Running(TransferStep step) {
    return TransferRecipe::Texts(step).running;
}

// The root container's events, to the controller.
class EventListener : public ComponentEventListener {
public:
    explicit EventListener(TransferController& controller) : mController(controller) {}
    void Complete(ComponentEvent* event) override { mController.OnComponentEvent(event); }

private:
    // Not owned: the controller has to outlive the listener.
    TransferController& mController;
};

} // namespace

// A step op's completion: the controller's handler of that step.
class TransferController::StepCompletion : public CompletionBase<AsyncOpPtr> {
public:
    StepCompletion(TransferController& controller, StepHandler handler)
        : mController(controller), mHandler(handler) {}
    void Complete(AsyncOpPtr op) override { (mController.*mHandler)(op); }

private:
    TransferController& mController;
    StepHandler mHandler;
};

// Starts the step's op when a pause (an op with nothing to do, ended by its timeout) is
// over, unless the window has gone in the meantime.
class TransferController::StartAfterPause : public CompletionBase<AsyncOpPtr> {
public:
    StartAfterPause(TransferController& controller, AsyncOp* op, StepHandler handler)
        : mController(controller), mOp(op), mHandler(handler) {}
    void Complete(AsyncOpPtr) override {
        // Held across the test and the start, so that DetachFromWindow cannot come between them.
        LockGuard lock(mController.mLock);
        if (mController.mState.windowAttached) {
            mController.RunStep(mOp, mHandler);
        }
    }

private:
    TransferController& mController;
    AsyncOpPtr mOp;
    StepHandler mHandler;
};

// The mirror reads mSettings, not the moved-from parameter. That works because the class declares
// mSettings before mMirror, and members are initialised in that order.
TransferController::TransferController(TransferSettings settings)
    : mSettings(std::move(settings)), mMirror(mSettings.logMirror) {}

SmartPtr<ComponentEventListener> TransferController::MakeEventListener() {
    return new EventListener(*this);
}

// Has to run before the lookup completes, as OnDirectoryDone dereferences the context.
void TransferController::CreateAuthContext() {
    LockGuard lock(mLock);
    mState.authContext = new AuthContext();
    mState.authContext->SetCommunity(TransferNames::kCommunity);
}

void TransferController::AttachToWindow() {
    LockGuard lock(mLock);
    mState.windowAttached = true;
}

void TransferController::DetachFromWindow() {
    LockGuard lock(mLock);
    mState.windowAttached = false;
}

void TransferController::ShowLog(const std::string& text) {
    if (Label* area = mWidgets.messageArea) {
        area->SetText(Text(text), true);
        mMirror.MessageChanged(text);
    }
}

void TransferController::ShowStatus(const std::string& text) {
    if (Label* status = mWidgets.statusLine) {
        status->SetText(Text(text), true);
        mMirror.StatusChanged(text);
    }
}

// A change is dropped, not kept for later, when the window is detached or not built. It runs after
// the caller has returned, so its lambda must capture texts by value.
void TransferController::PostToWindow(std::function<void()> change) {
    if (!mState.windowAttached || !mWidgets.mainWindow) {
        return;
    }
    mWidgets.mainWindow->PostEvent(new FunctionEvent(std::move(change)));
}

// The state is set at once and the widgets later, so the next completion builds on the right texts
// even if the GUI thread has not yet run this change.
void TransferController::PostLogAndStatus(const std::string& log, const std::string& status) {
    mState.logText = log;
    mState.statusText = status;
    PostToWindow([this, log, status] {
        ShowLog(log);
        ShowStatus(status);
        LayOutAndRepaintRoot();
    });
}

void TransferController::PostLog(const std::string& log) {
    mState.logText = log;
    PostToWindow([this, log] {
        ShowLog(log);
        LayOutAndRepaintRoot();
    });
}

// Joins the old log, the step's status text and the result: "L", "S: " and "OK" give "LS: OK" and
// a blank line. The result goes only to the caller's log; mState.logText changes when the caller
// passes it to PostLog or PostLogAndStatus.
bool TransferController::BeginCompletion(AsyncOp* op, StatusCode& status, std::string& log) {
    status = op->GetStatus();
    if (status == WS_Killed) {
        return false;
    }
    log = mState.logText + mState.statusText + StatusToString(status) + "\n\n";
    mState.statusText.clear();
    PostToWindow([this] { ShowStatus(std::string()); });
    return true;
}

void TransferController::ForgetPassword() {
    if (AuthContext* context = mState.authContext) {
        context->SetPassword(std::u16string());
    }
}

// Ends the chain simply by starting no further step. The log must come from BeginCompletion, which
// has already emptied the status text.
void TransferController::FailStep(const std::string& log, const std::string& failureText) {
    ForgetPassword();
    PostLog(log + failureText);
}

void TransferController::RunStep(AsyncOp* op, StepHandler handler) {
    // Set before the op runs, since it may complete on the pump thread before RunAsync returns.
    op->SetCompletion(new StepCompletion(*this, handler));
    op->RunAsync(mSettings.stepTimeoutMs);
}

// The pause does not use up the step's own time: with a pause of 500 and a timeout of 30000, the
// op starts after 500 ms and still has the full 30000 ms.
void TransferController::StartStep(AsyncOp* op, StepHandler handler) {
    const uint32_t pause = mSettings.stepStartDelayMs;
    if (pause == 0) {
        RunStep(op, handler);
        return;
    }
    SmartPtr<AsyncOp> waiting = new AsyncOp();
    waiting->SetCompletion(new StartAfterPause(*this, op, handler));
    waiting->RunAsync(pause);
}

void TransferController::LayOutAndRepaintRoot() {
    if (!mWidgets.mainWindow) {
        return;
    }
    RootContainer* root = mWidgets.mainWindow->GetRoot();
    // The root goes first because its instruction sizes the page, and the page's own instructions
    // then work with that size.
    root->GetLayoutManager().ExecuteAll(root);
    if (Container* page = mWidgets.page) {
        page->GetLayoutManager().ExecuteAll(page);
    }
    root->Invalidate();
}

void TransferController::OnComponentEvent(ComponentEvent* event) {
    if (!event) {
        return;
    }
    Component* source = event->GetComponent();
    switch (event->GetCode()) {
    case ComponentEvent::ButtonActivated:
        // The null test matters: without it, an event with no source would match a button that has
        // not been built.
        if (source && source == mWidgets.quitButton.get()) {
            OnQuit();
        } else if (source && source == mWidgets.continueButton.get()) {
            OnContinue();
        }
        break;
    case ComponentEvent::InputChanged:
        if (source &&
            (source == mWidgets.userNameBox.get() || source == mWidgets.passwordBox.get())) {
            OnLoginTextChanged();
        }
        break;
    default:
        break;
    }
}

void TransferController::OnLoginTextChanged() {
    MainWindowWidgets& w = mWidgets;
    if (!w.continueButton || !w.userNameBox || !w.passwordBox) {
        return;
    }
    const bool bothFilled =
        !w.userNameBox->GetText()->IsEmpty() && !w.passwordBox->GetText()->IsEmpty();
    w.continueButton->SetEnabled(bothFilled);
    w.continueButton->Invalidate();
}

void TransferController::OnContinue() {
    MainWindowWidgets& w = mWidgets;
    const int32_t answer = MSMessageBox::Show(
        w.mainWindow, Text(ConfirmTexts::kTitle), Text(ConfirmTexts::kText),
        Text(ConfirmTexts::kCancel), Text(ConfirmTexts::kYes), nullptr, kConfirmCancelId);
    // Every answer but "Yes" leaves before anything has changed, so the typed login stays in the
    // boxes.
    if (answer != kConfirmYesId) {
        return;
    }

    // A local reference, so that the op can be started after the block has released mLock without
    // reading mState again.
    SmartPtr<GetMultiDirOp> directoryOp;
    {
        LockGuard lock(mLock);
        mState.userName = CredentialText(w.userNameBox->GetText());
        std::u16string password = CredentialText(w.passwordBox->GetText());
        if (mState.authContext) {
            mState.authContext->SetUserName(mState.userName);
            mState.authContext->SetPassword(password);
        }
        // The auth context keeps the one copy the login needs; the box (hidden from now
        // on) and this function keep none.
        WipeSecret(password);
        // The wipe reaches the typed text through GetText, so it has to come before ResetText.
        WipeSecret(w.passwordBox->GetText());
        w.passwordBox->ResetText(nullptr, false);
        w.userNameCaption->SetVisible(false);
        w.passwordCaption->SetVisible(false);
        w.userNameBox->SetVisible(false);
        w.passwordBox->SetVisible(false);
        w.continueButton->SetEnabled(false);

        mState.logText.clear();
        ShowLog(mState.logText);
        LayOutAndRepaintRoot();
        // Kept in mState as well as shown, because BeginCompletion puts this text in front of the
        // lookup's result in the log.
        mState.statusText = Running(TransferStep::Lookup);
        ShowStatus(mState.statusText);
        w.mainWindow->GetRoot()->Invalidate();

        if (WindowManager* manager = w.mainWindow->GetWindowManager()) {
            // Installed only now, so the status line does not blink before the first step. The
            // handler captures this, so the controller must outlive its use by the window manager.
            manager->SetIdleHandler(new FunctionEvent([this] { BlinkStatusLine(); }));
        }

        // Tried in the order given: the first server is the preferred one.
        mState.directoryServers = new ServerContext(false);
        for (const std::string& server : mSettings.directoryServers) {
            mState.directoryServers->AddAddress(NetAddress(server));
        }
        directoryOp = TransferRecipe::MakeLookup(mState.directoryServers);
        mState.directoryOp = directoryOp;
    }
    StartStep(directoryOp, &TransferController::OnDirectoryDone);
}

void TransferController::OnQuit() {
    std::vector<AsyncOpPtr> ops;
    SmartPtr<Window> window;
    {
        // Only to read the state, which the completions write on the pump thread; the
        // kills run without the lock, as a killed op's completion takes it.
        LockGuard lock(mLock);
        // Steps not reached yet are null here: a quit during login finds the lookup and login ops
        // set, the fetch and copy ops empty.
        ops = {mState.directoryOp.get(), mState.loginOp.get(), mState.fetchOp.get(),
               mState.copyOp.get()};
        window = mWidgets.mainWindow;
    }
    for (const AsyncOpPtr& op : ops) {
        if (op) {
            op->Kill(true);
        }
    }
    {
        LockGuard lock(mLock);
        ForgetPassword();
    }
    if (window) {
        window->TryClose();
    }
}

void TransferController::OnDirectoryDone(AsyncOpPtr op) {
    LockGuard lock(mLock);
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log, TransferRecipe::FailureText(TransferStep::Lookup, std::string()));
        return;
    }
    const TransferRecipe::ProxyServers servers =
        TransferRecipe::SortLookup(*mState.directoryOp, *mState.authContext);
    // Both lists wait here until OnLoginDone: the first is for the fetch, the second for the copy.
    mState.userIdServers = servers.userIdServers;
    mState.rankingsServers = servers.rankingsServers;
    // The new status text must be in place before the login starts, or its completion would log a
    // result without its step's text.
    PostLogAndStatus(log, Running(TransferStep::Login));
    mState.loginOp = TransferRecipe::MakeLogin(mState.authContext);
    StartStep(mState.loginOp, &TransferController::OnLoginDone);
}

void TransferController::OnLoginDone(AsyncOpPtr op) {
    LockGuard lock(mLock);
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log, TransferRecipe::FailureText(TransferStep::Login, std::string()));
        return;
    }
    mState.fetchOp = TransferRecipe::MakeFetch(mState.userIdServers, mState.authContext);
    // Made along with the fetch but not started: OnFetchDone needs it as the target of the
    // hand-over.
    mState.copyOp = TransferRecipe::MakeCopy(mState.rankingsServers, mState.authContext);
    PostLogAndStatus(log, Running(TransferStep::Fetch));
    StartStep(mState.fetchOp, &TransferController::OnFetchDone);
}

void TransferController::OnFetchDone(AsyncOpPtr op) {
    LockGuard lock(mLock);
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log,
                 TransferRecipe::FailureText(TransferStep::Fetch, mState.fetchOp->GetReplyText()));
        return;
    }
    PostLogAndStatus(log, Running(TransferStep::Copy));
    // The copy op gets the fetched data before it starts, so these two calls must keep their
    // order.
    TransferRecipe::HandOver(*mState.fetchOp, *mState.copyOp);
    StartStep(mState.copyOp, &TransferController::OnCopyDone);
    PostToWindow([this] { LayOutAndRepaintRoot(); });
}

void TransferController::OnCopyDone(AsyncOpPtr op) {
    LockGuard lock(mLock);
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log,
                 TransferRecipe::FailureText(TransferStep::Copy, mState.copyOp->GetReplyText()));
        return;
    }
    // Success also ends the chain, so the password goes here too. The idle handler stays
    // installed, but the status line it blinks is now empty.
    ForgetPassword();
    PostLog(log + TransferRecipe::SuccessText());
}

void TransferController::BlinkStatusLine() {
    LockGuard lock(mLock);
    WindowManager* manager = WindowManager::Get();
    Label* statusLine = mWidgets.statusLine;
    if (!manager || !statusLine) {
        return;
    }
    const uint32_t now = manager->GetTicks();
    // Unsigned subtraction keeps the interval right when the tick count wraps: from 0xFFFFFF00 to
    // 0x64 gives 356. Storing the time only after a flip lets shorter idle ticks add up.
    if (now - mState.lastBlinkTime > AppSettings::kBlinkIntervalMs) {
        statusLine->SetVisible(!statusLine->IsVisible());
        mMirror.StatusShown(statusLine->IsVisible());
        statusLine->Invalidate();
        // Repainted too, so that what lies behind a label just hidden is drawn again.
        if (mWidgets.background) {
            mWidgets.background->Invalidate();
        }
        mState.lastBlinkTime = now;
    }
}

} // namespace vyktransfer
