#include "servers/storage/PgConnection.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace vykd {

namespace {

// Seconds a connection attempt may take: a database that does not answer must turn
// into an error for the request in flight, not a worker thread stuck for minutes.
constexpr const char* kConnectTimeoutSeconds = "5";
constexpr const char* kSessionOptions = "-c idle_in_transaction_session_timeout=30000";

// libpq's messages on one line, as the daemon's log has them.
std::string Trimmed(const char* message) {
    std::string text;
    for (const char* c = message ? message : ""; *c; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == '\r';
        if (!space) {
            text += *c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

void PgConnection::Result::Clear::operator()(pg_result* result) const {
    PQclear(result);
}

PgConnection::Result::Result(pg_result* result) : mResult(result) {
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    mOk = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string PgConnection::Result::SqlState() const {
    const char* state = mResult ? PQresultErrorField(mResult.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

int PgConnection::Result::Rows() const {
    return mResult ? PQntuples(mResult.get()) : 0;
}

int64_t PgConnection::Result::Affected() const {
    const char* count = mResult ? PQcmdTuples(mResult.get()) : nullptr;
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

bool PgConnection::Result::IsNull(int row, int column) const {
    return !mResult || PQgetisnull(mResult.get(), row, column);
}

std::string PgConnection::Result::Text(int row, int column) const {
    if (IsNull(row, column)) {
        return {};
    }
    return std::string(PQgetvalue(mResult.get(), row, column),
                       static_cast<size_t>(PQgetlength(mResult.get(), row, column)));
}

int64_t PgConnection::Result::Int(int row, int column) const {
    return IsNull(row, column) ? 0
                               : std::strtoll(PQgetvalue(mResult.get(), row, column), nullptr, 10);
}

std::vector<uint8_t> PgConnection::Result::Bytes(int row, int column) const {
    if (IsNull(row, column)) {
        return {};
    }
    size_t size = 0;
    unsigned char* bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(mResult.get(), row, column)), &size);
    if (!bytes) {
        return {};
    }
    std::vector<uint8_t> out(bytes, bytes + size);
    PQfreemem(bytes);
    return out;
}

PgConnection::~PgConnection() {
    Disconnect();
}

void PgConnection::Disconnect() {
    if (mConn) {
        PQfinish(mConn);
        mConn = nullptr;
    }
}

bool PgConnection::IsBroken() const {
    return !mConn || PQstatus(mConn) == CONNECTION_BAD;
}

std::string PgConnection::LastError() const {
    return mConn ? Trimmed(PQerrorMessage(mConn)) : std::string("not connected");
}

bool PgConnection::Connect(const std::string& conninfo, std::string& error) {
    Disconnect();
    // The defaults come first, so that the string's own settings replace them. Over
    // TCP, a server that vanished without closing the connection (a network fault)
    // fails the statement in flight within half a minute instead of never. The other
    // way round, a daemon that stops (or hangs) inside a transaction would hold its
    // row locks, and with them every other daemon's copy of that account, until its
    // connection goes: the server ends such a transaction after half a minute.
    const char* keywords[] = {"connect_timeout",
                              "application_name",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "options",
                              "dbname",
                              nullptr};
    const char* values[] = {kConnectTimeoutSeconds, "vykd",           "10",   "5", "3", "30000",
                            kSessionOptions,        conninfo.c_str(), nullptr};
    mConn = PQconnectdbParams(keywords, values, 1);
    if (!mConn || PQstatus(mConn) != CONNECTION_OK) {
        error = "cannot connect to the database: " + LastError();
        Disconnect();
        return false;
    }
    // The server's notices ("already exists, skipping") are no errors: they would
    // only clutter the daemon's standard error.
    PQsetNoticeProcessor(
        mConn, [](void*, const char*) {}, nullptr);
    // Names and texts travel as UTF-8 whatever the server's default.
    if (PQsetClientEncoding(mConn, "UTF8") != 0) {
        error = "the database does not speak UTF-8: " + LastError();
        Disconnect();
        return false;
    }
    return true;
}

PgConnection::Result PgConnection::Exec(const char* sql, const std::vector<Param>& params,
                                        std::string& error) {
    ++mStatements;
    if (!mConn) {
        error = "not connected to the database";
        return Result();
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& param : params) {
        values.push_back(param.value.data());
        lengths.push_back(static_cast<int>(param.value.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    Result result(PQexecParams(mConn, sql, static_cast<int>(params.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0));
    if (!result.Ok()) {
        error = LastError();
        if (error.empty()) {
            error = "the database failed";
        }
    }
    return result;
}

bool PgConnection::ExecScript(const char* sql, std::string& error) {
    ++mStatements;
    if (!mConn) {
        error = "not connected to the database";
        return false;
    }
    Result result(PQexec(mConn, sql));
    if (!result.Ok()) {
        error = LastError();
        return false;
    }
    return true;
}

bool PgConnection::CheckConnectionString(const std::string& conninfo, std::string& error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    if (!options) {
        error = message ? Trimmed(message) : std::string("not a connection string");
        PQfreemem(message);
        return false;
    }
    PQconninfoFree(options);
    return true;
}

std::string PgConnection::Redact(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (!options) {
        return "(unreadable connection string)";
    }
    std::string text;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val || !*option->val) {
            continue;
        }
        if (!text.empty()) {
            text += " ";
        }
        // libpq marks its secrets (the password and the like) with '*': they never
        // appear in a message, not even their length.
        const bool secret = option->dispchar && option->dispchar[0] == '*';
        text += std::string(option->keyword) + "=" + (secret ? "(hidden)" : option->val);
    }
    PQconninfoFree(options);
    return text;
}

bool PgConnection::HoldsSecret(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (!options) {
        return false;
    }
    bool found = false;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        found = found ||
                (option->val && *option->val && option->dispchar && option->dispchar[0] == '*');
    }
    PQconninfoFree(options);
    return found;
}

} // namespace vykd
