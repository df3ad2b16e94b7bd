#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vykd {

// One libpq connection. Every statement goes out with its values as parameters, never
// spliced into the SQL text. A connection that the server dropped reports IsBroken
// and is connected afresh by its owner.
class PgConnection {
public:
    // A parameter: text, or binary bytes (for BYTEA columns).
    struct Param {
        std::string value;
        bool binary = false;
    };
    static Param Text(std::string value) { return {std::move(value), false}; }
    static Param Int(int64_t value) { return {std::to_string(value), false}; }
    static Param Bytes(const std::vector<uint8_t>& value) {
        return {std::string(value.begin(), value.end()), true};
    }

    // The outcome of one statement; rows are read in text form.
    class Result {
    public:
        Result() = default;
        explicit Result(pg_result* result);
        bool Ok() const { return mOk; }
        // The server's error code (SQLSTATE), empty when there is none.
        std::string SqlState() const;
        bool IsUniqueViolation() const { return SqlState() == "23505"; }
        int Rows() const;
        // Rows changed by INSERT, UPDATE or DELETE.
        int64_t Affected() const;
        bool IsNull(int row, int column) const;
        std::string Text(int row, int column) const;
        int64_t Int(int row, int column) const;
        std::vector<uint8_t> Bytes(int row, int column) const;

    private:
        struct Clear {
            void operator()(pg_result* result) const;
        };
        std::unique_ptr<pg_result, Clear> mResult;
        bool mOk = false;
    };

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with libpq's connection string or URI; a short connect timeout applies
    // unless the string sets its own.
    bool Connect(const std::string& conninfo, std::string& error);
    void Disconnect();
    bool IsConnected() const { return mConn != nullptr; }
    // Connected once but the server is gone (or never connected).
    bool IsBroken() const;

    // Runs one statement; on failure error holds the server's or libpq's message.
    Result Exec(const char* sql, const std::vector<Param>& params, std::string& error);
    // Several statements without parameters (schema migrations).
    bool ExecScript(const char* sql, std::string& error);
    // Statements sent since ResetStatementCount.
    int StatementCount() const { return mStatements; }
    void ResetStatementCount() { mStatements = 0; }

    // Whether libpq can read the string; the message names the fault.
    static bool CheckConnectionString(const std::string& conninfo, std::string& error);
    // The string's settings without the password, for messages and logs.
    static std::string Redact(const std::string& conninfo);
    // Whether the string carries a secret (a password) of its own.
    static bool HoldsSecret(const std::string& conninfo);

private:
    std::string LastError() const;

    pg_conn* mConn = nullptr;
    int mStatements = 0;
};

} // namespace vykd
