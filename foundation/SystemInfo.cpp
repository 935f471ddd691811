/*
 * Gives facts about the computer and the running program, mostly by asking the platform layer and
 * turning its UTF-8 text into Windows-1252. Registry reads are answered from an INI file beside
 * the other settings, one section for each key. The program's version comes from the build stamp:
 * DateApplication cuts it into numbers, DateDepuisVersion makes a date of them and
 * VersionDepuisDate writes that as text. CodeOS and OS64Bits are filled in only as a side effect
 * of GetOSDisplayString, so it has to run before they mean anything.
 */
#include "foundation/SystemInfo.h"

#include "foundation/ErrorGuard.h"
#include "foundation/SettingsFiles.h"
#include "platform/ini/Ini.h"
#include "platform/paths/Paths.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>

#include <cmath>
#include <string>

// The definition must be extern as well: a const array otherwise stays private to its own source
// and the link fails.
extern const char kTandrelBuildStamp[];

int32_t CodeOS = 0;
bool OS64Bits = false;

std::string GetHostName()
{
    ErrorGuard g("Lib_Systeme:GetHostName");
    return g.run([] {
        const auto all = platform::system::NonLoopbackIPv4();
        return all.empty() ? std::string() : all.front();
    }, std::string());
}

std::string ComputerName()
{
    ErrorGuard g("Lib_Systeme:ComputerName");
    return g.run([] { return platform::text::fromUtf8(platform::system::HostName()); }, std::string());
}

std::string GetWinDir()
{
    // The old settings file of earlier versions lived there; on this system
    // it is a folder of the drive table.
    return "C:\\Windows";
}

std::string GetOSDisplayString()
{
    ErrorGuard g("Lib_Systeme:GetOSDisplayString");
    return g.run([] {
        // A current system: the code the program gives its newest Windows.
        CodeOS = 10;
        const bool is64 = platform::system::Is64BitSystem();
        if (is64)
            OS64Bits = true;
        // The kernel release takes the place of the build number.
        return platform::text::fromUtf8(platform::system::OsPrettyName()) + (is64 ? ", 64-bit" : ", 32-bit") +
               " (build " + platform::text::fromUtf8(platform::system::KernelRelease()) + ")";
    }, std::string());
}

int32_t GetMemoryUsage()
{
    ErrorGuard g("Lib_Systeme:GetMemoryUsage");
    // 2.5 megabytes give 2, and 3.5 give 4.
    return g.run([] {
        // nearbyint rounds a half to the even neighbour.
        return static_cast<int32_t>(std::nearbyint(static_cast<double>(platform::system::ResidentBytes()) /
                                                   1024.0 / 1024.0));
    }, int32_t{0});
}

// Goes through NomFichierSettings, so a first call may set up the settings folder.
std::string FichierRegistre() { return NomFichierSettings("_Registre", ".Ini"); }

// Tells an absent value (nothing) from an empty one (""), which Reg_GetValue does not. It has no
// guard of its own: an exception reaches the caller.
std::optional<std::string> LireValeurRegistre(uint32_t racine, const std::string &sousCle,
                                              const std::string &nomValeur)
{
    std::string root;
    switch (racine) {
    case hkey::CurrentUser: root = "HKEY_CURRENT_USER"; break;
    case hkey::LocalMachine: root = "HKEY_LOCAL_MACHINE"; break;
    default: return std::nullopt;
    }
    if (sousCle.find_first_not_of(' ') == std::string::npos)
        return std::nullopt;
    // One section a key, named as a registry export names it; "@" is the default value.
    return platform::ini::ReadValue(platform::paths::ToNativePath(FichierRegistre()), root + "\\" + sousCle,
                                    nomValeur.empty() ? std::string("@") : nomValeur);
}

int32_t Reg_GetValue(uint32_t racine, const std::string &sousCle, const std::string &nomValeur,
                     std::string &donnee)
{
    ErrorGuard g("Lib_Systeme:Reg_GetValue");
    // Cleared before any test, so a caller that gets an error code does not keep the text of an
    // earlier read.
    donnee.clear();
    return g.run([&] {
        if (sousCle.find_first_not_of(' ') == std::string::npos)
            return int32_t{1010};
        if (racine != hkey::CurrentUser && racine != hkey::LocalMachine)
            return int32_t{6}; // invalid handle
        // An absent value also answers 0, with empty text.
        donnee = LireValeurRegistre(racine, sousCle, nomValeur).value_or(std::string());
        return int32_t{0};
    }, int32_t{0});
}

