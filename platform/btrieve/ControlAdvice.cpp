// What a person is told: the notices of transactions that cannot be
// finished or proven whole, and their texts; the maintenance command's
// check of a file's marks and of a folder's control files, and what it
// accepts.
#include "platform/btrieve/ControlInternal.h"

#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform::btrieve::control::detail {

// A path in a line for a person: the word a shell takes for it, so that a
// command of the handbook works with it pasted as written; in the texts'
// encoding (Windows-1252), which every letter of such a word has.
std::string Word(const std::string &path) { return platform::text::fromUtf8(platform::text::ShellWord(path)); }

std::string Names(const std::vector<Part> &parts)
{
    std::string names;
    for (const Part &p : parts)
        names += (names.empty() ? "" : ", ") + FileName(p.path);
    return names;
}

std::string Paths(const std::vector<Part> &parts)
{
    std::string paths;
    for (const Part &p : parts)
        paths += (paths.empty() ? "" : ", ") + Word(p.path);
    return paths;
}

// A transaction as a person reads it: the first half of its identity is
// plenty to tell it; an older copy's by its number.
std::string Shown(const std::string &id) { return !id.empty() && id[0] == '#' ? id.substr(1) : id.substr(0, 16); }

void Queue(const std::string &text)
{
    if (g_notices.size() >= kMostNotices)
        g_notices.pop_front();
    g_notices.push_back(text);
}

// What the link at `path` leads to, whole; empty when it cannot be read.
std::string LinkTarget(const std::string &path)
{
    for (size_t size = 4096; size <= 64 * 1024; size *= 4) {
        std::string target(size, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), size);
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < size) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
    }
    return {};
}

// A deciding file moved away, a symbolic link left at its name: what is
// wrong, and the way out; no command when where it leads cannot be read
// whole (a command cut short would move the file to a name nobody gave).
std::string LinkedText(const std::string &decider)
{
    std::string to = LinkTarget(decider);
    if (!to.empty() && to.front() != '/')
        to = FolderOf(decider) + "/" + to;
    const std::string what = "its deciding file " + Word(decider) +
                             " is a symbolic link, through which no data file is opened: put the file itself back at "
                             "its name with its -wal (the next program finishes it)";
    if (to.empty())
        return what + "; or, if it cannot be, " + kAcceptOnceChecked;
    // Its WAL first, while the link still keeps every program from the
    // file: the file without it would lose what it holds of the commits.
    return what + ": [ ! -e " + Word(to + "-wal") + " ] || mv -- " + Word(to + "-wal") + " " +
           Word(decider + "-wal") + " && mv -- " + Word(to) + " " + Word(decider) + "; or, if it cannot be, " +
           kAcceptOnceChecked;
}

std::string LostText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) + ", which cannot be finished: " + why;
}

std::string ElsewhereText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) + ", which is not finished in this copy: " + why;
}

std::string UnreadableText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) +
           ", which cannot be finished or proven whole while " + why +
           ": the file is held until the site's user can read and write it again";
}

std::string UnprovenText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds a mark of transaction " + Shown(id) + " that nothing proves whole: " + why +
           ". Either a file of it was put back alone from an older copy, or it holds part of a transaction whose "
           "record is gone";
}

// The control file of a mark, open with its owner lock, when its active
// record of the mark has a file of `file`'s name that is missing (`from`
// gets its path); else -1.
int RecordMissing(const std::string &file, const MarkRow &mark, std::string &from)
{
    const std::string controlFile = ControlOf(file, mark);
    const int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    std::string id;
    std::vector<Part> parts;
    const std::string *moved = nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && OwnFile(fd) &&
        ReadRecord(fd, controlFile, id, parts) == RecordState::Active && id == mark.id)
        moved = MovedFrom(file, parts);
    if (!moved) {
        ::close(fd);
        return -1;
    }
    from = *moved;
    return fd;
}

