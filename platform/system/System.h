#pragma once
// Facts about this computer and the starting of other programs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::system {

// The host name, up to its first dot.
std::string HostName();

// The IPv4 addresses that resolving the host name gives, in order, then those
// of the interfaces that are up; loopback addresses (127.0.0.0/8) never.
std::vector<std::string> NonLoopbackIPv4();
// The first of them, or "".
std::string FirstIPv4(const std::vector<std::string> &resolved, const std::vector<std::string> &interfaces);
bool IsLoopbackIPv4(const std::string &dotted);

// "PRETTY_NAME" of os-release, or the kernel name and release.
std::string OsPrettyName();
std::string KernelRelease();
bool Is64BitSystem();

// Resident memory of this process, in bytes (0 when unknown).
uint64_t ResidentBytes();
// Virtual size of this process, in bytes (0 when unknown).
uint64_t VirtualBytes();

struct MemInfo {
    uint64_t totalPhys = 0, availPhys = 0;
    uint64_t totalSwap = 0, freeSwap = 0;
    uint64_t commitLimit = 0, committed = 0;
};
MemInfo ReadMemInfo(const std::string &procMeminfoText);
MemInfo ReadMemInfo(); // from /proc/meminfo

// Starts a program with an argument list, never through a shell. False when
// it could not be started. With failed, the program is watched, for one that
// answers by its exit status (the desktop opener): a non-zero status, or an
// end by a signal (-1), calls failed later from the event loop with the last
// line of its error output, which this program's own never shows. Either way
// it runs on when this program ends, with no terminal: unwatched, its input,
// output and error are /dev/null.
using ProgramStarter = std::function<bool(const std::string &program, const std::vector<std::string> &args)>;
bool StartProgram(const std::string &program, const std::vector<std::string> &args,
                  std::function<void(int status, const std::string &message)> failed = {});
// Replaces the starter while alive (tests); a stand-in never calls failed.
class ScopedProgramStarter {
public:
    explicit ScopedProgramStarter(ProgramStarter s);
    ~ScopedProgramStarter();
    ScopedProgramStarter(const ScopedProgramStarter &) = delete;
    ScopedProgramStarter &operator=(const ScopedProgramStarter &) = delete;

private:
    ProgramStarter previous_;
    bool previousStandIn_;
};

} // namespace platform::system
