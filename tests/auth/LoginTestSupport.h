/*
 * Gives each login test a temporary directory as its current directory and runs logins in the mode
 * the test is parameterised with. LoginTest creates the directory, then puts the verifier key into
 * it by relative name, so that order matters. A test builds a context with MakeContext and passes
 * it to Login, which returns the final status in both modes. The current directory belongs to the
 * whole process, so two of these directories cannot be in use side by side.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/LightGetCertOp.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "tests/auth/LoginTestServer.h"
#include "tests/requests/RequestTestSupport.h"

// Each login test runs in a directory of its own, the current directory, where the
// key files live: "_vykkver.pub" names the test verifier unless a test says otherwise.
class LoginDirectory {
public:
    LoginDirectory() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/vyk-login-XXXXXX";
        mPath = mkdtemp(pattern);
        mOld = std::filesystem::current_path();
        std::filesystem::current_path(mPath);
        VYKAPI::VerifierKey::ResetForTesting();
    }
    ~LoginDirectory() {
        // Steps out first, so the process is not left in a directory that no longer exists.
        std::filesystem::current_path(mOld);
        std::filesystem::remove_all(mPath);
        VYKAPI::VerifierKey::ResetForTesting();
    }
    static void Write(const std::string& name, const logintest::Bytes& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static logintest::Bytes Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return logintest::Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static bool Exists(const std::string& name) { return std::filesystem::exists(name); }
    static unsigned Mode(const std::string& name) {
        struct stat info {};
        stat(name.c_str(), &info);
        // Keeps the permission bits and drops the file type, so a result compares with an octal
        // value such as 0600.
        return info.st_mode & 0777;
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
    std::filesystem::path mOld;
};

class LoginTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        mDirectory = std::make_unique<LoginDirectory>();
        LoginDirectory::Write(VYKAPI::VerifierKey::kFileName, logintest::VerifierPublicDer());
    }
    void TearDown() override {
        // The base class finishes while the test's directory still exists and is current.
        RequestTest::TearDown();
        mDirectory.reset();
    }

    VYKAPI::AuthContextPtr MakeContext(std::initializer_list<std::string> servers) {
        VYKAPI::AuthContextPtr context = VYKAPI::MakeRef<VYKAPI::AuthContext>();
        context->SetServers(Context(servers));
        context->SetUserName(u"tester");
        context->SetPassword(u"pass w\u00f6rd");
        context->SetCommunity(u"KADREL4");
        return context;
    }

    // A login in the test's mode: blocking through GetCertificateBlocking, otherwise
    // through RefreshCertificate with a waiter, which must carry the login's result.
    VYKAPI::StatusCode Login(VYKAPI::AuthContext* context, uint32_t timeoutMs = 30000) {
        if (GetParam() == RunMode::Blocking) {
            return context->GetCertificateBlocking(timeoutMs);
        }
        VYKAPI::SmartPtr<VYKAPI::LightGetCertOp> waiter = VYKAPI::MakeRef<VYKAPI::LightGetCertOp>();
        auto done = VYKAPI::MakeRef<VYKAPI::SignalCompletion>();
        // Set before the refresh starts, because the waiter may finish before the call returns.
        waiter->SetCompletion(done);
        context->RefreshCertificate(waiter, timeoutMs);
        // Twice the default login timeout, so a slow login reports its own timeout before this
        // wait gives up.
        EXPECT_TRUE(done->Wait(60000)) << "the waiter never finished";
        const VYKAPI::StatusCode status = waiter->GetStatus();
        EXPECT_EQ(context->GetLastStatus(), status);
        if (status == VYKAPI::WS_Success) {
            // Compares pointers: the waiter must hold the context's own object, not an equal one.
            EXPECT_EQ(waiter->GetPeerData().get(), context->GetPeerData().get());
        } else {
            EXPECT_TRUE(waiter->GetPeerData().IsNull());
        }
        return status;
    }

    std::unique_ptr<LoginDirectory> mDirectory;
};
