// A pass-through SQLite file layer that counts calls into the file system.
// Wraps the platform's default layer; each file keeps the real file right behind its own header.
#include "counting_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace rbtest {

namespace {

// Puts a layer between SQLite and its default file layer that forwards file work and counts it on
// the way. installCountingVfs finds the real layer and registers a copy of it whose open, delete
// and access go through the functions here. xOpen then gives each opened file the method table
// below, so later reads, writes, locks and syncs on that file pass through too. The counters only
// grow, so a test has to compare two ioCounts results.
sqlite3_vfs* realVfs = nullptr;
// Static, because SQLite keeps this pointer after registration rather than a copy.
sqlite3_vfs countingVfs;
std::atomic<long> calls{0};
std::atomic<long> writes{0};
std::atomic<long> syncs{0};
std::atomic<bool> diskFull{false};

// The block SQLite allocates per open file: this header, then the real layer's own file object at
// this + 1. base must stay the first member, since SQLite passes a plain sqlite3_file pointer and
// the code here casts it back.
struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real(sqlite3_file* f) {
    ++calls;
    return reinterpret_cast<File*>(f)->real();
}

int xClose(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    return r->pMethods->xClose(r);
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    sqlite3_file* r = real(f);
    return r->pMethods->xRead(r, buf, n, at);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    ++writes;
    sqlite3_file* r = real(f);
    // The attempt is already counted in both writes and calls, but nothing reaches the real file.
    if (diskFull) return SQLITE_FULL;
    return r->pMethods->xWrite(r, buf, n, at);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    ++writes;
    sqlite3_file* r = real(f);
    return r->pMethods->xTruncate(r, size);
}
int xSync(sqlite3_file* f, int flags) {
    ++syncs;
    sqlite3_file* r = real(f);
    return r->pMethods->xSync(r, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    sqlite3_file* r = real(f);
    return r->pMethods->xFileSize(r, size);
}
int xLock(sqlite3_file* f, int level) {
    sqlite3_file* r = real(f);
    return r->pMethods->xLock(r, level);
}
int xUnlock(sqlite3_file* f, int level) {
    sqlite3_file* r = real(f);
    return r->pMethods->xUnlock(r, level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    sqlite3_file* r = real(f);
    return r->pMethods->xCheckReservedLock(r, out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    sqlite3_file* r = real(f);
    return r->pMethods->xFileControl(r, op, arg);
}
int xSectorSize(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    return r->pMethods->xSectorSize(r);
}
int xDeviceCharacteristics(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    return r->pMethods->xDeviceCharacteristics(r);
}
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    sqlite3_file* r = real(f);
    return r->pMethods->xShmMap(r, page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* r = real(f);
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    r->pMethods->xShmBarrier(r);
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* r = real(f);
    return r->pMethods->xShmUnmap(r, deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    sqlite3_file* r = real(f);
    return r->pMethods->xFetch(r, at, n, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    sqlite3_file* r = real(f);
    return r->pMethods->xUnfetch(r, at, p);
}

// The leading 3 is the interface version; it tells SQLite that the shared memory and fetch entries
// are present.
const sqlite3_io_methods countingMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    ++calls;
    auto* file = reinterpret_cast<File*>(f);
    // Cleared first, so an open that fails before the real layer sets its methods leaves SQLite
    // nothing to close.
    file->base.pMethods = nullptr;
    int rc = realVfs->xOpen(realVfs, name, file->real(), flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open.
    if (file->real()->pMethods) file->base.pMethods = &countingMethods;
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    ++calls;
    ++writes;
    return realVfs->xDelete(realVfs, name, syncDir);
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    ++calls;
    return realVfs->xAccess(realVfs, name, flags, out);
}

} // namespace

void installCountingVfs() {
    if (realVfs) return;
    // Must run before the registration below: afterwards the default is countingVfs itself, and
    // forwarding to it would recurse without end.
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs || realVfs->iVersion < 1) throw std::runtime_error("no default SQLite file layer");
    // The copy keeps the entries not replaced below, such as path handling and randomness, so
    // those go straight to the real functions uncounted.
    countingVfs = *realVfs;
    countingVfs.pNext = nullptr;
    countingVfs.zName = "rb-counting";
    // On a 64-bit build the header is one 8-byte pointer, so SQLite allocates 8 bytes more than
    // the real layer asks for.
    countingVfs.szOsFile = static_cast<int>(sizeof(File)) + realVfs->szOsFile;
    countingVfs.xOpen = xOpen;
    countingVfs.xDelete = xDelete;
    countingVfs.xAccess = xAccess;
    // The 1 makes it the default for connections opened from here on without naming a layer.
    if (sqlite3_vfs_register(&countingVfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register the counting file layer");
}

void setDiskFull(bool full) { diskFull = full; }

IoCounts ioCounts() { return {calls.load(), writes.load(), syncs.load()}; }

} // namespace rbtest
