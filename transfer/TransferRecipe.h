#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"

namespace vyktransfer {

// The four steps of a ratings transfer, in the order they run.
enum class TransferStep { Lookup, Login, Fetch, Copy };

// What a transfer's log shows of one step.
struct StepTexts {
    // The step's name in machine-readable output ("lookup", "login", "fetch", "copy").
    const char* name;
    // Shown while the step runs; the log's line for the step is this text followed by the
    // name of the step's status.
    const char* running;
    // Written after the asterisk line when the step fails.
    const char* failure;
    // A failed proxy step also shows the text of the server's last reply.
    bool showsReplyText;
};

// The recipe of a ratings transfer, shared by the utility, vyk transfer and the
// benchmarks: which op each step runs and with what, how the lookup's answer is sorted
// into the later steps' servers, and the texts the log shows.
class TransferRecipe {
public:
    // Every step gets this long in all.
    static constexpr uint32_t kStepTimeoutMs = 60000;
    // Ends the log's last step line, before a failure or the success text.
    static constexpr const char* kAsterisks = " ****************************** \n\n";
    // Starts the line with a failed proxy step's reply text.
    static constexpr const char* kIndent = "    ";
    static constexpr const char* kSuccess =
        "Your KADREL4 ratings have been successfully transfered!";

    static const StepTexts& Texts(TransferStep step);

    // Step 1: directory and service entries, with display names, service names and
    // addresses, under the game's path and then the authentication path.
    static VYKAPI::SmartPtr<VYKAPI::GetMultiDirOp>
    MakeLookup(VYKAPI::ServerContext* directoryServers);

    // The servers of steps 3 and 4 from a finished lookup, each list in reply order; the
    // authentication servers go to the auth context.
    struct ProxyServers {
        VYKAPI::ServerContextPtr userIdServers;
        VYKAPI::ServerContextPtr rankingsServers;
    };
    static ProxyServers SortLookup(const VYKAPI::GetMultiDirOp& lookup,
                                   VYKAPI::AuthContext& context);

    // Step 2: the account's certificate.
    static VYKAPI::SmartPtr<VYKAPI::GetCertOp> MakeLogin(VYKAPI::AuthContext* context);
    // Step 3 reads the old game's record from the UserID servers, step 4 writes it to the
    // new game's database through the Rankings servers; both over authenticated, encrypted
    // connections.
    static VYKAPI::SmartPtr<VYKAPI::DBProxyOp> MakeFetch(VYKAPI::ServerContext* userIdServers,
                                                         VYKAPI::AuthContext* context);
    static VYKAPI::SmartPtr<VYKAPI::DBProxyOp> MakeCopy(VYKAPI::ServerContext* rankingsServers,
                                                        VYKAPI::AuthContext* context);
    // Before step 4: the fetched record, byte for byte and without a copy.
    static void HandOver(const VYKAPI::DBProxyOp& fetch, VYKAPI::DBProxyOp& copy);

    // The log's line for a finished step: its running text, the status name, an empty line.
    static std::string StepLine(TransferStep step, VYKAPI::StatusCode status);
    // What follows the failed step's line: for a proxy step its reply text, then the
    // asterisk line and the step's failure text.
    static std::string FailureText(TransferStep step, const std::string& replyText);
    // What follows the last step's line after a transfer that succeeded.
    static std::string SuccessText();
};

} // namespace vyktransfer