// Once a person accepted a file's mark, its record is settled when no file
// that it or the mark names still holds the mark (the record's files also
// looked for beside it, its folder renamed whole): no slot stays taken by a
// transaction nobody can finish.
void SettleUnheld(const std::string &file, const MarkRow &mark)
{
    const std::string controlFile = ControlOf(file, mark);
    if (!IsControlName(FileName(controlFile)))
        return;
    const int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    bool active = false;
    std::string current;
    if (OwnFile(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && !CommitLockHeld(fd) && ReadHeader(fd, active, current) &&
        active && current == mark.id) {
        std::vector<std::string> named;
        if (!mark.decider.empty())
            named.push_back(DeciderOf(file, mark));
        for (const std::string &part : mark.parts)
            named.push_back(PathFrom(file, part));
        std::string id;
        std::vector<Part> parts;
        ReadRecord(fd, controlFile, id, parts);
        for (const Part &p : parts) {
            named.push_back(p.path);
            named.push_back(FolderOf(controlFile) + "/" + FileName(p.path));
        }
        const bool held = std::any_of(named.begin(), named.end(), [&](const std::string &f) {
            const int holds = f == file ? 0 : FileHolds(f, mark);
            return holds == 1 || holds == -1;
        });
        if (!held)
            SettleFd(fd);
    }
    ::close(fd);
}

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {

void Say(const std::string &key, const std::string &text)
{
    if (g_said.insert(key).second)
        Queue(text);
}

// What is said of a mark of a file, said once in a process: once a person
// was told, a file's thousands of marks are not said again at every open.
void detail::SayOfMark(const std::string &file, const std::string &id, const std::string &text)
{
    if (g_saidMarks[file].insert(id))
        Queue(text);
}

bool TakeNotice(std::string &text)
{
    if (g_notices.empty())
        return false;
    text = std::move(g_notices.front());
    g_notices.pop_front();
    return true;
}

void UnfinishedMarks(sqlite3 *db, std::vector<std::string> &problems)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    for (const MarkRow &mark : marks) {
        const std::string path = ControlOf(file, mark);
        int fd = -1;
        std::string why;
        const Verdict v = OwnTransaction(path, mark.id) ? Verdict::Finished : Examine(file, path, mark, 0, 0, fd, why);
        // What the next connection's finish meets, tried without writing:
        // an undo it cannot write holds the file, said as the finish says it.
        Trial trial;
        if (v == Verdict::Unfinished)
            RecoverHeld(fd, path, kLookerWaitMs, "", nullptr, "", &trial);
        if (fd >= 0)
            ::close(fd);
        const std::string tx = "transaction " + Shown(mark.id);
        if (v == Verdict::Lost || v == Verdict::Away || v == Verdict::Untrusted)
            problems.push_back(tx + " cannot be finished: " + why);
        else if (v == Verdict::Unproven)
            problems.push_back(tx + " is not proven whole: " + why +
                               ": a file of it was put back alone from an older copy, or this one holds part of a "
                               "transaction whose record is gone (glimdb accept, once its rows are checked)");
        else if (v == Verdict::Elsewhere)
            problems.push_back(tx + " is not finished in this copy: " + why);
        else if (v == Verdict::Unreadable)
            problems.push_back(tx + " cannot be finished or proven whole while " + why +
                               ": the file is held until the site's user can read and write it again");
        else if (v == Verdict::Unknown)
            problems.push_back(tx + ": its control file " + Word(path) + " or deciding file cannot be read now");
        else if (v == Verdict::Finishing)
            problems.push_back(tx + " of " + Word(path) + " is being finished by another program");
        else if (v == Verdict::Committing)
            problems.push_back(tx + " of " + Word(path) + " is being committed by another program");
        else if (v == Verdict::Unfinished && !trial.said.empty())
            problems.push_back(trial.said);
        else if (v == Verdict::Unfinished)
            problems.push_back(tx + " of " + Word(path) + " " + why + ": finished at the next connection that may write");
    }
}

int AcceptUnproven(sqlite3 *db, std::vector<std::string> &accepted)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return BTR_OK;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    for (const MarkRow &mark : marks) {
        int fd = -1;
        std::string why;
        const std::string controlFile = ControlOf(file, mark);
        const Verdict v = Examine(file, controlFile, mark, 0, 0, fd, why);
        if (fd >= 0 && v != Verdict::Unfinished)
            ::close(fd);
        if (v == Verdict::Unreadable) { // its record may be there: kept, and said
            Say(file + " unreadable " + mark.id, UnreadableText(file, mark.id, why));
            continue;
        }
        if (v == Verdict::Elsewhere) {
            // Accepted only where its record's file of this name is missing:
            // this one may be it, gone elsewhere for good. The record then
            // finishes its other files without it first.
            std::string from;
            const int record = RecordMissing(file, mark, from);
            if (record < 0)
                continue;
            // A file of it missing too (its deciding file, its folder renamed
            // whole): nothing can be finished from there, this file is
            // accepted as it is.
            const int status = RecoverHeld(record, controlFile, kLookerWaitMs, from);
            ::close(record);
            if (status != BTR_OK && status != kCannotFinish)
                return status;
        } else if (v == Verdict::Unfinished) {
            // A half whose finish is held by an undo here that would lose
            // rows another writer wrote since: finished now, keeping them,
            // the person having checked them. Any other is left to the next
            // program.
            Trial trial;
            RecoverHeld(fd, controlFile, kLookerWaitMs, "", nullptr, "", &trial);
            std::vector<std::string> kept;
            const int status = !trial.heldIn.empty() && IsPart(file, {Part{trial.heldIn, {}}})
                                   ? RecoverHeld(fd, controlFile, kLookerWaitMs, "", &kept, file)
                                   : static_cast<int>(BTR_OK);
            ::close(fd);
            if (status != BTR_OK && status != kCannotFinish)
                return status;
            for (const std::string &row : kept)
                accepted.push_back("transaction " + Shown(mark.id) + ": finished, keeping " + row +
                                   ", written since by another program");
            continue;
        } else if (v != Verdict::Unproven && v != Verdict::Away && v != Verdict::Untrusted) {
            continue;
        }
        int status = StatusOf(ExecSql(db, "BEGIN IMMEDIATE"));
        if (status == BTR_OK)
            status = Drop(db, file, mark);
        if ((status = CommitOrRollBack(db, status)) != BTR_OK)
            return status;
        SettleUnheld(file, mark);
        accepted.push_back("transaction " + Shown(mark.id) + ": " + why);
    }
    return BTR_OK;
}

} // namespace platform::btrieve::control

