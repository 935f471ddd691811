#pragma once
// What the engine form calls of the parts built around it. Each part fills
// its entries once at start-up (as the contexts fill the context table);
// an entry left empty does nothing, so the scheduler runs with whatever is
// built.
//
//   worker timer ticks    the workers (header expansion, detail dispatch,
//                         target apply, acknowledgement handling): called on
//                         every tick of their 100 ms timer while it is
//                         enabled. Each worker keeps its own guard (quitting,
//                         scheduler or a worker in process: return and fire
//                         again) and disables its timer when it runs a pass.
//   daily jobs            the purges and the duration totals.
//   TesterLaConnexion     the network: one link test, waiting for its answer.
//   RouvrirFichiersEnEchec the data files: the pairs whose open failed tried
//                         again, at the link tests' rhythm.
//   ViderListeMorceaux    the dispatch table: the songs sent today forgotten.
//   EnvoiUDPEnCours       the data sender: a send (nested ones counted) is
//                         under way; the scheduler's tick then returns.
//   AlertesDeconnexionDues the link state: the send peers whose pending
//                         disconnection alert is due at `now`, their pending
//                         marks lowered; the scheduler mails each.
//   MontrerOccupation     the main window: busy label shown and the
//                         "Exporter"/"Importer" buttons disabled while busy.
//   LegendeOccupation     the main window: the caption a starting worker
//                         gives the busy label, which it shows.
//   DechargerFrmMain      the main window's unload (the nightly restart).
//   LancerProgramme       starts a program by its path with an argument
//                         list, never through a shell, with no terminal;
//                         false when it could not start (empty: the
//                         system's; the start-up fills it).
//   EnvoiMail             a notification mail (empty: the foundation's;
//                         the start-up fills it).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

struct CrochetsMoteur {
    std::function<void()> Timer_01_Source_TraiterGLIMx65;
    std::function<void()> Timer_02_PosteSource_TraiterGLIMx66;
    std::function<void()> Timer_03_Cible_DataArrival;
    std::function<void()> Timer_04_Source_SupprimerTraitement;

    std::function<void()> SuppressionHistoriqueGLIM065;
    std::function<void()> SuppressionHistoriqueGLIM067;
    std::function<void()> PurgeGrid;
    std::function<void()> MAJDureesMoyennes;

    std::function<void(int16_t NoTandrel, const std::string &SubAppelant)> TesterLaConnexion;
    std::function<void()> RouvrirFichiersEnEchec;
    std::function<void()> ViderListeMorceaux;
    std::function<bool()> EnvoiUDPEnCours;
    std::function<std::vector<int16_t>(const QDateTime &now)> AlertesDeconnexionDues;

    std::function<void(bool occupe)> MontrerOccupation;
    std::function<void(const std::string &legende)> LegendeOccupation;
    std::function<void()> DechargerFrmMain;
    std::function<bool(const QString &programme, const QStringList &arguments, const QString &dossier)>
        LancerProgramme;
    std::function<void(bool ModeTest, const std::string &EmailsTo, const std::string &ChaineMessage,
                       const std::string &Titre, bool EnvoiMailTechniqueVN)>
        EnvoiMail;
};

// The one table; its entries are empty until their parts fill them.
CrochetsMoteur &Crochets();
// Empties every entry (tests), the program start included.
void ViderCrochets();
// The entries left empty ("Crochets.<entry>"): the program fills them all.
std::vector<std::string> CrochetsVides();

} // namespace engine
