#include "foundation/LogUpkeep.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/Pickers.h"
#include "foundation/SystemInfo.h"
#include "foundation/WindowServices.h"
#include "platform/paths/Paths.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

std::function<RadioEntete()> SourceRadioEntete = [] { return RadioEntete{}; };
std::string ProgrammeLectureLog = "xdg-open";

namespace {

const std::string kPrefixe = "==:==:==:====:=:=:=:";
constexpr int kJoursGardes = 45;

// The names of the log folder's files the program makes: the day file, its
// alternates (TraceLogForce) and the two set-aside names (TraceLogCheckFileSize,
// below: its drawn number runs from 9999 to 9999999).
const QRegularExpression NomDuProgramme(R"(^[0-9]{8}(\([0-9]+\)|_[0-9]{6}|[0-9]{2}_[0-9]{6}_[0-9]{4,7})?\.log$)",
                                        QRegularExpression::CaseInsensitiveOption);

std::string padTo43(const std::string &label)
{
    std::string s = label;
    if (s.size() < 43)
        s.resize(43, ' ');
    return s;
}

std::string go(uint64_t bytes)
{
    return FormatNombre2Decimales(static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0) + " Go";
}

std::string programFileName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = "VN3_Tools_Tandrel";
    return platform::text::fromQString(name);
}

// An existing file whose real place, links followed, lies under the folder.
bool DansLeDossier(const std::string &fichierNatif, const std::string &dossierNatif)
{
    const QFileInfo f(QString::fromStdString(fichierNatif));
    const QString dossier = QFileInfo(QString::fromStdString(dossierNatif)).canonicalFilePath();
    const QString reel = f.canonicalFilePath();
    return f.isFile() && !dossier.isEmpty() && !reel.isEmpty() && reel.startsWith(dossier + '/');
}

} // namespace

std::string DureeDepuisDemarrage(int64_t tickMs)
{
    // Rounded once, then split, so that 119.6 s reads "2 Min 0 Sec" and never "1 Min 0 Sec".
    const long long total = static_cast<long long>(std::nearbyint(static_cast<double>(tickMs) / 1000.0));
    long long minutes = total / 60;
    const long long seconds = total % 60;
    long long hours = 0, days = 0;
    if (minutes >= 60) {
        hours = minutes / 60;
        minutes %= 60;
    }
    if (hours >= 24) {
        days = hours / 24;
        hours %= 24;
    }
    std::string s;
    if (days > 0)
        s = std::to_string(days) + " D " + std::to_string(hours) + " H ";
    else if (hours > 0)
        s = std::to_string(hours) + " H ";
    return s + std::to_string(minutes) + " Min " + std::to_string(seconds) + " Sec";
}

