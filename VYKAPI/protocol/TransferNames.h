#pragma once

namespace VYKAPI {

// The names under which the directory publishes the servers of a ratings transfer, and
// the community of the accounts it transfers, as both ends see them: the directory
// tree of the service is written with these, and the transfer looks them up.
namespace TransferNames {

// The game's services (its database proxies) are listed under the first path, the
// authentication servers under the second.
inline constexpr const char16_t* kGamePath = u"/QT7700";
inline constexpr const char16_t* kAuthPath = u"/HelixServers/Auth";
// Display names of the two database proxies: the one that reads the old game's ratings
// and the one that writes the new game's.
inline constexpr const char16_t* kUserIdServerName = u"UserID Server";
inline constexpr const char16_t* kRankingsServerName = u"Rankings Server";
// Name (not display name) of every authentication server.
inline constexpr const char16_t* kAuthServerName = u"AuthServer";
// Community of every account whose ratings are transferred.
inline constexpr const char16_t* kCommunity = u"VYK";

} // namespace TransferNames

} // namespace VYKAPI
