// A control file's record: its format, how it is read (and when it is
// damaged) and written; the control files' slots and their two locks.
#include "platform/btrieve/ControlInternal.h"

#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::btrieve::control::detail {

// After the checksum of a record over several folders: the path it was
// written as, bound to its identity (bytes a longer record left behind are
// never taken for it). Readers that do not know it stop at the checksum.
constexpr char kMagicWrittenAs[8] = {'T', 'D', 'R', 'B', 'T', 'X', 'P', '\0'};

constexpr uint32_t kActive = 1, kSettled = 0;

constexpr int kSlots = 64;

// The previous format's programs take any ".btrtx-N" whose record is not
// of their format for a free slot and write over it: a record of this
// format lives under a name of its own. Records of that format are still
// read where their marks name them.
constexpr const char *kSlotName = ".btrtx2-";

// The commit lock: one byte far past any record, locked by the writer's
// open file description only between its commits.
constexpr off_t kCommitLockAt = off_t{1} << 40;

int StatusOfErrno(int e) { return e == ENOSPC || e == EDQUOT ? BTR_DISK_FULL : BTR_IO_ERROR; }

void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t Checksum(const char *p, size_t n)
{
    uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

bool ReadAt(int fd, std::string &out, size_t most)
{
    out.clear();
    char buf[65536];
    for (off_t at = 0; out.size() < most;) {
        const ssize_t n = pread(fd, buf, std::min(sizeof buf, most - out.size()), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return true;
}

bool WriteAll(int fd, const std::string &data, off_t at)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out;
}

bool Unhex(const std::string &hex, std::string &out)
{
    out.clear();
    if (hex.size() != 2 * kIdBytes)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Whether a record's head (its magic, state and identity) is damaged: a
// slot never written is empty (or, its first record failed, holds a settled
// state alone), and a settled record keeps its head, so one cut short, of
// no magic or of no state known, says nothing true of its transaction.
bool HeadDamaged(const std::string &raw)
{
    if (raw.empty())
        return false;
    const bool sized = raw.size() >= sizeof kMagic;
    const bool numbered = sized && std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    const bool ours = sized && std::memcmp(raw.data(), kMagic, sizeof kMagic) == 0;
    const uint64_t state = Reader{raw, kStateAt}.Number(4);
    if (!numbered && !ours)
        return !(raw.size() == kStateAt + 4 && state == kSettled && raw.find_first_not_of('\0') == std::string::npos);
    return raw.size() < (numbered ? kIdAt + 8 : kHeaderSize) || (state != kActive && state != kSettled);
}

// What the identity field of a record's head says ("" when it is cut off).
std::string IdField(const std::string &raw)
{
    if (raw.size() >= kIdAt + 8 && std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0)
        return "#" + std::to_string(Reader{raw, kIdAt}.Number(8));
    return raw.size() >= kHeaderSize ? Hex(reinterpret_cast<const unsigned char *>(raw.data()) + kIdAt, kIdBytes)
                                     : std::string();
}

// The state and transaction of a record, without its parts: what decides
// whether a mark's transaction is the one the control file holds. A settled
// record keeps the identity of its last transaction. `damaged` tells a head
// that says nothing true (then neither active nor of a transaction).
bool ReadHeader(int fd, bool &active, std::string &id, bool *damaged)
{
    active = false;
    id.clear();
    std::string raw;
    if (!ReadAt(fd, raw, kHeaderSize))
        return false;
    const bool harmed = HeadDamaged(raw);
    if (damaged)
        *damaged = harmed;
    if (harmed || raw.size() < kIdAt + 8)
        return true;
    active = Reader{raw, kStateAt}.Number(4) == kActive;
    id = IdField(raw);
    return true;
}

// Control files are ".btrtx2-N" (".btrtx-N" of the previous format): a mark
// naming anything else is not followed.
bool IsControlName(const std::string &name)
{
    for (const char *head : {kSlotName, ".btrtx-"}) {
        const std::string h = head;
        if (name.size() > h.size() && name.compare(0, h.size(), h) == 0 &&
            name.find_first_not_of("0123456789", h.size()) == std::string::npos)
            return true;
    }
    return false;
}

// What binds the path a record was written as to its transaction.
uint64_t WrittenAsSum(const char *id, const std::string &path)
{
    std::string bound(id, kIdBytes);
    bound += path;
    return Checksum(bound.data(), bound.size());
}

// The transaction a control file holds. A record whose head is damaged or
// that fails its checksum (or cannot be read) is Damaged: `id` then holds
// what its identity field says, "" when even that is gone. `writtenAs` gets the
// path the record was written as, when it says it (a record over several
// folders), else "".
RecordState ReadRecord(int fd, const std::string &controlFile, std::string &id, std::vector<Part> &parts,
                       std::string *writtenAs)
{
    id.clear();
    parts.clear();
    if (writtenAs)
        writtenAs->clear();
    std::string raw;
    // A settled record is read no further than its head, however long the
    // transaction it last held.
    for (const size_t most : {kHeaderSize, SIZE_MAX}) {
        if (!ReadAt(fd, raw, most))
            return RecordState::Damaged;
        if (HeadDamaged(raw)) {
            id = IdField(raw);
            return RecordState::Damaged;
        }
        if (raw.size() < kStateAt + 4 || Reader{raw, kStateAt}.Number(4) != kActive)
            return RecordState::None;
    }
    const bool numbered = std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    Reader r{raw, kStateAt + 4};
    if (numbered) {
        id = "#" + std::to_string(r.Number(8));
    } else if (raw.size() >= kHeaderSize) {
        id = Hex(reinterpret_cast<const unsigned char *>(raw.data()) + kIdAt, kIdBytes);
        r.at = kHeaderSize;
    } else {
        r.ok = false;
    }
    const uint64_t count = r.Number(4);
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        Part p;
        p.path = PathFrom(controlFile, r.Bytes());
        p.undo = r.Bytes();
        parts.push_back(std::move(p));
    }
    const size_t end = r.at;
    const uint64_t sum = r.Number(8);
    if (!r.ok || sum != Checksum(raw.data() + kStateAt, end - kStateAt)) {
        parts.clear();
        return RecordState::Damaged;
    }
    if (writtenAs && !numbered && raw.size() - r.at >= sizeof kMagicWrittenAs &&
        std::memcmp(raw.data() + r.at, kMagicWrittenAs, sizeof kMagicWrittenAs) == 0) {
        r.at += sizeof kMagicWrittenAs;
        const std::string path = r.Bytes();
        if (r.Number(8) == WrittenAsSum(raw.data() + kIdAt, path) && r.ok)
            *writtenAs = path;
    }
    return RecordState::Active;
}

// Past this, a settled record of this format is cut back to its head.
constexpr off_t kLongRecord = 64 * 1024;

int SettleFd(int fd)
{
    std::string state;
    Put32(state, kSettled);
    if (!WriteAll(fd, state, static_cast<off_t>(kStateAt)))
        return StatusOfErrno(errno);
    // A settled slot costs what a fresh one does: a long record goes, its
    // head kept (the identity of its last transaction), once the settling
    // is on disk, so that no crash leaves an active record cut short.
    struct stat st {};
    std::string head;
    if (fstat(fd, &st) == 0 && st.st_size > kLongRecord && ReadAt(fd, head, sizeof kMagic) &&
        head == std::string(kMagic, sizeof kMagic) && fdatasync(fd) == 0) {
        const int cut = ftruncate(fd, static_cast<off_t>(kHeaderSize)); // or left long: read to its state only
        (void)cut;
    }
    return BTR_OK;
}

bool CommitLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool CommitLockHeld(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Only a file of this user is trusted to say what to write in our files.
bool OwnFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

bool SameFile(const std::string &path, int fd)
{
    struct stat named {}, open {};
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {

std::string NewTransaction()
{
    unsigned char bytes[kIdBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        // No entropy to be had: the clock, the process and a count, hashed.
        static uint64_t count = 0;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const std::string seed = std::to_string(ts.tv_sec) + "." + std::to_string(ts.tv_nsec) + "." +
                                 std::to_string(getpid()) + "." + std::to_string(++count);
        const uint64_t a = Checksum(seed.data(), seed.size());
        const uint64_t b = Checksum(reinterpret_cast<const char *>(&a), sizeof a) ^ static_cast<uint64_t>(ts.tv_nsec);
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    return Hex(bytes, sizeof bytes);
}

int BeginCommits(const std::string &controlFile)
{
    const int fd = HeldFd(controlFile);
    return fd >= 0 && CommitLock(fd, F_WRLCK) ? static_cast<int>(BTR_OK) : static_cast<int>(BTR_IO_ERROR);
}

void EndCommits(const std::string &controlFile)
{
    if (const int fd = HeldFd(controlFile); fd >= 0)
        CommitLock(fd, F_UNLCK);
}

void SetAside(const std::string &controlFile)
{
    for (auto it = g_controls.begin(); it != g_controls.end(); ++it)
        if (it->second.path == controlFile) {
            ::close(it->second.fd); // the owner lock goes with it
            g_controls.erase(it);
            return;
        }
}

std::string ControlFileFor(const std::string &firstFile, int &status)
{
    status = BTR_OK;
    const std::string folder = FolderOf(firstFile);
    if (const auto it = g_controls.find(folder); it != g_controls.end())
        return it->second.path;
    // Readable where the data files are, so that another user can tell why
    // a transaction of ours cannot be finished; written by its owner only.
    struct stat data {};
    const mode_t mode = stat(firstFile.c_str(), &data) == 0 ? (data.st_mode & 0644) | 0600 : 0600;
    // A slot that no transaction can use (a damaged record, no regular file
    // at its name) is passed by without counting: only slots in use count.
    for (int i = 0, counted = 0; counted < kSlots && i < kSlots * 64; ++i, ++counted) {
        const std::string path = folder + "/" + kSlotName + std::to_string(i);
        bool created = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == EACCES || errno == EPERM))
                --counted; // no slot of this user's: another user's slots take none of its own
            if (fd < 0)
                continue;
        }
        if (fd < 0) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EROFS) {
                status = errno == EACCES || errno == EROFS ? BTR_ACCESS_DENIED : BTR_DISK_FULL;
                return {};
            }
            continue;
        }
        if (!OwnFile(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            counted -= !OwnFile(fd);
            ::close(fd); // another user's, or another process's for now
            continue;
        }
        if (created) {
            fchmod(fd, mode); // the umask took its share at the open
            // A new name lasts only once its folder is synced.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool synced = dir >= 0 && fsync(dir) == 0;
            const int e = errno;
            if (dir >= 0)
                ::close(dir);
            if (!synced) {
                ::close(fd);
                unlink(path.c_str());
                status = StatusOfErrno(e);
                return {};
            }
        }
        if (struct stat st {}; !created && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            --counted;
            continue;
        }
        std::string id;
        std::vector<Part> parts;
        if (!created && ReadRecord(fd, path, id, parts) == RecordState::Damaged) {
            ::close(fd); // the files of its marks say so, and are accepted
            --counted;
            continue;
        }
        // A previous owner's transaction that is not finished (it died, or
        // set it aside) is finished first; one that cannot be yet keeps its
        // slot.
        if (const int st = RecoverHeld(fd, path, 0); st != BTR_OK) {
            ::close(fd);
            continue;
        }
        g_controls[folder] = {fd, path};
        return path;
    }
    Say("no slot " + folder, "transactions over several data files of " + Word(folder) +
                                 " cannot begin: each of its control files (" + kSlotName +
                                 "N) is held by another program of this user; they are tried again, and begin as "
                                 "those programs end (fuser names them)");
    status = BTR_FILE_IN_USE;
    return {};
}

int Record(const std::string &controlFile, const std::string &id, const std::vector<Part> &parts)
{
    const int fd = HeldFd(controlFile);
    std::string raw;
    if (fd < 0 || !Unhex(id, raw))
        return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : static_cast<int>(BTR_IO_ERROR);
    std::string out(kMagic, sizeof kMagic);
    Put32(out, kActive);
    out += raw;
    Put32(out, static_cast<uint32_t>(parts.size()));
    bool folders = false;
    for (const Part &p : parts) {
        const std::string name = NameFrom(controlFile, p.path);
        folders = folders || name.find('/') != std::string::npos;
        Put32(out, static_cast<uint32_t>(name.size()));
        out += name;
        Put32(out, static_cast<uint32_t>(p.undo.size()));
        out += p.undo;
    }
    Put64(out, Checksum(out.data() + kStateAt, out.size() - kStateAt));
    if (folders) { // so that a copy of this folder tells itself from it
        out.append(kMagicWrittenAs, sizeof kMagicWrittenAs);
        Put32(out, static_cast<uint32_t>(controlFile.size()));
        out += controlFile;
        Put64(out, WrittenAsSum(raw.data(), controlFile));
    }
    if (!WriteAll(fd, out, 0) || fdatasync(fd) != 0) {
        const int e = errno;
        SettleFd(fd); // no file has committed: nothing to undo
        return StatusOfErrno(e);
    }
    return BTR_OK;
}

int Settle(const std::string &controlFile)
{
    const int fd = HeldFd(controlFile);
    return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : SettleFd(fd);
}

} // namespace platform::btrieve::control
