#include "foundation/LogUpkeep.h"

std::vector<std::string> TraceLogEnteteJour() { return {}; }
void TraceLogCheckFileSize(const std::string &, const std::string &) {}
void TraceLogSupprimeAnciens() {}
void LectureLog(const std::string &, const std::string &) {}
