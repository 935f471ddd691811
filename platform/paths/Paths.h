#pragma once
// Paths inside the program keep the Windows form its logic expects
// (backslashes, trailing backslash on folders, drive letters, \\host\share).
// Every filesystem call goes through ToNativePath.
//
// The table that gives the drive letters, this computer's shares and the
// mount points of other computers' shares is read from the program's own
// settings file (Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini under the
// program folder), sections "Lecteurs", "Partages" and "Montages"; see the
// README. Samba user shares complete the shares when present.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::paths {

// The native (Linux) path of a program path (Windows-1252). Native absolute
// paths pass through, names resolve case-insensitively against what exists,
// names that do not exist keep the spelling given. ".." never climbs above
// the folder a drive or share maps to: a UNC path's host and share are taken
// as written, before its ".."; one whose host or share is missing, "." or
// ".." names no share and gives "" (every file call on it then fails).
std::string ToNativePath(const std::string &programPath);

// The native path of a path as a person types it in a terminal (UTF-8, the
// system's encoding), native or in the program's forms, mapped as
// ToNativePath maps them: what a line pasted from a log or a terminal names.
std::string TypedToNativePath(const std::string &typed);

// PROGRAMPATH as a line of the log gives it to the operator: its native
// path as a shell word (platform::text::ShellWord), in Windows-1252.
std::string NativeShellWord(const std::string &programPath);

// Every native path then also asks GUARD about its folder (native, without
// a trailing slash): one it refuses gives "" as a path naming no share does.
void SetFolderGuard(std::function<bool(const std::string &folder)> guard);

struct Share {
    std::string name;      // net name
    std::string localPath; // as configured: native or a program path
};

struct PathTable {
    std::string computerName;                // this computer, as UNC paths name it
    std::map<char, std::string> drives;      // 'C' -> native folder
    std::string defaultDriveRoot;            // unlisted letter X -> defaultDriveRoot/X
    std::vector<Share> shares;               // this computer's shares
    std::vector<std::pair<std::string, std::string>> mounts; // "\\host\share" -> native folder
};

// The table in use (read once from the settings file, or set by SetTable).
const PathTable &Table();
// Replaces the table (tests; a later reload of the settings).
void SetTable(PathTable table);
// The table of the program in PROGRAMFOLDER, rather than in the folder of
// the running file (a launcher started through a link beside it).
void UseProgramFolder(const std::string &programFolder);
// Reads the table from the program's settings file and the Samba user shares.
PathTable LoadTable(const std::string &programFolder, const std::string &usershareDir);
// The table that the program in PROGRAMFOLDER will use.
PathTable LoadProgramTable(const std::string &programFolder);

// This computer's shares: configured ones first, then Samba user shares.
std::vector<Share> LocalShares();

} // namespace platform::paths
