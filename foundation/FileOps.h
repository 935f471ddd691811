#pragma once
// Module Lib_Systeme: file operations. None lets an error out; each answers a
// plain result and writes what went wrong to the technical log. Paths are
// program paths (see platform/paths). Sizes are 64-bit.
#include <cstdint>
#include <string>

class QWidget;

// Shell operation flags the callers pass.
namespace fof {
constexpr int32_t Silent = 4;
constexpr int32_t NoConfirmation = 16;
constexpr int32_t FilesOnly = 128;
constexpr int32_t NoConfirmMkdir = 512;
constexpr int32_t NoErrorUi = 1024;
constexpr int32_t NoCopySecurityAttribs = 4096;
} // namespace fof

// Result codes of the shell file operation that the traces name.
namespace shres {
constexpr int32_t FileNotFound = 2;
constexpr int32_t AccessDenied = 5;
constexpr int32_t OutOfMemory = 14;
constexpr int32_t InUse = 32;
constexpr int32_t FolderNotFound = 53;
constexpr int32_t TooManyNames = 68;
constexpr int32_t DiskFull = 112;
constexpr int32_t SameFile = 113;
constexpr int32_t AlreadyExists = 183;
constexpr int32_t SourceMissing = 1026;
constexpr int32_t Cancelled = 1223;
} // namespace shres

// File attribute bits (the Windows ones; only read-only has a meaning here).
namespace fattr {
constexpr int32_t ReadOnly = 1;
constexpr int32_t Hidden = 2;
constexpr int32_t System = 4;
constexpr int32_t Archive = 32;
} // namespace fattr

bool File_Exist(const std::string &path, const std::string &appelant, bool nonVide);
// The file's size in bytes, -1 when it cannot be opened.
int64_t TailleDuFichier(const std::string &path);
// Why the file cannot be opened for reading, for a log line: "" when it can,
// else "not found", "a folder stands in its place" or "cannot be read: " and
// the system's reason.
std::string RaisonFichierIlisible(const std::string &path);
int64_t File_Size(const std::string &path, const std::string &appelant);
void File_RemoveFlag(const std::string &path, int32_t masque);
bool File_Copy(const std::string &source, const std::string &cible, int32_t flags, QWidget *owner);
bool File_Delete(const std::string &path, const std::string &appelant, int32_t flags, QWidget *owner);
bool File_Rename(const std::string &source, const std::string &cible, int32_t flags, QWidget *owner,
                 const std::string &appelant, bool nonVide);
// Free bytes of the drive whose root is given ("C:\"), 0 when unknown.
double EspaceLibreDisque(const std::string &racine);
// A byte count as "1,024.00 Ko" (separators of the user's locale).
std::string LibSize(double octets);
// "###,###,##0.00" in the user's locale, as Windows-1252.
std::string FormatNombre2Decimales(double valeur);

// The code of the last shell operation of this thread (for tests and traces).
int32_t DerniereOperationCode();
// The flags the last shell operation was given.
int32_t DerniereOperationFlags();
