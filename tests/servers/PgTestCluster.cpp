#include "tests/servers/PgTestCluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace vykdtest {

namespace {

std::string ConnectionOf(const std::string& folder, const std::string& database = "vykd") {
    std::ifstream portFile(folder + "/port");
    std::string port;
    std::getline(portFile, port);
    return "host=" + folder + " port=" + port + " dbname=" + database + " user=vykd";
}

bool Responds(const std::string& connection) {
    PGconn* conn = PQconnectdb((connection + " connect_timeout=5").c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    PQfinish(conn);
    return ok;
}

} // namespace

PgTestCluster::PgTestCluster(std::string folder, bool owned)
    : mFolder(std::move(folder)), mConnection(ConnectionOf(mFolder)), mOwned(owned) {}

PgTestCluster::~PgTestCluster() {
    if (mOwned) {
        std::string ignored;
        Run("stop " + mFolder, ignored);
    }
}

bool PgTestCluster::Run(const std::string& arguments, std::string& output) {
    output.clear();
    FILE* pipe = popen((std::string(VYKD_PG_SCRIPT) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) {
        output = "cannot run " VYKD_PG_SCRIPT;
        return false;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    return pclose(pipe) == 0;
}

std::unique_ptr<PgTestCluster> PgTestCluster::StartPrivate(std::string& reason) {
    std::string output;
    if (!Run("start", output)) {
        reason = output;
        return nullptr;
    }
    // Second line: the folder.
    size_t newline = output.find('\n');
    std::string folder = output.substr(newline + 1);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) {
        folder.pop_back();
    }
    return std::unique_ptr<PgTestCluster>(new PgTestCluster(folder, true));
}

PgTestCluster* PgTestCluster::Shared(std::string& reason) {
    static std::once_flag once;
    static std::unique_ptr<PgTestCluster> shared;
    static std::string sharedReason;
    std::call_once(once, [] {
        // CTest's fixture leaves its cluster here for every test of the run.
        const std::string fixture = VYKD_PG_SHARED_FOLDER;
        if (std::filesystem::exists(fixture + "/port") && Responds(ConnectionOf(fixture))) {
            shared.reset(new PgTestCluster(fixture, false));
            return;
        }
        shared = StartPrivate(sharedReason);
        if (shared) {
            // Removed when the process ends, even when a test failed.
            std::atexit([] { shared.reset(); });
        }
    });
    reason = sharedReason;
    return shared.get();
}

bool PgTestCluster::Exec(const std::string& connection, const std::string& sql,
                         std::string& error) {
    PGconn* conn = PQconnectdb(connection.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        error = PQerrorMessage(conn);
    }
    PQclear(result);
    PQfinish(conn);
    return ok;
}

std::string PgTestCluster::QueryValue(const std::string& connection, const std::string& sql) {
    PGconn* conn = PQconnectdb(connection.c_str());
    std::string value;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = PQexec(conn, sql.c_str());
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
            value = PQgetvalue(result, 0, 0);
        }
        PQclear(result);
    }
    PQfinish(conn);
    return value;
}

std::string PgTestCluster::TestDatabaseName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string raw = std::string(info->test_suite_name()) + "_" + info->name();
    std::string name = "t" + std::to_string(getpid()) + "_";
    for (char c : raw) {
        name += std::isalnum(static_cast<unsigned char>(c))
                    ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                    : '_';
    }
    return name.substr(0, 63);
}

bool PgTestCluster::CreateDatabase(const std::string& name, std::string& connection,
                                   std::string& error) {
    DropDatabase(name);
    if (!Exec(mConnection, "CREATE DATABASE " + name + " TEMPLATE template0", error)) {
        return false;
    }
    connection = ConnectionOf(mFolder, name);
    return true;
}

void PgTestCluster::DropDatabase(const std::string& name) {
    std::string ignored;
    Exec(mConnection, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", ignored);
}

bool PgTestCluster::Halt(std::string& error) {
    return Run("halt " + mFolder, error);
}

bool PgTestCluster::Resume(std::string& error) {
    return Run("resume " + mFolder, error);
}

} // namespace vykdtest
