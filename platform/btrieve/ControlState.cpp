// The process's own state: its control files, its connections for
// looking at other files' marks, what it said and what it knows of
// files' marks.
#include "platform/btrieve/ControlInternal.h"

#include "platform/text/Cp1252.h"

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>

namespace platform::btrieve::control::detail {

std::map<std::string, Control> g_controls; // by folder

std::map<std::string, Looker> g_lookers;

void CloseLookers()
{
    for (auto &[path, l] : g_lookers)
        sqlite3_close_v2(l.db);
    g_lookers.clear();
}

Glance *g_glance = nullptr;

std::deque<std::string> g_notices;

std::unordered_set<std::string> g_said;
// The marks said of each file (see SayOfMark).
std::map<std::string, MarkIds> g_saidMarks;

int HeldFd(const std::string &controlFile)
{
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            return c.fd;
    return -1;
}

bool OwnTransaction(const std::string &controlFile, const std::string &id)
{
    const int fd = HeldFd(controlFile);
    bool active = false;
    std::string current;
    return fd >= 0 && ReadHeader(fd, active, current) && active && current == id;
}

// Takes a mark proven whole out of another file of its transaction (its
// deciding file holds it), before the deciding file takes out its own:
// through the transaction's own connection when it writes that file (the
// deciding file's own then goes only when that file commits first, the
// marking file committing last), else on a connection of its own, never
// waiting for the file, and only where its mark names the same control
// file as `file`'s (a copy of one folder never writes the original's
// files). Answers whether the file may still hold it.
// Marks found in a file that holds another record's mark of the same
// transaction (a copy's): never taken out from here, nor tried again.
std::set<std::string> g_notOurs;

// Transactions waited for the busy time in vain, in whatever file: not
// waited for again at every call, in this file or another of theirs.
std::set<std::string> g_waitedOut;

std::map<std::string, KnownMarks> g_known;

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {

void ReleaseAll()
{
    for (auto &[folder, c] : g_controls)
        ::close(c.fd);
    g_controls.clear();
    g_known.clear();
    CloseLookers();
}

} // namespace platform::btrieve::control
