#pragma once

// A database proxy for the fuzzers: keys made once per process with the daemon's own
// key generation and issuer, an in-memory database with one account.

#include <cstdint>
#include <memory>
#include <vector>

#include "servers/DBProxyService.h"
#include "servers/ProxyIdentity.h"
#include "servers/ServerKey.h"
#include "servers/SqliteStorage.h"
#include "servers/WorkerPool.h"

namespace fuzzproxy {

struct FuzzProxy {
    FuzzProxy();

    vykd::ServerKey authKey;
    vykd::ServerKey clientKey;
    vykd::ProxyIdentity identity;
    std::vector<uint8_t> clientCertificate;  // first form, of account userId
    std::vector<uint8_t> clientCertificate2; // second form
    vykd::SqliteStorage storage;
    uint32_t userId = 0;
    std::unique_ptr<vykd::WorkerPool> workers;
    std::unique_ptr<vykd::DBProxyService> service;
};

FuzzProxy& Shared();

} // namespace fuzzproxy
