#include "servers/directory/DirectoryService.h"

#include <cstdio>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/config/AddressText.h"

namespace vykd {

using VYKAPI::DirEntityPtr;
using VYKAPI::GetEntityRequest;
using VYKAPI::MsgHeader;
using VYKAPI::ReadBuffer;
using VYKAPI::WriteBuffer;
namespace Flags = VYKAPI::DirGetFlags;

namespace {

class DirectorySession : public ServiceSession {
public:
    explicit DirectorySession(const DirectoryService& service) : mService(service) {}
    SessionAction OnMessage(const std::vector<uint8_t>& body, std::vector<Frame>& replies,
                            std::string& logLine) override {
        int16_t status = 0;
        if (!mService.HandleRequest(body.data(), body.size(), replies, logLine, &status)) {
            return SessionAction::Close;
        }
        NoteOutcome({RequestKind::Directory, status});
        return SessionAction::Continue;
    }

private:
    const DirectoryService& mService;
};

// Offsets inside a reply body of the fields filled in once its entities are known.
constexpr uint32_t kSequenceOffset = MsgHeader::kSmallHeaderSize + 2;
constexpr uint32_t kCountOffset = kSequenceOffset + 1 + 4;

void StartReply(WriteBuffer& reply, int16_t status, uint32_t flags) {
    MsgHeader::AppendSmall(reply, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetReplyType);
    reply.AppendShort(static_cast<uint16_t>(status));
    reply.AppendByte(GetEntityRequest::kLastReply);
    reply.AppendLong(flags);
    reply.AppendShort(0);
}

Frame FinishReply(WriteBuffer& reply) {
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> frame = reply.ToByteBuffer(true);
    return Frame(frame->GetData(), frame->GetData() + frame->GetSize());
}

// Paths in log lines are cut to this many bytes (at a character boundary).
constexpr size_t kMaxLoggedPathBytes = 200;

std::string Quote(const std::u16string& path) {
    std::string text = VYKAPI::Utf16ToUtf8(path);
    bool cut = text.size() > kMaxLoggedPathBytes;
    if (cut) {
        size_t end = kMaxLoggedPathBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
    }
    std::string quoted = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + (cut ? "\"..." : "\"");
}

} // namespace

bool DirectoryService::Load(const Config& config, std::string& error) {
    const ConfigSection* section = config.FindSection("directory");
    if (!section) {
        error = "no [directory] section";
        return false;
    }
    Settings settings;
    for (const ConfigEntry& entry : section->entries) {
        uint64_t value = 0;
        if (entry.key == "listen") {
            if (!CheckListenLine(entry, error)) {
                return false;
            }
            settings.listen.push_back(entry.value);
        } else if (entry.key == "reply_entities") {
            if (!ParseUnsigned(entry, 0xFFFF, value, error)) {
                return false;
            }
            settings.replyEntities = value == 0 ? 1 : static_cast<uint32_t>(value);
        } else if (entry.key == "reply_bytes") {
            if (!ParseUnsigned(entry, kMaxReplyBytes, value, error)) {
                return false;
            }
            settings.replyBytes = static_cast<uint32_t>(value);
        } else {
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [directory]";
            return false;
        }
    }
    if (settings.listen.empty()) {
        error = "[directory] needs at least one 'listen = host:port'";
        return false;
    }
    mSettings = settings;
    return mTree.Load(config, error);
}

std::unique_ptr<ServiceSession> DirectoryService::NewSession(const std::string&) {
    return std::make_unique<DirectorySession>(*this);
}

bool DirectoryService::HandleRequest(const uint8_t* body, size_t size, std::vector<Frame>& replies,
                                     std::string& logLine, int16_t* status) const {
    if (status) {
        *status = 0;
    }
    std::vector<VYKAPI::GetEntityRequestPtr> requests;
    std::vector<uint8_t> kinds;
    try {
        ReadBuffer reader(body, static_cast<uint32_t>(size));
        if (!MsgHeader::ReadSmall(reader, MsgHeader::kDirectoryService,
                                  GetEntityRequest::kMultiGetRequestType)) {
            logLine = "refused: not a directory multi-get request";
            return false;
        }
        reader.ReadShort(); // reserved
        uint8_t count = reader.ReadByte();
        kinds.resize(count);
        for (uint8_t i = 0; i < count; ++i) {
            requests.push_back(VYKAPI::MakeRef<VYKAPI::GetEntityRequest>());
            kinds[i] = requests[i]->ReadRequest(reader);
        }
        if (reader.BytesLeft() != 0) {
            logLine = "refused: bytes after the last entity request";
            return false;
        }
    } catch (const VYKAPI::ReadBufferException&) {
        logLine = "refused: truncated multi-get request";
        return false;
    }

    logLine = "multi-get requests=" + std::to_string(requests.size());
    if (requests.empty()) {
        // Nothing asked: one empty, final reply, so that the client is not left waiting.
        WriteBuffer reply(kLengthFieldSize, true);
        StartReply(reply, 0, 0);
        replies.push_back(FinishReply(reply));
    }
    size_t answerBytes = 0;
    size_t unlogged = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        size_t entityCount = 0;
        size_t before = replies.size();
        int16_t answered = Answer(*requests[i], kinds[i], replies, entityCount);
        if (status && *status == 0) {
            *status = answered;
        }
        for (size_t r = before; r < replies.size(); ++r) {
            answerBytes += replies[r].size();
        }
        if (answerBytes > mSettings.maxAnswerBytes) {
            replies.clear();
            replies.shrink_to_fit();
            logLine = "refused: the answer to " + std::to_string(requests.size()) +
                      " paths would pass " + std::to_string(mSettings.maxAnswerBytes) + " bytes";
            return false;
        }
        if (logLine.size() > kMaxLogLineBytes) {
            ++unlogged;
            continue;
        }
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%08x", requests[i]->getFlags);
        logLine += " | " + Quote(requests[i]->path) + " flags=" + flags +
                   " status=" + VYKAPI::StatusToString(answered) +
                   " entities=" + std::to_string(entityCount) +
                   " replies=" + std::to_string(replies.size() - before);
    }
    if (unlogged > 0) {
        logLine += " | and " + std::to_string(unlogged) + " more";
    }
    return true;
}

