#include "app/TransferController.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/core/FunctionCompletion.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/FunctionEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "app/AppSettings.h"
#include "app/CredentialText.h"
#include "app/LogMirror.h"
#include "app/StepPacing.h"
#include "app/TransferSlots.h"

namespace vyktransfer {

using namespace VYKAPI;

namespace {

using AppLockGuard = std::lock_guard<std::recursive_mutex>;

SmartPtr<GUIStringData> Text(const std::string& narrow) {
    return new GUIStringData(narrow);
}

SmartPtr<OpCompletion> Completion(void (*handler)(AsyncOpPtr)) {
    return new FunctionCompletion<AsyncOpPtr>(handler);
}

// GUI thread: the widget changes that the completions ask for.
void ShowLog(const std::string& text) {
    if (Label* area = Slots().messageArea) {
        area->SetText(Text(text), true);
        LogMirror::MessageChanged(text);
    }
}

void ShowStatus(const std::string& text) {
    if (Label* status = Slots().statusLine) {
        status->SetText(Text(text), true);
        LogMirror::StatusChanged(text);
    }
}

// Any thread, with AppLock held: hands a widget change to the GUI thread through the
// window's event queue, the toolkit's one thread-safe entry.
void PostToWindow(std::function<void()> change) {
    TransferSlots& slots = Slots();
    if (!slots.windowAttached || !slots.mainWindow) {
        return;
    }
    slots.mainWindow->PostEvent(new FunctionEvent(std::move(change)));
}

// With AppLock held: the log text and status text become what the window is to show.
void PostLogAndStatus(const std::string& log, const std::string& status) {
    TransferSlots& slots = Slots();
    slots.logText = log;
    slots.statusText = status;
    PostToWindow([log, status] {
        ShowLog(log);
        ShowStatus(status);
        LayOutAndRepaintRoot();
    });
}

void PostLog(const std::string& log) {
    Slots().logText = log;
    PostToWindow([log] {
        ShowLog(log);
        LayOutAndRepaintRoot();
    });
}

// The common start of every step's completion, with AppLock held: false for a killed op
// (nothing is touched then); otherwise the log gains the line of the step that has just
// ended, and the status line is emptied.
bool BeginCompletion(AsyncOp* op, StatusCode& status, std::string& log) {
    status = op->GetStatus();
    if (status == WS_Killed) {
        return false;
    }
    TransferSlots& slots = Slots();
    log = slots.logText + slots.statusText + StatusToString(status) + "\n\n";
    slots.statusText.clear();
    PostToWindow([] { ShowStatus(std::string()); });
    return true;
}

// With AppLock held, once the chain has ended (success, a failed step or Quit): the auth
// context's copy of the password, the last one, is overwritten.
void ForgetPassword() {
#if VYKAPP_HAVE_LOGIN
    if (AuthContext* context = Slots().authContext) {
        context->SetPassword(std::u16string());
    }
#endif
}

void FailStep(const std::string& log, const char* failureText) {
    ForgetPassword();
    PostLog(log + Texts::kAsterisks + failureText);
}

[[maybe_unused]] void FailProxyStep(const std::string& log, const std::string& replyText,
                                    const char* failureText) {
    ForgetPassword();
    PostLog(log + Texts::kIndent + replyText + "\n\n" + Texts::kAsterisks + failureText);
}

void RunStep(AsyncOp* op, void (*handler)(AsyncOpPtr)) {
    op->SetCompletion(Completion(handler));
    op->RunAsync(StepTimeoutMs());
}

// Starts the step's op when a pause (an op with nothing to do, ended by its timeout) is
// over, unless the window has gone in the meantime.
class StartAfterPause : public CompletionBase<AsyncOpPtr> {
public:
    StartAfterPause(AsyncOp* op, void (*handler)(AsyncOpPtr)) : mOp(op), mHandler(handler) {}
    void Complete(AsyncOpPtr) override {
        AppLockGuard lock(AppLock());
        if (Slots().windowAttached) {
            RunStep(mOp, mHandler);
        }
    }

private:
    AsyncOpPtr mOp;
    void (*mHandler)(AsyncOpPtr);
};

void StartStep(AsyncOp* op, void (*handler)(AsyncOpPtr)) {
    const uint32_t pause = StepStartDelayMs();
    if (pause == 0) {
        RunStep(op, handler);
        return;
    }
    SmartPtr<AsyncOp> waiting = new AsyncOp();
    waiting->SetCompletion(new StartAfterPause(op, handler));
    waiting->RunAsync(pause);
}

} // namespace

void LayOutAndRepaintRoot() {
    TransferSlots& slots = Slots();
    if (!slots.mainWindow) {
        return;
    }
    RootContainer* root = slots.mainWindow->GetRoot();
    root->GetLayoutManager().ExecuteAll(root);
    if (Container* page = slots.page) {
        page->GetLayoutManager().ExecuteAll(page);
    }
    root->Invalidate();
}

void DetachFromWindow() {
    AppLockGuard lock(AppLock());
    Slots().windowAttached = false;
}

void OnComponentEvent(ComponentEvent* event) {
    if (!event) {
        return;
    }
    TransferSlots& slots = Slots();
    Component* source = event->GetComponent();
    switch (event->GetCode()) {
    case ComponentEvent::ButtonActivated:
        if (source && source == slots.quitButton.get()) {
            OnQuit();
        } else if (source && source == slots.continueButton.get()) {
            OnContinue();
        }
        break;
    case ComponentEvent::InputChanged:
        if (source && (source == slots.userNameBox.get() || source == slots.passwordBox.get())) {
            OnLoginTextChanged();
        }
        break;
    default:
        break;
    }
}

void OnLoginTextChanged() {
    TransferSlots& slots = Slots();
    if (!slots.continueButton || !slots.userNameBox || !slots.passwordBox) {
        return;
    }
    const bool bothFilled =
        !slots.userNameBox->GetText()->IsEmpty() && !slots.passwordBox->GetText()->IsEmpty();
    slots.continueButton->SetEnabled(bothFilled);
    slots.continueButton->Invalidate();
}

void OnContinue() {
    TransferSlots& slots = Slots();
    const int32_t answer = MSMessageBox::Show(
        slots.mainWindow, Text(Texts::kConfirmTitle), Text(Texts::kConfirmText),
        Text(Texts::kConfirmCancel), Text(Texts::kConfirmYes), nullptr, kConfirmCancelId);
    if (answer != kConfirmYesId) {
        return;
    }

    SmartPtr<GetMultiDirOp> directoryOp;
    {
        AppLockGuard lock(AppLock());
        slots.userName = CredentialText(slots.userNameBox->GetText());
        std::u16string password = CredentialText(slots.passwordBox->GetText());
#if VYKAPP_HAVE_LOGIN
        if (slots.authContext) {
            slots.authContext->SetUserName(slots.userName);
            slots.authContext->SetPassword(password);
        }
#endif
        // The auth context keeps the one copy the login needs; the box (hidden from now
        // on) and this function keep none.
        WipeSecret(password);
        WipeSecret(slots.passwordBox->GetText());
        slots.passwordBox->ResetText(nullptr, false);
        slots.userNameCaption->SetVisible(false);
        slots.passwordCaption->SetVisible(false);
        slots.userNameBox->SetVisible(false);
        slots.passwordBox->SetVisible(false);
        slots.continueButton->SetEnabled(false);

        slots.logText.clear();
        ShowLog(slots.logText);
        LayOutAndRepaintRoot();
        slots.statusText = Texts::kQuerying;
        ShowStatus(slots.statusText);
        slots.mainWindow->GetRoot()->Invalidate();

        if (WindowManager* manager = slots.mainWindow->GetWindowManager()) {
            manager->SetIdleHandler(new FunctionEvent([] { BlinkStatusLine(); }));
        }

        // Tried in the order given: the first server is the preferred one.
        slots.directoryServers = new ServerContext(false);
        for (const std::string& server : DirectoryServers()) {
            slots.directoryServers->AddAddress(NetAddress(server));
        }
        directoryOp = new GetMultiDirOp(slots.directoryServers);
        directoryOp->SetGetFlags(AppSettings::kDirectoryGetFlags);
        directoryOp->AddPath(AppSettings::kGamePath);
        directoryOp->AddPath(AppSettings::kAuthPath);
        slots.directoryOp = directoryOp;
    }
    StartStep(directoryOp, &OnDirectoryDone);
}

void OnQuit() {
    std::vector<AsyncOpPtr> ops;
    SmartPtr<Window> window;
    {
        // Only to read the slots, which the completions write on the pump thread; the kills
        // run without the lock, as a killed op's completion takes it.
        AppLockGuard lock(AppLock());
        TransferSlots& slots = Slots();
        ops.push_back(slots.directoryOp.get());
#if VYKAPP_HAVE_LOGIN
        ops.push_back(slots.loginOp.get());
        ops.push_back(slots.fetchOp.get());
        ops.push_back(slots.copyOp.get());
#endif
        window = slots.mainWindow;
    }
    for (const AsyncOpPtr& op : ops) {
        if (op) {
            op->Kill(true);
        }
    }
    {
        AppLockGuard lock(AppLock());
        ForgetPassword();
    }
    if (window) {
        window->TryClose();
    }
}

void OnDirectoryDone(AsyncOpPtr op) {
    AppLockGuard lock(AppLock());
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log, Texts::kDirectoryFailure);
        return;
    }
    TransferSlots& slots = Slots();
    slots.userIdServers = new ServerContext();
    slots.rankingsServers = new ServerContext();
    const std::u16string userIdName = AppSettings::kUserIdServerName;
    const std::u16string rankingsName = AppSettings::kRankingsServerName;
    const std::u16string authName = AppSettings::kAuthServerName;
    for (const GetEntityRequestPtr& request : slots.directoryOp->GetRequests()) {
        for (const DirEntityPtr& entity : request->entities) {
            if (entity->displayName == userIdName) {
                slots.userIdServers->AddAddress(entity->GetNetAddress());
            } else if (entity->displayName == rankingsName) {
                slots.rankingsServers->AddAddress(entity->GetNetAddress());
            } else if (entity->name == authName) {
#if VYKAPP_HAVE_LOGIN
                if (slots.authContext) {
                    slots.authContext->AddAddress(entity->GetNetAddress());
                }
#endif
            }
        }
    }
    PostLogAndStatus(log, Texts::kVerifying);
