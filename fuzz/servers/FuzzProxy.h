#pragma once

// A database proxy for the fuzzers: keys made once per process with the daemon's own
// key generation and issuer, an in-memory database with one account.

#include <cstdint>
#include <memory>
#include <vector>

#include "servers/keys/ServerKey.h"
#include "servers/loop/WorkerPool.h"
#include "servers/proxy/DBProxyService.h"
#include "servers/proxy/ProxyIdentity.h"
#include "servers/storage/SqliteStorage.h"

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