std::vector<std::string> TraceLogEnteteJour()
{
    // A step of the flush: its failures are recorded, not reported, since a
    // report writes to the log.
    ErrorGuard g("Lib_Public:TraceLogForce", ErrorGuard::Mode::RecordOnly);
    std::vector<std::string> lines;
    const std::string rule = kPrefixe + std::string(43, '=');
    g.step(1, [&] { lines.push_back(rule); });
    g.step(2, [&] { lines.push_back(kPrefixe + "System started since " + DureeDepuisDemarrage(TickCountMilliSec())); });
    g.step(3, [&] { lines.push_back(kPrefixe + "App.Version: " + VersionApplication()); });
    g.step(4, [&] { lines.push_back(kPrefixe + "App.ExeName: " + DossierApplication + programFileName() + ".exe"); });
    g.step(5, [&] { lines.push_back(kPrefixe + "App.ProductName: VN3_Tools_Tandrel"); });
    g.step(6, [&] { lines.push_back(kPrefixe + "Computer.Name: " + ComputerName()); });
    g.step(7, [&] {
        std::string theme;
        Reg_GetValue(hkey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "ThemeActive",
                     theme);
        const bool classic = theme.empty() || std::atol(theme.c_str()) == 0;
        lines.push_back(kPrefixe + "ActiveTheme: " + (classic ? "WinClassic" : "WinXP"));
    });
    g.step(8, [&] { lines.push_back(kPrefixe + "Operating System: " + GetOSDisplayString()); });
    g.step(9, [&] {
        const RadioEntete r = SourceRadioEntete ? SourceRadioEntete() : RadioEntete{};
        lines.push_back(kPrefixe + "IdRadio: " + std::to_string(r.id) + ": " + r.nom);
    });
    g.step(10, [&] {
        const TMemoryStatus m = GlobalMemoryStatusEx();
        lines.push_back(padTo43(kPrefixe + "Physical RAM:") + go(m.TotalPhys));
        lines.push_back(padTo43(kPrefixe + "Available RAM:") + go(m.AvailPhys));
        lines.push_back(padTo43(kPrefixe + "Loaded RAM:") + std::to_string(m.MemoryLoad) + "%");
        lines.push_back(padTo43(kPrefixe + "Page RAM:") + go(m.TotalPageFile));
        lines.push_back(padTo43(kPrefixe + "Available Page RAM:") + go(m.AvailPageFile));
        lines.push_back(padTo43(kPrefixe + "Virtual RAM:") + go(m.TotalVirtual));
        lines.push_back(padTo43(kPrefixe + "Available Virtual RAM:") + go(m.AvailVirtual));
    });
    g.step(11, [&] { lines.push_back(rule); });
    return lines;
}

void TraceLogCheckFileSize(const std::string &path, const std::string &caller)
{
    ErrorGuard g("Lib_Public:TraceLogCheckFileSize");
    g.run([&] {
        if (!File_Exist(path, "Lib_Public:TraceLogCheckFileSize", false))
            return;
        g.at(2);
        const int64_t size = File_Size(path, caller + ">Lib_Public:TraceLogCheckFileSize");
        if (size < TraceLogTailleMiseDeCote)
            return;
        g.at(3);
        EclateRepFicExt(path);
        const TEclateRepFicExt parts = PbTEclateRepFicExt;
        const QDateTime now = foundation::Clock::current().now();
        const std::string hms = now.toString("HHmmss").toStdString();
        std::string target = parts.Rep + parts.Fic + "_" + hms + ".log";
        g.at(4);
        // An existing file of that name is an earlier log: it is kept, and a
        // fresh name is drawn instead.
        for (int attempt = 0; attempt < 20 && File_Exist(target, "Lib_Public:TraceLogCheckFileSize", false);
             ++attempt) {
            const int n = 9999 + static_cast<int>(std::floor(9990001.0 * QRandomGenerator::global()->generateDouble()));
            target = parts.Rep + parts.Fic + now.toString("dd").toStdString() + "_" + hms + "_" + std::to_string(n) +
                     ".log";
        }
        g.at(5);
        if (!File_Exist(target, "Lib_Public:TraceLogCheckFileSize", false))
            File_Rename(path, target, 0, nullptr, "Lib_Public:TraceLogCheckFileSize", true);
    });
}

