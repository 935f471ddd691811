#pragma once
// Upkeep of the technical log's day files, started by TraceLogForce: the day
// header, the setting aside of a grown day file and the deletion of old files.
#include <string>
#include <vector>

// The lines of the day header (Windows-1252 text, without line ends).
std::vector<std::string> TraceLogEnteteJour();
// Sets the day file aside under a new name when it has grown too large.
void TraceLogCheckFileSize(const std::string &path, const std::string &caller);
// Deletes the log files older than the kept days.
void TraceLogSupprimeAnciens();
// Lets the user pick a log file and opens it for reading.
void LectureLog(const std::string &folder, const std::string &prefix);
