/*
 * Builds the wrapping VFS from plain functions that SQLite calls through two tables, g_vfs for the
 * file system and g_methods for open files. Open puts a small header before the base VFS's own
 * file, and the file functions step over it with real() to pass the call on. Rule, hooks and count
 * are globals under one mutex, so they hold for all connections made through the VFS; a FaultVfs
 * object sets them up and clears the rule and hooks when it goes.
 */
#include "tests/platform/FaultVfs.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace btrtest {
namespace {

std::mutex g_mutex;
IoRule g_rule;
ReadHook g_readHook;
OpenHook g_openHook;
AfterHook g_afterHook;
WriteWaitHook g_writeWaitHook;
ReadEndHook g_readEndHook;
LockWaitHook g_lockWaitHook;
int g_met = 0;
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

// A hook as it is set now, to be called outside the lock.
template <typename Hook> Hook Current(const Hook &hook)
{
    // A setter may replace the hook from another thread, so even copying it needs the lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    return hook;
}

// Our part of an open file, followed by the base VFS's own.
struct Wrapped {
    // Must stay the first member: SQLite passes a sqlite3_file pointer and W casts it to Wrapped.
    sqlite3_file base; // pMethods: ours
    // A pointer, since SQLite hands over raw memory where no constructor runs. Null until Open
    // succeeds and after Close, so the hooks test it first.
    std::string *path;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

Wrapped *W(sqlite3_file *f) { return reinterpret_cast<Wrapped *>(f); }

// The rule runs with g_mutex held, so it must not call Met or a setter: the mutex isn't recursive.
// ExitBefore ends here; callers handle Fail and ExitAfter.
IoFault Ask(sqlite3_file *f, IoCall call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const IoFault fault = g_rule && W(f)->path ? g_rule(*W(f)->path, call) : IoFault::None;
    if (fault != IoFault::None)
        ++g_met;
    // _exit runs no destructors or exit handlers, so the process stops with its files as they are.
    if (fault == IoFault::ExitBefore)
        _exit(kFaultExit);
    return fault;
}

// Outside the lock, as the read hook: it may stop or start a process.
void After(sqlite3_file *f, IoCall call, int rc)
{
    AfterHook hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_afterHook;
    }
    if (hook && rc == SQLITE_OK && W(f)->path)
        hook(*W(f)->path, call);
}

int Close(sqlite3_file *f)
{
    const int rc = W(f)->real()->pMethods ? W(f)->real()->pMethods->xClose(W(f)->real()) : SQLITE_OK;
    delete W(f)->path;
    W(f)->path = nullptr;
    return rc;
}
int Read(sqlite3_file *f, void *p, int n, sqlite3_int64 at)
{
    ReadHook hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_readHook;
    }
    // Outside the lock: the hook may start another process.
    if (hook && W(f)->path)
        hook(*W(f)->path);
    return W(f)->real()->pMethods->xRead(W(f)->real(), p, n, at);
}
// Fail returns before the base is called, so nothing reaches the file. ExitAfter ends the process
// once the base has been called, before the after hook could run.
int Write(sqlite3_file *f, const void *p, int n, sqlite3_int64 at)
{
    const IoFault fault = Ask(f, IoCall::Write);
    if (fault == IoFault::Fail)
        return SQLITE_FULL;
    const int rc = W(f)->real()->pMethods->xWrite(W(f)->real(), p, n, at);
    if (fault == IoFault::ExitAfter)
        _exit(kFaultExit);
    After(f, IoCall::Write, rc);
    return rc;
}
int Truncate(sqlite3_file *f, sqlite3_int64 n) { return W(f)->real()->pMethods->xTruncate(W(f)->real(), n); }
int Sync(sqlite3_file *f, int flags)
{
    const IoFault fault = Ask(f, IoCall::Sync);
    if (fault == IoFault::Fail) {
        errno = EIO;
        return SQLITE_IOERR_FSYNC;
    }
    const int rc = W(f)->real()->pMethods->xSync(W(f)->real(), flags);
    if (fault == IoFault::ExitAfter)
        _exit(kFaultExit);
    After(f, IoCall::Sync, rc);
    return rc;
}
int FileSize(sqlite3_file *f, sqlite3_int64 *n) { return W(f)->real()->pMethods->xFileSize(W(f)->real(), n); }
// The hook can't change the answer: even if it makes the other connection let go, this call still
// returns SQLITE_BUSY.
int Lock(sqlite3_file *f, int l)
{
    const int rc = W(f)->real()->pMethods->xLock(W(f)->real(), l);
    if (rc == SQLITE_BUSY && W(f)->path)
        if (const LockWaitHook hook = Current(g_lockWaitHook))
            hook(*W(f)->path);
    return rc;
}
int Unlock(sqlite3_file *f, int l) { return W(f)->real()->pMethods->xUnlock(W(f)->real(), l); }
int Reserved(sqlite3_file *f, int *r) { return W(f)->real()->pMethods->xCheckReservedLock(W(f)->real(), r); }
int Control(sqlite3_file *f, int op, void *a) { return W(f)->real()->pMethods->xFileControl(W(f)->real(), op, a); }
int Sector(sqlite3_file *f) { return W(f)->real()->pMethods->xSectorSize(W(f)->real()); }
int Device(sqlite3_file *f) { return W(f)->real()->pMethods->xDeviceCharacteristics(W(f)->real()); }
int ShmMap(sqlite3_file *f, int i, int sz, int ext, void volatile **p)
{
    return W(f)->real()->pMethods->xShmMap(W(f)->real(), i, sz, ext, p);
}
int ShmLock(sqlite3_file *f, int at, int n, int flags)
{
    const int rc = W(f)->real()->pMethods->xShmLock(W(f)->real(), at, n, flags);
    // Slot 0 of the WAL's locks is its write lock.
    constexpr int kExclusive = SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE;
    // Both bits are needed: releasing an exclusive lock has flags 1 + 8 = 9, and 9 & 10 is 8, not
    // 10, so it isn't taken for a request.
    if (rc == SQLITE_BUSY && at == 0 && (flags & kExclusive) == kExclusive && W(f)->path) {
        WriteWaitHook hook;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            hook = g_writeWaitHook;
        }
        if (hook)
            hook(*W(f)->path);
    }
    // Slots 3 to 7 are the readers' marks: one let go ends a read transaction.
    if (rc == SQLITE_OK && at >= 3 && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED) && W(f)->path) {
        ReadEndHook hook;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            hook = g_readEndHook;
        }
        if (hook)
            hook(*W(f)->path);
    }
    return rc;
}
void ShmBarrier(sqlite3_file *f) { W(f)->real()->pMethods->xShmBarrier(W(f)->real()); }
int ShmUnmap(sqlite3_file *f, int del) { return W(f)->real()->pMethods->xShmUnmap(W(f)->real(), del); }
// Pages handed out from a memory map are read without a call to Read, so the read hook doesn't see
// them.
int Fetch(sqlite3_file *f, sqlite3_int64 at, int n, void **p) { return W(f)->real()->pMethods->xFetch(W(f)->real(), at, n, p); }
int Unfetch(sqlite3_file *f, sqlite3_int64 at, void *p) { return W(f)->real()->pMethods->xUnfetch(W(f)->real(), at, p); }