int16_t DirectoryService::Answer(const GetEntityRequest& request, uint8_t kind,
                                 std::vector<Frame>& replies, size_t& entityCount) const {
    // The type byte is what tells the two kinds apart in a mixed answer, so it is sent
    // whenever both are asked for, even by a client that did not ask for it.
    const uint32_t flags = Flags::ForWire(request.getFlags);
    int16_t status = 0;
    const DirectoryTree::Directory* directory = nullptr;
    if (kind != GetEntityRequest::kRequestKind) {
        status = VYKAPI::WS_DirServ_InvalidPath;
    } else if (!(flags & (Flags::kAnyDirectories | Flags::kServices))) {
        status = VYKAPI::WS_DirServ_InvalidGetFlags;
    } else if (!(directory = mTree.Find(request.path))) {
        status = VYKAPI::WS_DirServ_DirNotFound;
    }
    if (status != 0) {
        WriteBuffer reply(kLengthFieldSize, true);
        StartReply(reply, status, flags);
        replies.push_back(FinishReply(reply));
        return status;
    }

    std::vector<const DirEntityPtr*> entities;
    if (flags & Flags::kAnyDirectories) {
        for (const DirEntityPtr& entity : directory->directories) {
            entities.push_back(&entity);
        }
    }
    if (flags & Flags::kServices) {
        for (const DirEntityPtr& entity : directory->services) {
            entities.push_back(&entity);
        }
    }
    entityCount = entities.size();

    WriteBuffer reply(kLengthFieldSize, true);
    StartReply(reply, 0, flags);
    uint16_t inReply = 0;
    WriteBuffer encoded;
    for (const DirEntityPtr* entity : entities) {
        encoded.Reset();
        (*entity)->Write(encoded, flags, &request.dataTypes);
        bool full = inReply >= mSettings.replyEntities ||
                    (inReply > 0 && reply.GetLength() + encoded.GetLength() > mSettings.replyBytes);
        if (full) {
            // More follow: this reply is not the last one.
            reply.SetShort(kCountOffset, inReply);
            reply.SetByte(kSequenceOffset, 0);
            replies.push_back(FinishReply(reply));
            StartReply(reply, 0, flags);
            inReply = 0;
        }
        if (encoded.GetLength() > 0) {
            reply.AppendBytes(encoded.GetData(), encoded.GetLength());
        }
        ++inReply;
    }
    reply.SetShort(kCountOffset, inReply);
    replies.push_back(FinishReply(reply));
    return 0;
}

} // namespace vykd
