#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VYKAPI/protocol/GetEntityRequest.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryTree.h"
#include "servers/loop/Service.h"

namespace vykd {

// The directory service (service type 2): answers multi-get requests (message 113)
// with one or more replies (message 3) per entity request, from the tree of the
// configuration file.
class DirectoryService : public Service {
public:
    // Frames of the directory carry a 4-byte length field, as every client of the
    // online service sends and expects.
    static constexpr uint8_t kLengthFieldSize = 4;
    // Defaults for splitting a long answer over several replies. 100 entities or
    // about 60 kB per reply keep each reply far below the 256000-byte frame limit.
    static constexpr uint32_t kDefaultReplyEntities = 100;
    static constexpr uint32_t kDefaultReplyBytes = 60000;
    static constexpr uint32_t kMaxReplyBytes = 250000;

    // The log line of one request names at most this many bytes of paths and
    // statuses; the rest is counted.
    static constexpr size_t kMaxLogLineBytes = 2000;

    struct Settings {
        std::vector<std::string> listen;
        uint32_t replyEntities = kDefaultReplyEntities;
        uint32_t replyBytes = kDefaultReplyBytes;
        // A request whose answer would pass this is refused before more of it is
        // built: the daemon sets it to the connection's pending-output limit, so that
        // one small request can neither inflate memory nor hold up the loop.
        size_t maxAnswerBytes = 4u << 20;
    };

    // Reads the "[directory]" section and the tree; false with a message on failure.
    bool Load(const Config& config, std::string& error);
    void SetSettings(const Settings& settings) { mSettings = settings; }
    void SetMaxAnswerBytes(size_t bytes) { mSettings.maxAnswerBytes = bytes; }
    const Settings& GetSettings() const { return mSettings; }
    DirectoryTree& Tree() { return mTree; }
    const DirectoryTree& Tree() const { return mTree; }

    const char* Name() const override { return "directory"; }
    uint8_t LengthFieldSize() const override { return kLengthFieldSize; }
    std::unique_ptr<ServiceSession> NewSession(const std::string& peer) override;

    // Answers one message body. False when the body is not a well-formed multi-get
    // request (the connection is then dropped). logLine says what was asked and answered;
    // status (when given) receives the first failed lookup's status, or 0.
    bool HandleRequest(const uint8_t* body, size_t size, std::vector<Frame>& replies,
                       std::string& logLine, int16_t* status = nullptr) const;

private:
    // The replies for one entity request; returns the status answered.
    int16_t Answer(const VYKAPI::GetEntityRequest& request, uint8_t kind,
                   std::vector<Frame>& replies, size_t& entityCount) const;

    Settings mSettings;
    DirectoryTree mTree;
};

} // namespace vykd