#if VYKAPP_HAVE_LOGIN
    slots.loginOp = new GetCertOp(slots.authContext);
    StartStep(slots.loginOp, &OnLoginDone);
#endif
}

void OnLoginDone(AsyncOpPtr op) {
#if VYKAPP_HAVE_LOGIN
    AppLockGuard lock(AppLock());
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    if (status != WS_Success) {
        FailStep(log, Texts::kLoginFailure);
        return;
    }
    TransferSlots& slots = Slots();
    slots.fetchOp = new DBProxyOp(slots.userIdServers);
    slots.fetchOp->SetMessageType(AppSettings::kRatingsMessageType);
    slots.fetchOp->SetSubType(AppSettings::kFetchSubType);
    slots.copyOp = new DBProxyOp(slots.rankingsServers);
    slots.copyOp->SetMessageType(AppSettings::kRatingsMessageType);
    slots.copyOp->SetSubType(AppSettings::kCopySubType);
    for (DBProxyOp* proxyOp : {slots.fetchOp.get(), slots.copyOp.get()}) {
        proxyOp->SetAuthContext(slots.authContext);
        proxyOp->SetAuthType(AppSettings::kProxyAuthType);
    }
    PostLogAndStatus(log, Texts::kRetrieving);
    StartStep(slots.fetchOp, &OnFetchDone);
#else
    (void)op;
#endif
}

