#pragma once
// What the maintenance command needs of a data file besides BTRCALL.
#include "platform/btrieve/KeySpec.h"

#include <string>
#include <vector>

namespace platform::btrieve {

// From now on this process names data files (BTRCALL's key buffer, the
// functions here) as a person types their paths (UTF-8, the system's
// encoding; see paths::TypedToNativePath), not by the program's paths
// (Windows-1252): the maintenance command's.
void TakeTypedPaths();

// Reads the key description kept in a data file (program or native path).
// Returns 0 or the Btrieve status (12 missing, 30 not ours, 85 held...).
int ReadFileSpec(const std::string &path, FileSpec &out);

// Checks a data file: the database's integrity, its key description, its
// tables and indexes, and every row's key columns against its record.
// Each fault found goes to `problems`; returns 0 when the file could be read
// to the end (faults or not), else the status that stopped the check.
int CheckFile(const std::string &path, std::vector<std::string> &problems);

// Takes out of a data file the marks of transactions over several files
// that nothing proves whole (see `glimdb accept`), each described in
// `accepted`. Returns 0 or the status that stopped it.
int AcceptMarks(const std::string &path, std::vector<std::string> &accepted);

// A control file of a folder (".btrtx2-N", ".btrtx-N") that no transaction
// can use or trust: a damaged record, or no regular file at its name. New
// transactions pass it by; `marked` tells whether a data file of the folder
// holds a mark of it (that file then says so, and is accepted once its rows
// are checked).
// A record goes only once no file, in any folder, may still hold its mark:
// `holders` are files of other folders (or missing from this one) that its
// record names and that hold it, `mayHold` those that cannot be read or are
// missing; `untold` when its record does not tell all its files.
struct ControlFault {
    std::string name;
    std::string what;
    bool marked = false;
    bool untold = false;
    std::vector<std::string> holders, mayHold;
};
// The faults of the folder's control files (native path), by name.
void CheckControlFiles(const std::string &folder, std::vector<ControlFault> &faults);
// Removes a control file that `glimdb check` names (a person's verdict that
// no data file of another folder holds its mark), unless a data file it can
// read holds it (`kept` says which) or its owner holds it (85).
int AcceptControlFile(const std::string &path, std::vector<std::string> &accepted, std::string &kept);

// Whether the last call of this process (BTRCALL or one above) refused a
// data file (46) for a symbolic link at its name or at that of its -wal,
// -shm or -journal: a notice names the link.
bool RefusedForALink();

// Whether the last call of this process (BTRCALL or one above) met a data
// file whose content is damaged (SQLite's "malformed": cut short, or
// overwritten in part): its 2 tells of that, not of a failing disk.
bool MetDamage();

} // namespace platform::btrieve
