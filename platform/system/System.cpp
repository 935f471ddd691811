#include "platform/system/System.h"

#include "platform/system/Processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform::system {

namespace {

QStringList arguments(const std::vector<std::string> &args)
{
    QStringList a;
    for (const auto &s : args)
        a << QString::fromStdString(s);
    return a;
}

// The default starter detaches the program and keeps no handle on it. This variable and g_standIn
// have no lock, so a swap must not overlap with a start on another thread.
ProgramStarter g_starter = [](const std::string &program, const std::vector<std::string> &args) {
    return StartProgramWithoutTerminal(QString::fromStdString(program), arguments(args), {});
};
// True while a ScopedProgramStarter is alive; it makes StartProgram use g_starter even when a
// failure callback is given.
bool g_standIn = false;

// A watched program is this process's child, so its status can be read. Its
// QProcess has no parent and is deleted only once it has ended: deleting it
// earlier, as the end of this program would, would end it too.
// The last line a program wrote to its error output.
std::string lastLine(QFile &f)
{
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimming first keeps trailing newlines from giving an empty last line: "a\nb\n\n" yields
    // "b".
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
}

// Returns once the child has started or failed to start. The outcome comes later through the
// finished signal, so the calling thread needs a running event loop for failed to be called.
bool startWatched(const std::string &program, const std::vector<std::string> &args,
                  std::function<void(int, const std::string &)> failed)
{
    // Its error output goes to a file, not to this program's: a pipe would
    // end what it starts (a viewer inherits it) once this program ends.
    QTemporaryFile modele(QDir::tempPath() + QStringLiteral("/tandrel-start-XXXXXX.err"));
    if (!modele.open())
        return false;
    // The temporary file object only reserves a unique name. The file must outlast it, because the
    // child writes there and the finished handler reads it.
    modele.setAutoRemove(false);
    const QString erreurs = modele.fileName();
    modele.close();
    auto *p = new QProcess;
    p->setProgram(QString::fromStdString(program));
    p->setArguments(arguments(args));
    // No terminal: a session of its own, so that what it runs (an editor
    // when no desktop is there) can never take this program's terminal.
    p->setChildProcessModifier([] { ::setsid(); });
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(erreurs);
    // The handler owns the cleanup: it frees the QProcess and removes the error file, also after a
    // success, where failed is not called. deleteLater is needed because the process object is
    // still emitting its signal here.
    QObject::connect(p, &QProcess::finished, p, [p, failed, erreurs](int code, QProcess::ExitStatus how) {
        p->deleteLater();
        QFile f(erreurs);
        const std::string message = lastLine(f);
        f.remove();
        if (how != QProcess::NormalExit)
            failed(-1, message);
        else if (code != 0)
            failed(code, message);
    });
    p->start();
    // A program that never started emits no finished signal, so the object and the file are
    // released here instead.
    if (!p->waitForStarted()) {
        delete p;
        QFile::remove(erreurs);
        return false;
    }
    return true;
}

std::string dotted(const in_addr &a)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The socket type in the hints keeps getaddrinfo from listing the same address once per protocol.
// A failed lookup gives an empty list.
std::vector<std::string> resolvedAddresses()
{
    std::vector<std::string> out;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0)
        return out;
    for (addrinfo *p = res; p; p = p->ai_next)
        out.push_back(dotted(reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr));
    ::freeaddrinfo(res);
    return out;
}

std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    // An interface can have no address at all, hence the null test before its family is read.
    for (ifaddrs *p = list; p; p = p->ifa_next)
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && (p->ifa_flags & IFF_UP) &&
            !(p->ifa_flags & IFF_LOOPBACK))
            out.push_back(dotted(reinterpret_cast<sockaddr_in *>(p->ifa_addr)->sin_addr));
    ::freeifaddrs(list);
    return out;
}

} // namespace

