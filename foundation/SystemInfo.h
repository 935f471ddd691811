#pragma once
// Module Lib_Systeme: facts about the computer and the running program.
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>

extern int32_t CodeOS;  // 10 for a current system, 0 until known
extern bool OS64Bits;   // set once a 64-bit system is seen

// The first IPv4 address of this computer that is not a loopback one, or "".
std::string GetHostName();
std::string ComputerName();
// The Windows folder, as a program path without trailing backslash.
std::string GetWinDir();
std::string GetOSDisplayString();
// Megabytes of the process working set (resident memory).
int32_t GetMemoryUsage();

// Registry roots the callers pass.
namespace hkey {
constexpr uint32_t CurrentUser = 0x80000001u;
constexpr uint32_t LocalMachine = 0x80000002u;
} // namespace hkey
// Reads a value of the registry stand-in (the program's own INI file); 0 on
// success, 1010 for an empty sub-key.
int32_t Reg_GetValue(uint32_t racine, const std::string &sousCle, const std::string &nomValeur,
                     std::string &donnee);
// The same value as written in the file; nothing when the sub-key is
// empty, the root unknown, or the value absent.
std::optional<std::string> LireValeurRegistre(uint32_t racine, const std::string &sousCle,
                                              const std::string &nomValeur);
// The registry stand-in's file.
std::string FichierRegistre();

// The running program's folder as a program path: its native form with
// backslashes, ending with one (\opt\vn3\).
std::string DossierDuProgramme();

// The build moment and the "YYYY.MMDD.HHMM" version text.
QDateTime DateApplication();
std::string VersionApplication();
// The same from version numbers (major = year, minor = MMDD, revision = HHMM).
QDateTime DateDepuisVersion(int32_t major, int32_t minor, int32_t revision);
std::string VersionDepuisDate(const QDateTime &d);

// Memory status of the computer, in bytes.
struct TMemoryStatus {
    uint32_t MemoryLoad = 0; // percent
    uint64_t TotalPhys = 0, AvailPhys = 0;
    uint64_t TotalPageFile = 0, AvailPageFile = 0;
    uint64_t TotalVirtual = 0, AvailVirtual = 0;
};
TMemoryStatus GlobalMemoryStatusEx();
