/*
 * Turns the Btrieve status left in PbIBtrS into a readable report for the technical log.
 * ErreurBTrieve takes no status argument: it reads that global, the operation code and the call
 * trace, so it has to run before another Btrieve call replaces them. ErreurBTrieveLibelle supplies
 * the status text; the recent calls and the advice to restore may follow, and the whole goes out
 * under a framed heading.
 */
#include "sitedata/Lib_Data_BTRieve_2.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

std::string NomProgramme()
{
    const QString chemin = QCoreApplication::applicationFilePath();
    if (chemin.isEmpty())
        return "VN3_Tools_Tandrel";
    // Only the last suffix is dropped: "a.b.exe" gives "a.b".
    return QFileInfo(chemin).completeBaseName().toStdString();
}

// Status 4 is an ordinary answer to a read, so it counts here only when PbIBtrOp still holds a
// delete.
bool ConseilRestauration(int16_t statut)
{
    return statut == 2 || statut == 14 || statut == 15 || statut == 19 || statut == 30 ||
           (statut == 4 && PbIBtrOp == btrop::Supprimer);
}

} // namespace

std::string ErreurBTrieveLibelle(int16_t statut, const std::string &texte)
{
    ErrorGuard guard("Lib_Data_BTRieve_2:ErreurBTrieveLibelle");
    return guard.run(
        [&] {
            const std::string n = std::to_string(statut);
            std::string t;
            switch (statut) {
            case 1: t = "Err: 1: The operation parameter is invalid"; break;
            case 2:
                t = "Err: 2: The application encountered an I/O error";
                // Abime speaks of the last status 2 only, so this text has to be built before
                // another call is made.
                if (btrseam::Abime())
                    t += " (the data file is damaged: cut short or overwritten in part, not a failing disk)";
                break;
            case 3: t = "Err: 3: The file is not open"; break;
            case 4: t = "Err: 4: The application cannot find the key value"; break;
            case 5: t = "Err: 5: The record has a key field containing a duplicate key value"; break;
            case 6: t = "Err: 6: The key number parameter is invalid"; break;
            case 7: t = "Err: 7: The key number has changed"; break;
            case 8: t = "Err: 8: The current positioning is invalid"; break;
            case 11: t = "Err: 11: The specified filename is invalid (" + texte + ")"; break;
            case 12: t = "Err: 12: The MicroKernel cannot find the specified file (" + texte + ")"; break;
            case 18: t = "Err: 18: The disk is full"; break;
            case 19: t = "Err: 19: The application encountered an unrecoverable error"; break;
            case 20: t = "Err: 20: The record manager is inactive for this file (not opened)"; break;
            case 30: t = "Err: 30: The file specified is not a MicroKernel file"; break;
            case 46: t = "Err: 46: Access to the requested file is denied (File locked ?)"; break;
            case 161: t = "Err: 161: The maximum number of user count licenses has been reached"; break;
            case 2007: t = "Err: 2007: A pointer parameter is invalid"; break;
            default:
                t = "Err: " + n;
                if (statut >= 3103 && statut <= 3132)
                    t += ": Network error";
            }
            return t + " |Last BTrieve call: " + TraceAppelsBTR[0] + "\n";
        },
        std::string());
}

void ErreurBTrieve(int16_t noFic, const std::string &texte, const std::string &, bool sansListe, bool)
{
    ErrorGuard guard("Lib_Data_BTRieve_2:ErreurBTrieve");
    guard.run([&] {
        const int16_t statut = PbIBtrS;
        // Silent on success, and on a lasting condition the wrapper reports itself, which would
        // otherwise fill the log.
        if (statut == 0 || StatutDejaDitBTR())
            return;
        // One clock reading serves date and time, so the two cannot fall on either side of
        // midnight.
        const QDateTime maintenant = foundation::Clock::current().now();
        const std::string horodate =
            Date2StringEx(maintenant, PbSFormatDate) + " " + Date2StringEx(maintenant, PbSFormatHeure);
        std::string rapport;
        if (noFic >= 0)
            rapport = "Fichier:   (" + NomProgramme() + ")  (" + horodate + ")\n";
        else
            rapport = horodate + "\n";
        rapport += ErreurBTrieveLibelle(statut, texte) + "\n";
        if (!sansListe && statut != 161) {
            // Done after the status text was built, so the prefix put on entry 0 here shows in the
            // listing without being added to the "Last BTrieve call" part.
            MarquerTraceAppelBTR(statut);
            // Blank entries are skipped but the slot number is kept: after two calls only "0>" and
            // "1>" are listed.
            for (size_t i = 0; i < TraceAppelsBTR.size(); ++i)
                if (TraceAppelsBTR[i].find_first_not_of(' ') != std::string::npos)
                    rapport += " " + std::to_string(i) + ">" + TraceAppelsBTR[i] + "\n";
        }
        if (!sansListe && ConseilRestauration(statut))
            rapport += "\nFa\xEEtes une restauration de ce fichier\n";
        TraceLogEncadre(-1, -1, -1, "===== Err: Pervasive =====", "=");
        TraceLog(-1, -1, -1, rapport);
        TraceLogForce(state::FrmSetup.ListeLog, "Lib_Data_BTRieve_2:ErreurBTrieve");
        // This range starts lower than the one of the "Network error" suffix: 3110 gets both, 3050
        // only this framed line.
        if (statut >= 3000 && statut <= 3132)
            TraceLogEncadre(-1, -1, -1, "Err: Network Pervasive errors: " + std::to_string(statut), "=");
    });
}
