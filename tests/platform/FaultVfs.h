#pragma once
// A SQLite VFS for the record manager's tests: it wraps the default one and
// asks a rule, at every write and sync of a file, whether that call goes
// through, fails or ends the process (before the call, or just after it). Installed as the default
// VFS, it serves every connection opened after it; the shipped library never
// sees it.
#include <functional>
#include <string>

namespace btrtest {

enum class IoCall { Write, Sync };
// Fail: a write as on a full disk, a sync as an I/O error.
enum class IoFault { None, Fail, ExitBefore, ExitAfter };

// Decides a call: the file's path (a WAL ends with "-wal") and the call.
using IoRule = std::function<IoFault(const std::string &file, IoCall call)>;

// Called before every read of a file (its path), to act at a chosen read.
using ReadHook = std::function<void(const std::string &file)>;

// Called before every open of a file (its path), to act between a process's
// look at a name and its open of it.
using OpenHook = std::function<void(const std::string &file)>;

// Called after every write and sync that went through, to act just after one.
using AfterHook = std::function<void(const std::string &file, IoCall call)>;

// Called each time a connection is refused a file's write lock (another
// connection writes the file) and is about to wait for it.
using WriteWaitHook = std::function<void(const std::string &file)>;

// Called each time a connection lets go of its read lock on a file (a read
// transaction ended), to act between two reads.
using ReadEndHook = std::function<void(const std::string &file)>;

// Called each time a connection is refused a lock on a file (the file's
// own, not its WAL's: another connection holds the file) and is about to
// wait for it, to act while it waits.
using LockWaitHook = std::function<void(const std::string &file)>;

// Status of a process ended by the rule.
inline constexpr int kFaultExit = 70;

class FaultVfs {
public:
    explicit FaultVfs(IoRule rule);
    ~FaultVfs();
    FaultVfs(const FaultVfs &) = delete;
    FaultVfs &operator=(const FaultVfs &) = delete;

    void SetRule(IoRule rule);
    void SetReadHook(ReadHook hook);
    void SetOpenHook(OpenHook hook);
    void SetAfterHook(AfterHook hook);
    void SetWriteWaitHook(WriteWaitHook hook);
    void SetReadEndHook(ReadEndHook hook);
    void SetLockWaitHook(LockWaitHook hook);
    // Calls the rule made fail or end since the VFS was installed.
    int Met() const;
};

// The Nth call of a kind on the files whose path ends with `suffix` (each
// counted from 1), then every later one while `lasting` holds.
IoRule NthCall(IoCall call, const std::string &suffix, int n, IoFault fault, int lasting = 1);

} // namespace btrtest