void OnFetchDone(AsyncOpPtr op) {
#if VYKAPP_HAVE_LOGIN
    AppLockGuard lock(AppLock());
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    TransferSlots& slots = Slots();
    if (status != WS_Success) {
        FailProxyStep(log, slots.fetchOp->GetReplyText(), Texts::kFetchFailure);
        return;
    }
    PostLogAndStatus(log, Texts::kCopying);
    slots.copyOp->SetRequestData(slots.fetchOp->GetReplyData());
    StartStep(slots.copyOp, &OnCopyDone);
    PostToWindow([] { LayOutAndRepaintRoot(); });
#else
    (void)op;
#endif
}

void OnCopyDone(AsyncOpPtr op) {
#if VYKAPP_HAVE_LOGIN
    AppLockGuard lock(AppLock());
    StatusCode status = WS_None;
    std::string log;
    if (!op || !BeginCompletion(op, status, log)) {
        return;
    }
    TransferSlots& slots = Slots();
    if (status != WS_Success) {
        FailProxyStep(log, slots.copyOp->GetReplyText(), Texts::kCopyFailure);
        return;
    }
    ForgetPassword();
    PostLog(log + Texts::kAsterisks + Texts::kSuccess);
#else
    (void)op;
#endif
}

void BlinkStatusLine() {
    AppLockGuard lock(AppLock());
    TransferSlots& slots = Slots();
    WindowManager* manager = WindowManager::Get();
    if (!manager || !slots.statusLine) {
        return;
    }
    const uint32_t now = manager->GetTicks();
    if (now - slots.lastBlinkTime > AppSettings::kBlinkIntervalMs) {
        slots.statusLine->SetVisible(!slots.statusLine->IsVisible());
        LogMirror::StatusShown(slots.statusLine->IsVisible());
        slots.statusLine->Invalidate();
        if (slots.background) {
            slots.background->Invalidate();
        }
        slots.lastBlinkTime = now;
    }
}

} // namespace vyktransfer
