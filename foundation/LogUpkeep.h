#pragma once
// Upkeep of the technical log's day files, started by TraceLogForce: the day
// header, the setting aside of a grown day file and the deletion of old files.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The lines of the day header (Windows-1252 text, without line ends).
std::vector<std::string> TraceLogEnteteJour();
// A day file is set aside from this size on (about 20 MB: 19.5 MiB, what
// rounds to 20 MiB).
constexpr int64_t TraceLogTailleMiseDeCote = 20447232;
// Sets the day file aside under a new name when it has grown too large.
void TraceLogCheckFileSize(const std::string &path, const std::string &caller);
// The log folder's files the program made are kept this many bytes in all
// at most (besides the kept days): past it the oldest go.
constexpr int64_t TraceLogTailleDossierMax = int64_t{4} * 1024 * 1024 * 1024;
// Deletes the log files older than the kept days, and the oldest beyond
// the kept size.
void TraceLogSupprimeAnciens();
// Lets the user pick a log file and opens it for reading.
void LectureLog(const std::string &folder, const std::string &prefix);

// The radio the day header names ("IdRadio: id: name"); the site settings
// install the source once they know it.
struct RadioEntete {
    int16_t id = 0;
    std::string nom;
};
extern std::function<RadioEntete()> SourceRadioEntete;

// The elapsed-time text of the header ("2 D 0 H 7 Min 59 Sec").
std::string DureeDepuisDemarrage(int64_t tickMs);
// The program that shows a log file to a person (given the file as its one argument).
extern std::string ProgrammeLectureLog;
