/*
 * Translates errno values to the library's Winsock-numbered socket errors through a single switch
 * that keeps no state. Some errno values share a result, so the mapping cannot be reversed. A
 * value without a case gets a fixed fallback number, never its raw errno.
 */
#include "VYKAPI/platform/SocketErrors.h"

#include <cerrno>

namespace VYKAPI {

int32_t MapErrnoToSocketError(int errnoValue) {
    switch (errnoValue) {
    // Zero stays zero, so "no error" passes through the mapping unchanged.
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    // The per-process and the system-wide descriptor limit give the same number.
    case EMFILE:
    case ENFILE:
        return 10024;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two names differ in value; where they are equal, a second label
    // would be a duplicate case and an error.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
        return kSockErrWouldBlock;
    case EINPROGRESS:
        return kSockErrInProgress;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
#if EOPNOTSUPP != ENOTSUP
    // Guarded for the same reason as EAGAIN above: equal values may not appear twice in one
    // switch.
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    // Linux reports a send on a connection the peer has reset as EPIPE, where Winsock
    // reports the reset itself.
    case EPIPE:
    case ECONNRESET:
        return 10054;
    // Lack of buffer space and lack of memory are reported alike.
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return kSockErrConnRefused;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    // An errno outside the list lands here, for example ENOENT, which becomes 10107.
    default:
        return kSockErrSystemCallFailure;
    }
}

} // namespace VYKAPI
