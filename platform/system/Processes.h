#pragma once
// Other programs: started with an argument list, never through a shell;
// found and ended by the path of their executable (/proc/<pid>/exe), never
// by their short process name, which the main program and the launcher
// share.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// Starts a program detached in a working folder, with an argument list;
// false when it could not be started.
bool StartProgramIn(const QString &program, const QStringList &arguments, const QString &folder);
// The same with no terminal: its input, output and error on /dev/null, so
// that nothing it writes reaches the terminal this program was started
// from, which this program leaves behind when it ends (a copy of the
// program and its launcher say what they do in the site's day log).
bool StartProgramWithoutTerminal(const QString &program, const QStringList &arguments, const QString &folder);

// One reason why the launcher may not start a program file, in French as
// its log line says it, and the path to mend (native bytes, which a QString
// would not keep when they are no UTF-8; "" for none).
struct RaisonDeRefus {
    QString raison;
    std::string chemin;
    bool operator==(const RaisonDeRefus &) const = default;
};

// Every reason why the launcher may not start the program file PROGRAMME
// (absolute), each once, from the first link to the file; none when it
// may: a regular file, or links to one, executable, owned by this user or
// root, and nobody else may write it, its folder or the folder of a link
// on the way (a group may, whose only member is the owner and that nobody
// else may join, under any of its names: platform::system::GroupeDeLuiSeul).
std::vector<RaisonDeRefus> RaisonsDeRefus(const std::string &programme);

// REASONS as a log line gives them: "REASON: PATH PATH; REASON: PATH", the
// reasons in the order met, each followed by its paths as shell words
// (platform::text::ShellWord), so that the handbook's command for a reason
// takes them as written.
QString TexteDuRefus(const std::vector<RaisonDeRefus> &raisons);

// TexteDuRefus(RaisonsDeRefus(programme)): "" when it may be started.
QString RefusDeLancement(const std::string &programme);

// Processes of this user whose executable is the given file.
std::vector<int64_t> ProcessesOfImage(const QString &executable);

// Asks those processes to end (SIGTERM), and kills those still there after
// graceMs. Returns how many were asked.
int EndProcessesOfImage(const QString &executable, int graceMs);

// One process, held by a pidfd so that a signal never reaches another
// process that took its pid after it ended.
class ProcessHandle {
public:
    // Nothing when no such process.
    static std::optional<ProcessHandle> Open(int64_t pid);
    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) = delete;
    ProcessHandle(const ProcessHandle &) = delete;
    ~ProcessHandle();

    int64_t pid() const { return pid_; }
    // It runs the given executable file (the same path, not a replaced
    // copy), under this user (real and effective), and is not this process.
    bool RunsImageOfThisUser(const QString &executable) const;
    // It runs under this user (real and effective), is not this process and
    // has not ended: what a process that runs with a capability, hidden from
    // its own user otherwise, still shows.
    bool OfThisUser() const;
    // It has ended (a process not yet reaped counts as ended).
    bool Ended() const;
    // False when the signal could not be sent.
    bool Signal(int signal) const;

private:
    ProcessHandle(int64_t pid, int fd) : pid_(pid), fd_(fd) {}
    int64_t pid_;
    int fd_; // -1 where the system has no pidfd
};

} // namespace platform::system