int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    Wrapped *w = W(f);
    // While this is null SQLite doesn't call xClose, as fits a file that failed to open; it is set
    // only once the base has succeeded.
    w->base.pMethods = nullptr;
    w->path = nullptr;
    OpenHook hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_openHook;
    }
    if (hook && name)
        hook(name);
    const int rc = g_base->xOpen(g_base, name, w->real(), flags, outFlags);
    if (rc != SQLITE_OK || !w->real()->pMethods)
        return rc;
    w->path = new std::string(name ? name : "");
    w->base.pMethods = &g_methods;
    return SQLITE_OK;
}

// These pass g_base, not the VFS they were called on, so the base works with its own struct.
// Deletes aren't put to the rule.
int Delete(sqlite3_vfs *, const char *name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int Access(sqlite3_vfs *, const char *name, int flags, int *out) { return g_base->xAccess(g_base, name, flags, out); }
int FullPath(sqlite3_vfs *, const char *name, int n, char *out) { return g_base->xFullPathname(g_base, name, n, out); }
void *DlOpen(sqlite3_vfs *, const char *name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs *, int n, char *out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs *, void *h, const char *sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void DlClose(sqlite3_vfs *, void *h) { g_base->xDlClose(g_base, h); }
int Randomness(sqlite3_vfs *, int n, char *out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs *, int us) { return g_base->xSleep(g_base, us); }
int CurrentTime(sqlite3_vfs *, double *t) { return g_base->xCurrentTime(g_base, t); }
int LastError(sqlite3_vfs *, int n, char *out) { return g_base->xGetLastError(g_base, n, out); }
int CurrentTime64(sqlite3_vfs *, sqlite3_int64 *t) { return g_base->xCurrentTimeInt64(g_base, t); }

} // namespace

FaultVfs::FaultVfs(IoRule rule)
{
    if (!g_base) {
        // Looked up once and kept; finding our own VFS here later would make it call itself.
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs = *g_base;
        g_vfs.zName = "tandrel-faults";
        // SQLite allocates this many bytes per file; the base's share starts right after Wrapped,
        // where real() looks.
        g_vfs.szOsFile = static_cast<int>(sizeof(Wrapped)) + g_base->szOsFile;
        g_vfs.pNext = nullptr;
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPath;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = LastError;
        g_vfs.xCurrentTimeInt64 = CurrentTime64;
        // The unix VFS's own system-call table stays the base's.
        g_vfs.iVersion = 2;
        g_methods = {3,        Close,   Read,     Write,      Truncate, Sync,   FileSize,
                     Lock,     Unlock,  Reserved, Control,    Sector,   Device, ShmMap,
                     ShmLock,  ShmBarrier, ShmUnmap, Fetch,  Unfetch};
    }
    // Rule and count are set before the VFS is registered, so the first connection already meets
    // them.
    SetRule(std::move(rule));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_met = 0;
    }
    sqlite3_vfs_register(&g_vfs, 1);
}

