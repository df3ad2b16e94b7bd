#include "transfer/TransferRecipe.h"

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/protocol/DBProxyProtocol.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/TransferNames.h"
#include "VYKAPI/requests/ServerOp.h"

namespace vyktransfer {

using namespace VYKAPI;

namespace {

const StepTexts kStepTexts[] = {
    {"lookup", "Querying server locations... ",
     "    An error has occured when trying to locate the databases for KADREL4 and QT7700.  "
     "Please try again in the few minutes.",
     false},
    {"login", "Verifying account data... ",
     "    Norvan was unable to validate your account information.\n\n    Please check your "
     "username and password to verify they have been correctly entered.",
     false},
    {"fetch", "Retrieving KADREL4 ratings data... ",
     "    Norvan was unable to retrieve your KADREL4 ratings information.\n\n    Please try "
     "again later.",
     true},
    {"copy", "Copying data to QT7700 database... ",
     "    Norvan was unable to copy your account information to the QT7700 database.", true},
};

SmartPtr<DBProxyOp> MakeRatingsOp(ServerContext* servers, AuthContext* context, uint16_t subType) {
    SmartPtr<DBProxyOp> op = new DBProxyOp(servers);
    op->SetMessageType(DBProxyProtocol::kRatingsMessageType);
    op->SetSubType(subType);
    op->SetAuthContext(context);
    op->SetAuthType(ServerOp::AuthNewSession);
    return op;
}

} // namespace

const StepTexts& TransferRecipe::Texts(TransferStep step) {
    return kStepTexts[static_cast<int>(step)];
}

SmartPtr<GetMultiDirOp> TransferRecipe::MakeLookup(ServerContext* directoryServers) {
    SmartPtr<GetMultiDirOp> lookup = new GetMultiDirOp(directoryServers);
    lookup->SetGetFlags(DirGetFlags::kUtilityLookup);
    lookup->AddPath(TransferNames::kGamePath);
    lookup->AddPath(TransferNames::kAuthPath);
    return lookup;
}

TransferRecipe::ProxyServers TransferRecipe::SortLookup(const GetMultiDirOp& lookup,
                                                        AuthContext& context) {
    ProxyServers servers{new ServerContext(), new ServerContext()};
    // Exact, case-sensitive comparisons; a display name wins over a name, so an entry
    // shown as "UserID Server" and named "AuthServer" is a UserID server only.
    const std::u16string userIdName = TransferNames::kUserIdServerName;
    const std::u16string rankingsName = TransferNames::kRankingsServerName;
    const std::u16string authName = TransferNames::kAuthServerName;
    for (const GetEntityRequestPtr& request : lookup.GetRequests()) {
        for (const DirEntityPtr& entity : request->entities) {
            if (entity->displayName == userIdName) {
                servers.userIdServers->AddAddress(entity->GetNetAddress());
            } else if (entity->displayName == rankingsName) {
                servers.rankingsServers->AddAddress(entity->GetNetAddress());
            } else if (entity->name == authName) {
                context.AddAddress(entity->GetNetAddress());
            }
        }
    }
    return servers;
}

SmartPtr<GetCertOp> TransferRecipe::MakeLogin(AuthContext* context) {
    return new GetCertOp(context);
}

SmartPtr<DBProxyOp> TransferRecipe::MakeFetch(ServerContext* userIdServers, AuthContext* context) {
    return MakeRatingsOp(userIdServers, context, DBProxyProtocol::kReadOldRatingsSubType);
}

SmartPtr<DBProxyOp> TransferRecipe::MakeCopy(ServerContext* rankingsServers, AuthContext* context) {
    return MakeRatingsOp(rankingsServers, context, DBProxyProtocol::kWriteNewRatingsSubType);
}

void TransferRecipe::HandOver(const DBProxyOp& fetch, DBProxyOp& copy) {
    copy.SetRequestData(fetch.GetReplyData());
}

std::string TransferRecipe::StepLine(TransferStep step, StatusCode status) {
    return std::string(Texts(step).running) + StatusToString(status) + "\n\n";
}

std::string TransferRecipe::FailureText(TransferStep step, const std::string& replyText) {
    const StepTexts& texts = Texts(step);
    std::string text;
    if (texts.showsReplyText) {
        text = kIndent + replyText + "\n\n";
    }
    return text + kAsterisks + texts.failure;
}

std::string TransferRecipe::SuccessText() {
    return std::string(kAsterisks) + kSuccess;
}

} // namespace vyktransfer