std::string HostName()
{
    std::string h = QSysInfo::machineHostName().toStdString();
    // Without a dot, find gives npos and substr keeps the whole name; "pc1.lan" becomes "pc1".
    return h.substr(0, h.find('.'));
}

bool IsLoopbackIPv4(const std::string &a)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, a.c_str(), &addr) != 1)
        return true; // not an address: never shown as one
    return (ntohl(addr.s_addr) >> 24) == 127;
}

std::string FirstIPv4(const std::vector<std::string> &resolved, const std::vector<std::string> &interfaces)
{
    // The resolved list is searched to its end before the interfaces, so an interface address is
    // returned only if resolving gave nothing but loopback.
    for (const auto *list : {&resolved, &interfaces})
        for (const auto &a : *list)
            if (!IsLoopbackIPv4(a))
                return a;
    return {};
}

// An address found both ways appears twice, since the two lists are joined without removing
// duplicates.
std::vector<std::string> NonLoopbackIPv4()
{
    std::vector<std::string> out;
    for (const auto &a : resolvedAddresses())
        if (!IsLoopbackIPv4(a))
            out.push_back(a);
    for (const auto &a : interfaceAddresses())
        if (!IsLoopbackIPv4(a))
            out.push_back(a);
    return out;
}

std::string OsPrettyName()
{
    const QString p = QSysInfo::prettyProductName();
    if (!p.isEmpty() && p != "Unknown")
        return p.toStdString();
    utsname u{};
    if (::uname(&u) == 0)
        return std::string(u.sysname) + " " + u.release;
    return "Linux";
}

std::string KernelRelease() { return QSysInfo::kernelVersion().toStdString(); }

bool Is64BitSystem()
{
    // This asks for the running system's architecture, not the one this program was built for;
    // "x86_64" and "arm64" both match.
    const QString a = QSysInfo::currentCpuArchitecture();
    return a.contains("64");
}

namespace {
// KEY includes the colon. The line "VmRSS:  1234 kB" leaves "1234", which times 1024 gives 1263616
// bytes.
uint64_t procStatusBytes(const QByteArray &key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}
} // namespace

uint64_t ResidentBytes() { return procStatusBytes("VmRSS:"); }
uint64_t VirtualBytes() { return procStatusBytes("VmSize:"); }

// Works on text alone, so it can be run without /proc. A line with no number after its key is
// skipped, and a key that never appears leaves its field at 0.
MemInfo ReadMemInfo(const std::string &text)
{
    MemInfo m;
    std::istringstream in(text);
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        if (!(l >> key >> kb))
            continue;
        const uint64_t b = kb * 1024;
        if (key == "MemTotal:")
            m.totalPhys = b;
        else if (key == "MemAvailable:")
            m.availPhys = b;
        else if (key == "SwapTotal:")
            m.totalSwap = b;
        else if (key == "SwapFree:")
            m.freeSwap = b;
        else if (key == "CommitLimit:")
            m.commitLimit = b;
        else if (key == "Committed_AS:")
            m.committed = b;
    }
    return m;
}

MemInfo ReadMemInfo()
{
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadMemInfo(f.readAll().toStdString());
}

bool StartProgram(const std::string &program, const std::vector<std::string> &args,
                  std::function<void(int, const std::string &)> failed)
{
    if (failed && !g_standIn)
        return startWatched(program, args, std::move(failed));
    return g_starter(program, args);
}

// The old starter and flag are saved before being replaced. Nested objects must therefore be
// destroyed in reverse order of creation, or an outer starter would be put back too early.
ScopedProgramStarter::ScopedProgramStarter(ProgramStarter s) : previous_(std::move(g_starter)), previousStandIn_(g_standIn)
{
    g_starter = std::move(s);
    g_standIn = true;
}

ScopedProgramStarter::~ScopedProgramStarter()
{
    g_starter = std::move(previous_);
    g_standIn = previousStandIn_;
}

} // namespace platform::system
