#pragma once
// Other programs: started with an argument list, never through a shell;
// found and ended by the path of their executable (/proc/<pid>/exe), never
// by their short process name, which the main program and the launcher
// share.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace platform::system {

// Starts a program detached in a working folder, with an argument list;
// false when it could not be started.
bool StartProgramIn(const QString &program, const QStringList &arguments, const QString &folder);

// Processes of this user whose executable is the given file.
std::vector<int64_t> ProcessesOfImage(const QString &executable);

// Asks those processes to end (SIGTERM), and kills those still there after
// graceMs. Returns how many were asked.
int EndProcessesOfImage(const QString &executable, int graceMs);

} // namespace platform::system