QDateTime DateDepuisVersion(int32_t major, int32_t minor, int32_t revision)
{
    // The fixed date that also stands for an unusable build stamp.
    if (major < 2000)
        return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    // Puts back the leading zeros a number loses: 305 becomes "0305". Of a longer number the last
    // four digits count.
    auto four = [](int32_t n) {
        const std::string s = "0000" + std::to_string(n);
        return s.substr(s.size() - 4);
    };
    const std::string md = four(minor), hm = four(revision);
    // Month and day serve as offsets from 1 January, the months first, while the day is still 1
    // and no short month can clip it. 2024, 1305, 2530 gives month 13, so 5 January 2025, then 25
    // h 30, so 6 January at 01:30.
    const int month = std::stoi(md.substr(0, 2)), day = std::stoi(md.substr(2, 2));
    const int hours = std::stoi(hm.substr(0, 2)), minutes = std::stoi(hm.substr(2, 2));
    // Out-of-range parts carry over as calendar arithmetic does.
    const QDate date = QDate(major, 1, 1).addMonths(month - 1).addDays(day - 1);
    return QDateTime(date, QTime(0, 0)).addSecs(hours * 3600LL + minutes * 60LL);
}

// In Qt's format MM is the month and mm the minutes. 5 March 2024 at 09:07 gives "2024.0305.0907".
std::string VersionDepuisDate(const QDateTime &d) { return d.toString("yyyy.MMdd.HHmm").toStdString(); }

QDateTime DateApplication()
{
    ErrorGuard g("Lib_Systeme:DateApplication");
    return g.run([] {
        const std::string s = kTandrelBuildStamp; // "YYYYMMDDHHMM"
        // Only the length is tested here; text that is not a number makes stoi throw, and the
        // guard's fallback is the same date.
        if (s.size() != 12)
            return DateDepuisVersion(0, 0, 0);
        // "202403050907" gives 2024, 305 and 907.
        return DateDepuisVersion(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 4)), std::stoi(s.substr(8, 4)));
    }, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

std::string DossierDuProgramme()
{
    // Cleaning a native path as one folder name would turn "/opt/vn3" into
    // a folder "opt vn3" under the working folder.
    QString dir = QCoreApplication::applicationDirPath();
    // "/opt/vn3" becomes "\opt\vn3\"; a program in "/" gives a single "\", not two. The
    // QCoreApplication object must exist by then, as Qt finds the folder through it.
    dir.replace('/', '\\');
    if (!dir.endsWith('\\'))
        dir += '\\';
    return platform::text::fromQString(dir);
}

std::string VersionApplication()
{
    ErrorGuard g("Lib_Systeme:VersionApplication");
    return g.run([] { return VersionDepuisDate(DateApplication()); }, std::string());
}

TMemoryStatus GlobalMemoryStatusEx()
{
    const auto m = platform::system::ReadMemInfo();
    TMemoryStatus s;
    s.TotalPhys = m.totalPhys;
    s.AvailPhys = m.availPhys;
    // Without a known total the load stays 0 rather than dividing by zero. With 16 GB of which 4
    // are available it is 75.
    if (m.totalPhys > 0)
        s.MemoryLoad = static_cast<uint32_t>(std::lround(100.0 * static_cast<double>(m.totalPhys - m.availPhys) /
                                                         static_cast<double>(m.totalPhys)));
    // The commit limit (memory and swap) stands for the page file.
    s.TotalPageFile = m.commitLimit;
    // Linux can commit more than the limit; the unsigned difference would then wrap to a huge
    // number, so 0 is given.
    s.AvailPageFile = m.commitLimit > m.committed ? m.commitLimit - m.committed : 0;
    // The user address space of a 64-bit process.
    s.TotalVirtual = platform::system::Is64BitSystem() ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
    const uint64_t used = platform::system::VirtualBytes();
    // Same guard against wrapping.
    s.AvailVirtual = s.TotalVirtual > used ? s.TotalVirtual - used : 0;
    return s;
}