void TraceLogSupprimeAnciens()
{
    ErrorGuard g("Lib_Public:TraceLogForce", ErrorGuard::Mode::RecordOnly); // a step of the flush, as above
    g.run([&] {
        const std::string limite =
            foundation::Clock::current().now().date().addDays(-kJoursGardes).toString("yyyyMMdd").toStdString();
        const std::string folder = CheckRep(Log_Tech_Folder);
        if (folder.find_first_not_of(' ') == std::string::npos || folder == "\\")
            return;
        QDir dir(QString::fromStdString(platform::paths::ToNativePath(folder)));
        const QStringList files =
            dir.entryList({"*.log"}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Only the names the program makes ever go: an operator's file kept
        // beside them stays, whatever its name starts with.
        std::vector<QFileInfo> gardes;
        int64_t total = 0;
        for (const QString &f : files) {
            if (!NomDuProgramme.match(f).hasMatch())
                continue;
            if (f.left(8).toStdString() < limite) {
                File_Delete(folder + platform::text::fromQString(f), "Lib_Public:TraceLogForce", 0, nullptr);
                continue;
            }
            gardes.emplace_back(dir.filePath(f));
            total += gardes.back().size();
        }
        // A flood sets a day file aside every few minutes: beyond the kept
        // size the oldest go, never the newest (the day file being written).
        std::sort(gardes.begin(), gardes.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
        for (size_t i = 0; i + 1 < gardes.size() && total > TraceLogTailleDossierMax; ++i) {
            total -= gardes[i].size();
            File_Delete(folder + platform::text::fromQString(gardes[i].fileName()), "Lib_Public:TraceLogForce", 0,
                        nullptr);
        }
    });
}

namespace {

// status 0: the opener could not be started; else the status it ended with.
// The opener's own message (the last line of its error output) goes to the
// log; the box says how to read the file without it.
void LogNonOuvert(const std::string &fichier, const std::string &natif, int statut, const std::string &message)
{
    ErrorGuard g("Lib_Public:LogNonOuvert");
    g.run([&] {
        const std::string cause = statut == 0 ? ProgrammeLectureLog + " manque: paquet xdg-utils"
                                              : ProgrammeLectureLog + " a fini en erreur " + std::to_string(statut);
        TraceLog(-1, -1, -1, "Warning: LectureLog: " + ProgrammeLectureLog + " could not open " + fichier +
                                 (statut == 0 ? std::string() : ": exit status " + std::to_string(statut)) +
                                 (message.empty() ? std::string() : ": " + platform::text::fromUtf8(message)));
        if (ApplicationFermeture())
            return;
        AfficherMessageBox(platform::text::toQString("Aucun programme ne peut ouvrir le fichier " + fichier + " (" +
                                                     cause + ").\r\n\r\nPour le lire dans un terminal : less " +
                                                     platform::text::fromUtf8(platform::text::ShellWord(natif))),
                           platform::ui::mb::Exclamation, platform::text::toQString(state::Frm_Main.Caption),
                           OrigineBoite::Personne);
    });
}

} // namespace

void LectureLog(const std::string &folder, const std::string &prefix)
{
    ErrorGuard g("Lib_Public:LectureLog");
    g.run([&] {
        if (ApplicationFermeture())
            return;
        g.at(2);
        TraceLogForce(state::FrmSetup.ListeLog, "Lib_Public:LectureLog");
        g.at(3);
        PickerRequest req;
        req.initialFolder = folder;
        req.filter = "Logs|*.log";
        req.fileName = folder + prefix + foundation::Clock::current().now().toString("yyyyMMdd").toStdString() + ".Log";
        g.at(4);
        // The program's topmost windows step back while the dialog is up.
        AfficherMessageBoxOuInputBox(true);
        const auto chosen = ChoisirFichierAOuvrir(req);
        AfficherMessageBoxOuInputBox(false);
        if (!chosen || chosen->empty())
            return; // cancelled: no report
        g.at(5);
        const std::string fichier = platform::paths::ToNativePath(*chosen);
        if (!DansLeDossier(fichier, platform::paths::ToNativePath(CheckRep(folder)))) {
            TraceLog(-1, -1, -1, "Warning: LectureLog: not a file of the log folder: " + *chosen);
            return;
        }
        // Without a desktop opener (xdg-utils), or when it finds nothing that
        // opens the file (its status, later), the person is told, not left waiting.
        const std::string nom = *chosen;
        if (!platform::system::StartProgram(ProgrammeLectureLog, {fichier},
                                            [nom, fichier](int statut, const std::string &message) {
                                                LogNonOuvert(nom, fichier, statut, message);
                                            }))
            LogNonOuvert(nom, fichier, 0, {});
    });
}