// Connections still open keep calling g_methods, which outlives the object; with rule and hooks
// empty their calls pass through to the base.
FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&g_vfs);
    SetRule({});
    SetReadHook({});
    SetOpenHook({});
    SetAfterHook({});
    SetWriteWaitHook({});
    SetReadEndHook({});
    SetLockWaitHook({});
}

// An empty hook turns it off. Hooks are copied and run outside the lock, so another thread may
// still be inside the old one when this returns.
void FaultVfs::SetReadHook(ReadHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_readHook = std::move(hook);
}

void FaultVfs::SetOpenHook(OpenHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openHook = std::move(hook);
}

void FaultVfs::SetAfterHook(AfterHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_afterHook = std::move(hook);
}

void FaultVfs::SetWriteWaitHook(WriteWaitHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_writeWaitHook = std::move(hook);
}

void FaultVfs::SetReadEndHook(ReadEndHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_readEndHook = std::move(hook);
}

void FaultVfs::SetLockWaitHook(LockWaitHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lockWaitHook = std::move(hook);
}

// The rule runs under the same mutex, so the old one is no longer running once this returns. The
// count of met faults goes on.
void FaultVfs::SetRule(IoRule rule)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rule = std::move(rule);
}

int FaultVfs::Met() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_met;
}

// Faults calls n to n + lasting - 1 among those that match: n = 2 with lasting = 3 hits the
// second, third and fourth. One count covers all files with the suffix together.
IoRule NthCall(IoCall call, const std::string &suffix, int n, IoFault fault, int lasting)
{
    // Copying a std::function copies its lambda, so the count sits behind a shared pointer that
    // the copies have in common.
    auto seen = std::make_shared<int>(0);
    return [=](const std::string &file, IoCall c) {
        // The length is tested first, because the unsigned difference would wrap for a path
        // shorter than the suffix.
        if (c != call || file.size() < suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            return IoFault::None;
        const int k = ++*seen;
        return k >= n && k < n + lasting ? fault : IoFault::None;
    };
}

} // namespace btrtest