namespace platform::btrieve {
namespace {

// The names a record's bytes give, read on past a failed checksum: what a
// check can still tell of a damaged record. `complete` when every part's
// name was read.
std::vector<std::string> NamesRead(int fd, bool &complete)
{
    using namespace control;
    std::vector<std::string> names;
    complete = false;
    std::string raw;
    if (!ReadAt(fd, raw, SIZE_MAX) || raw.size() < kHeaderSize)
        return names;
    const bool numbered = std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    Reader r{raw, numbered ? kStateAt + 12 : kHeaderSize};
    const uint64_t count = r.Number(4);
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        std::string name = r.Bytes();
        r.Bytes();
        if (r.ok)
            names.push_back(std::move(name));
    }
    complete = r.ok && names.size() == count;
    return names;
}

bool SameEntry(const std::string &a, const std::string &b)
{
    struct stat x {}, y {};
    return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether the data file `file` holds a mark that may be of the damaged
// record of control file `path`: one naming that control file that its
// deciding file does not prove whole, whatever its identity (the record's
// may be the bytes damaged). 1, 0, or -1 when it cannot be told (missing,
// unreadable, a link, no data file).
int MayHoldMarkOf(const std::string &file, const std::string &path)
{
    using namespace control;
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || CheckHeader(file) != BTR_OK)
        return -1;
    sqlite3 *db = nullptr;
    std::vector<MarkRow> marks;
    const bool read = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | kNoFollow, nullptr) == SQLITE_OK;
    if (read)
        MarksOf(db, marks);
    sqlite3_close_v2(db);
    if (!read)
        return -1;
    return std::any_of(marks.begin(), marks.end(), [&](const MarkRow &m) {
        return (SameEntry(PathFrom(file, m.control), path) || SameEntry(OtherPlace(file, m.control), path)) &&
               (m.decider.empty() || DeciderHolds(file, m) <= 0);
    });
}

