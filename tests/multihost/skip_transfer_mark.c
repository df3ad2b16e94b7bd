/* A fault planted for the multi-host test only, never part of the daemon: preloaded into
 * vykd, it turns the insert of the transfer mark into a statement that reports one row
 * inserted and stores nothing, so a daemon copies an account as often as it is asked.
 * The test's checker must notice. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libpq-fe.h>
#include <string.h>

typedef PGresult* (*ExecParams)(PGconn*, const char*, int, const Oid*, const char* const*,
                                const int*, const int*, int);

PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
    static ExecParams next;
    if (!next) {
        /* POSIX: a function pointer is read through a void pointer. */
        *(void**)(&next) = dlsym(RTLD_NEXT, "PQexecParams");
    }
    static const char kMark[] = "INSERT INTO transfers ";
    if (command && strncmp(command, kMark, sizeof kMark - 1) == 0 && nParams == 2) {
        command = "SELECT ($1::bigint + $2::bigint)::text";
    }
    return next(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                resultFormat);
}