// Judges the control file `name` of `folder` beside the folder's data
// files: false when it is no fault. A record goes only where no file, of
// this folder or another, may still hold its mark: the files its record
// names are looked at where they are, at either place a name of another
// folder may mean; one that cannot be read or is missing may hold it, and
// a record whose names cannot all be read may be over any file.
bool Judge(const std::string &folder, const std::string &name, const std::vector<std::string> &dataFiles,
           ControlFault &fault)
{
    using namespace control;
    const std::string path = folder + "/" + name;
    fault = ControlFault{name, "", false, false, {}, {}};
    std::string id;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        fault.what = "no regular file (a link or a folder at a control file's name): new transactions pass it by";
        fault.untold = true;
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0) { // in use: its owner reads it whole
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        std::vector<Part> parts;
        const RecordState state = ReadRecord(fd, path, id, parts);
        bool complete = false;
        const std::vector<std::string> names = state == RecordState::Damaged ? NamesRead(fd, complete)
                                                                              : std::vector<std::string>{};
        ::close(fd);
        if (state != RecordState::Damaged)
            return false;
        fault.what = (id.empty() ? std::string("a record") : "the record of transaction " + Shown(id)) +
                     " over several data files is damaged: new transactions pass it by";
        fault.untold = !complete || id.empty();
        for (const std::string &n : names) {
            for (const std::string &place : {PathFrom(path, n), OtherPlace(path, n)}) {
                if (place.empty() || std::any_of(dataFiles.begin(), dataFiles.end(),
                                                 [&](const std::string &f) { return SameEntry(f, place); }))
                    continue; // the folder's own data files are looked at below
                if (const int holds = MayHoldMarkOf(place, path); holds != 0)
                    (holds > 0 ? fault.holders : fault.mayHold).push_back(place);
            }
        }
    }
    for (const std::string &f : dataFiles)
        fault.marked = fault.marked || MayHoldMarkOf(f, path) > 0;
    return true;
}

std::vector<std::string> DataFilesOf(const std::string &folder, std::vector<std::string> *controls = nullptr)
{
    std::vector<std::string> dataFiles;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (control::IsControlName(name)) {
            if (controls)
                controls->push_back(name);
        } else if (!name.starts_with(".") && e.is_regular_file(ec) && CheckHeader(e.path().string()) == BTR_OK) {
            dataFiles.push_back(e.path().string());
        }
    }
    return dataFiles;
}

} // namespace
} // namespace platform::btrieve

namespace platform::btrieve {

void CheckControlFiles(const std::string &folder, std::vector<ControlFault> &faults)
{
    std::vector<std::string> controls;
    const std::vector<std::string> dataFiles = DataFilesOf(folder, &controls);
    std::sort(controls.begin(), controls.end());
    for (const std::string &name : controls)
        if (ControlFault fault; Judge(folder, name, dataFiles, fault))
            faults.push_back(std::move(fault));
    control::CloseLookers();
}

int AcceptControlFile(const std::string &path, std::vector<std::string> &accepted, std::string &kept)
{
    using namespace control;
    const std::string folder = FolderOf(path), name = FileName(path);
    struct stat st {};
    if (!IsControlName(name) || lstat(path.c_str(), &st) != 0)
        return BTR_FILE_NOT_FOUND;
    // Held while it is judged and removed: a live owner keeps it.
    const int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
    if (S_ISREG(st.st_mode) && (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return fd < 0 ? StatusOfErrno(errno) : static_cast<int>(BTR_FILE_IN_USE);
    }
    ControlFault fault;
    if (fd >= 0)
        flock(fd, LOCK_SH); // the judge's look shares it
    bool faulty = Judge(folder, name, DataFilesOf(folder), fault);
    if (fd >= 0)
        faulty = faulty && flock(fd, LOCK_EX | LOCK_NB) == 0;
    CloseLookers();
    int status = BTR_OK;
    if (faulty && (fault.marked || !fault.holders.empty())) {
        for (const std::string &h : fault.holders)
            kept += (kept.empty() ? "" : ", ") + Word(h);
        kept = fault.marked ? "a data file of its folder holds its mark"
                            : kept + (fault.holders.size() == 1 ? " holds" : " hold") + " its mark";
    } else if (faulty) {
        if ((S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) != 0)
            status = StatusOfErrno(errno);
        else
            accepted.push_back(fault.what);
    }
    if (fd >= 0)
        ::close(fd);
    return status;
}

} // namespace platform::btrieve
