// Modules Frm_Main (whole set), Lib_Data_BTRieve (one file over the
// stations), Lib_Data_BTRieve_3_Ouverture and Lib_Data_BTRieve_4_Fermeture
// (one file, one station).
#include "sitedata/OuvertureFichiersBTR.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <unordered_set>

// Opens and closes the set of Btrieve data files for a range of stations and keeps, per station
// and file, a position block and an open flag. PervasiveOuvertureFichiers takes the whole set (-1)
// or one file, closes first what is already open, then hands each file to FichierPervasiveOuvrir,
// which walks the stations and calls OuvertureFichierBTrieve for each pair. Pairs the record
// manager refuses are remembered for RouvrirFichiersEnEchecBTR. This flag rises only after a
// whole-set open and falls on a whole-set close or once a single-file close has ended the session.
bool PbBFichiersOuverts = false;

namespace {

// Each successful open appends its path and "::", so opening A then B gives "A::B::". A file
// shared by several stations is appended once per station opened.
std::string CacheCheminsExistants;
// The same paths in lower case, looked up without walking the text.
std::unordered_set<std::string> CheminsExistants;
// Raised only after InitGeneralData has returned: if that call raises, the next open loads the
// catalogue again.
bool CatalogueCharge = false;
// The pairs whose open the record manager refused, tried again later.
std::array<std::array<bool, NbFichiersBTR>, NbStationsBTR> EchecOuverture{};
// The data files of the last whole-set open, and those of them not open.
std::set<std::string> FichiersDuJeu, FichiersFermes;

// The unsigned char parameter matters: std::tolower is undefined for negative values, which
// accented Cp1252 bytes would be as plain char.
std::string Minuscules(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// While the whole set opens: the data folder's files (lower-case name, size),
// read once instead of looking for each of some 850 names.
std::optional<std::unordered_map<std::string, int64_t>> DossierLu;

// Fills DossierLu for one whole-set open. When the folder doesn't exist DossierLu stays unset, and
// Present then asks File_Exist for each path.
void LireDossier()
{
    const QDir dossier(QString::fromStdString(platform::paths::ToNativePath(CheckRep(Data_Folder))));
    if (!dossier.exists())
        return;
    // An existing but empty folder must still leave a map, so that Present answers "absent" from
    // it instead of going back to the disk.
    DossierLu.emplace();
    for (const QFileInfo &f : dossier.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        DossierLu->emplace(platform::text::fromQString(f.fileName().toLower()), f.size());
}

// The file is there with a size above 0.
bool Present(const std::string &chemin)
{
    if (!DossierLu)
        return File_Exist(chemin, "Lib_Data_BTRieve:FichierPervasiveOuvrir", true);
    // Only the name after the last separator is looked up: "D:\Data\Abc.btr" becomes "abc.btr".
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is
    // used.
    const auto f = DossierLu->find(Minuscules(chemin.substr(chemin.find_last_of("\\/") + 1)));
    return f != DossierLu->end() && f->second > 0;
}

// Stations count from 1 and file numbers from 0. Callers run this before they subtract 1 and index
// the tables, as station 0 would otherwise turn into a huge size_t.
void VerifierPaire(int32_t station, int16_t noFic)
{
    if (station < 1 || station > NbStationsBTR || noFic < 0 || noFic >= NbFichiersBTR)
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
}

// The stop ended the record manager's session: no pair is open any more,
// and none is to be tried again.
void SessionTerminee()
{
    for (size_t s = 0; s < NbStationsBTR; ++s)
        for (size_t f = 0; f < NbFichiersBTR; ++f) {
            // Cleared for each pair, open or not, so that RouvrirFichiersEnEchecBTR finds nothing
            // to retry in a session that has ended.
            EchecOuverture[s][f] = false;
            if (PbBBtrOuvert[s][f]) {
                PbBBtrOuvert[s][f] = false;
                BlocPositionBTR[s][f] = BlocPositionVide();
            }
        }
}

// Counts the stations that have this file open. A number out of range gives 0 instead of an error,
// so a before/after comparison on it sees no change.
int PairesOuvertes(int16_t noFic)
{
    if (noFic < 0 || noFic >= NbFichiersBTR)
        return 0;
    int n = 0;
    for (const auto &station : PbBBtrOuvert)
        n += station[static_cast<size_t>(noFic)] ? 1 : 0;
    return n;
}

} // namespace

// Returns the live string, not a snapshot: later opens lengthen what the caller sees.
const std::string &CacheCheminsExistantsBTR() { return CacheCheminsExistants; }

// Opens one file for one station and stores its position block. It doesn't set PbBBtrOuvert; the
// caller does so from the result. The path comes by value because it is rewritten for the error
// lines.
bool OuvertureFichierBTrieve(int16_t noFic, std::string chemin, int32_t lng, int32_t station, int16_t mode)
{
    const char *const contexte = "Lib_Data_BTRieve_3_Ouverture:OuvertureFichierBTrieve";
    ErrorGuard guard(contexte);
    return guard.run(
        [&] {
            VerifierPaire(station, noFic);
            BlocPosition bloc = BlocPositionVide();
            // Starts at 12, Btrieve's "file not found", so a missing file takes the same error
            // path as a refused open without the record manager being called.
            int16_t statut = 12;
            if (!File_Exist(chemin, contexte, false)) {
                TraceLog(-1, -1, -1, "File_Exist: File not found: " + chemin);
            } else {
                // The call gets copies of the length and path, since Btrieve can write back into
                // its length and key buffers; lng is still needed intact below.
                int32_t l = lng;
                std::string cle = chemin;
                statut = AppelBTR(btrop::Ouvrir, bloc, BufferBTR(noFic), l, cle, mode);
            }
            PbIBtrS = statut;
            if (statut != 0) {
                // Built before ClearChaine changes the path, so for status 12 the line shows both
                // the raw path and, in brackets, the cleaned one.
                const std::string entree = "File:" + N2S(noFic, 2, 0, "0") + (statut == 12 ? " |" + chemin : "") +
                                           " Station:" + std::to_string(station) + " OP:00 K:00 [";
                chemin = ClearChaine(chemin);
                TraceAppelBTR(entree + chemin + "]");
                ErreurBTrieve(noFic, chemin, contexte);
                TraceLog(-1, -1, -1, "Err: " + std::to_string(statut) + ": Unable to open: " + chemin);
                return false;
            }
            // The block is stored only on success; a failed open leaves the pair's previous block
            // untouched.
            BlocPositionBTR[static_cast<size_t>(station - 1)][static_cast<size_t>(noFic)] = bloc;
            PbIBtrLongueur[static_cast<size_t>(noFic)] = static_cast<int16_t>(lng);
            return true;
        },
        false);
}

// Sends a stop rather than a close for one file, hence the empty position block: the operation
// acts on the whole session. Only this pair's block is emptied here; PervasiveFermetureFichiers
// brings the other pairs into line after a single-file close.
bool FermetureFichierBTrieve(int16_t noFic, const std::string &chemin, int32_t lng, int32_t station)
{
    const char *const contexte = "Lib_Data_BTRieve_4_Fermeture:FermetureFichierBTrieve";
    ErrorGuard guard(contexte);
    return guard.run(
        [&] {
            VerifierPaire(station, noFic);
            BlocPosition aucun = BlocPositionVide();
            std::string cle;
            int32_t l = lng;
            PbIBtrS = AppelBTR(btrop::Arreter, aucun, BufferBTR(noFic), l, cle, 0);
            if (PbIBtrS != 0) {
                ErreurBTrieve(noFic, chemin, contexte);
                return false;
            }
            BlocPositionBTR[static_cast<size_t>(station - 1)][static_cast<size_t>(noFic)] = BlocPositionVide();
            return true;
        },
        false);
}

// Opens one file for stations premiere to derniere, both included. The structure must be loaded
// first, because the record length passed to each open is read from PbTBtrSpecFichier.
void FichierPervasiveOuvrir(int16_t premiere, int16_t derniere, int16_t noFic, int16_t mode)
{
    ErrorGuard guard("Lib_Data_BTRieve:FichierPervasiveOuvrir");
    guard.step(1, [&] { InitStructureFichierBTR(noFic, true); });
    const int32_t lng = PbTBtrSpecFichier.LngEnregistrement;
    // The counter is wider than the int16_t bounds, so the loop still ends when derniere is the
    // largest int16_t.
    for (int32_t s = premiere; s <= derniere; ++s) {
        guard.step(2, [&] {
            VerifierPaire(s, noFic);
            const size_t iStation = static_cast<size_t>(s - 1);
            const size_t iFic = static_cast<size_t>(noFic);
            const std::string chemin = CheckRep(Data_Folder) + NomFichierBTR(noFic, static_cast<int16_t>(s - 1));
            // Mind the index order: paths are held by file then station, the flags by station then
            // file. The path is stored before the presence test, and later closes and retries read
            // it from here.
            PbSBtrChemin[iFic][iStation] = chemin;
            PbBBtrOuvert[iStation][iFic] = false;
            EchecOuverture[iStation][iFic] = false;
            // An unused slot of the set (8) names no data file: not counted.
            const bool compte = PbTBtrFichiers[iFic].NbCles > 0;
            if (compte)
                FichiersDuJeu.insert(chemin);
            // A path opened once before skips the presence lookup; OuvertureFichierBTrieve still
            // checks that the file exists.
            const bool present = CheminsExistants.count(Minuscules(chemin)) != 0 || Present(chemin);
            if (!present) {
                // The line below says it: the calls on the pair are not reported.
                PbBBtrSignale[iStation][iFic] = true;
                // Once for a file the stations share.
                if (compte && FichiersFermes.insert(chemin).second) {
                    std::string raison = RaisonFichierIlisible(chemin);
                    if (raison.empty())
                        raison = TailleDuFichier(chemin) == 0 ? "empty" : "not found";
                    TraceLog(-1, -1, -1, "Err: Pervasive Files: Not opened: " + chemin + ": " + raison);
                }
                return;
            }
            if (OuvertureFichierBTrieve(noFic, chemin, lng, s, mode)) {
                PbBBtrOuvert[iStation][iFic] = true;
                PbBBtrSignale[iStation][iFic] = false;
                CacheCheminsExistants += chemin + "::";
                CheminsExistants.insert(Minuscules(chemin));
            } else {
                // Reported by the open; calls on the pair are not reported again.
                EchecOuverture[iStation][iFic] = true;
                PbBBtrSignale[iStation][iFic] = true;
                if (compte)
                    FichiersFermes.insert(chemin);
            }
        });
    }
}

void FichierPervasiveFermer(int16_t premiere, int16_t derniere, int16_t noFic)
{
    ErrorGuard guard("Lib_Data_BTRieve:FichierPervasiveFermer");
    for (int32_t s = premiere; s <= derniere; ++s) {
        guard.step(1, [&] {
            VerifierPaire(s, noFic);
            const size_t iStation = static_cast<size_t>(s - 1);
            const size_t iFic = static_cast<size_t>(noFic);
            // Pairs not open are skipped, so no stop is sent for them. A failed close keeps the
            // flag up, and a later close tries the pair again.
            if (!PbBBtrOuvert[iStation][iFic])
                return;
            const std::string &chemin = PbSBtrChemin[iFic][iStation];
            if (FermetureFichierBTrieve(noFic, chemin, PbTBtrSpecFichier.LngEnregistrement, s))
                PbBBtrOuvert[iStation][iFic] = false;
            else
                TraceLog(-1, -1, -1, "Unable to close: " + chemin);
        });
    }
}

void PervasiveFermetureFichiers(int16_t noStationInf, int16_t noStationSup, int16_t noFic)
{
    ErrorGuard guard("Frm_Main:PervasiveFermetureFichiers",
                     ApplicationFermeture() ? ErrorGuard::Mode::Silent : ErrorGuard::Mode::Report);
    if (noFic == -1) {
        // Files are closed in the reverse of their opening order.
        for (auto n = FichiersOuvertsBTR.rbegin(); n != FichiersOuvertsBTR.rend(); ++n)
            guard.step(1, [&] { FichierPervasiveFermer(noStationInf, noStationSup, *n); });
        guard.step(2, [&] {
            TraceLog(-1, -1, -1, "Pervasive Files: Closed");
            PbBFichiersOuverts = false;
        });
        return;
    }
    guard.step(3, [&] {
        // Counted before and after to learn whether a stop went through: with 5 stations open and
        // one closed, 4 < 5 and the whole session is marked ended. If nothing was open or the stop
        // failed, the counts match and the other flags stay.
        const int avant = PairesOuvertes(noFic);
        FichierPervasiveFermer(noStationInf, noStationSup, noFic);
        TraceLog(-1, -1, -1, "Pervasive File: " + std::to_string(noFic) + ": Closed");
        // A stop ends the whole session: no flag may go on saying open.
        if (PairesOuvertes(noFic) < avant) {
            SessionTerminee();
            PbBFichiersOuverts = false;
        }
    });
}

void PervasiveOuvertureFichiers(int16_t noStationInf, int16_t noStationSup, int16_t noFic)
{
    if (ApplicationFermeture())
        return;
    ErrorGuard guard("Frm_Main:PervasiveOuvertureFichiers");
    guard.step(1, [&] {
        if (CatalogueCharge)
            return;
        AfficherEtapeInit("Tandrel: Open DataBase: InitGeneralData");
        InitGeneralData();
        CatalogueCharge = true;
    });
    // With the set already open, asking for a single file closes that file first; the stop ends
    // the session, so the other pairs are marked closed too and only the requested file is opened
    // again.
    guard.step(2, [&] {
        if (!PbBFichiersOuverts)
            return;
        AfficherEtapeInit("Tandrel: Open DataBase: PervasiveFermetureFichiers");
        PervasiveFermetureFichiers(noStationInf, noStationSup, noFic);
    });
    if (noFic == -1) {
        // Both sets restart only here. Later single-file opens add to them, and a missing file
        // already listed in FichiersFermes isn't logged a second time.
        FichiersDuJeu.clear();
        FichiersFermes.clear();
        LireDossier();
        for (const int16_t n : FichiersOuvertsBTR)
            guard.step(3, [&] {
                AfficherEtapeInit("Tandrel: Open DataBase: GLIMx" + N2S(n, 2, 0, "0"));
                FichierPervasiveOuvrir(noStationInf, noStationSup, n, 0);
            });
        // The listing is dropped as soon as the set is done, so that later single-file opens look
        // at the disk as it is then.
        DossierLu.reset();
        guard.step(4, [&] {
            // A per-base file counts once, opened when every station has it open.
            TraceLog(-1, -1, -1,
                     "Pervasive Files: Opened: " + std::to_string(FichiersDuJeu.size() - FichiersFermes.size()) +
                         " of " + std::to_string(FichiersDuJeu.size()));
            // Raised even when some files failed to open; RouvrirFichiersEnEchecBTR relies on it
            // to retry them.
            PbBFichiersOuverts = true;
        });
        return;
    }
    guard.step(5, [&] {
        FichierPervasiveOuvrir(noStationInf, noStationSup, noFic, 0);
        TraceLog(-1, -1, -1, "Pervasive File: " + std::to_string(noFic) + ": Opened");
    });
}

// Retries the refused pairs and returns how many opened now. It does nothing unless the whole set
// counts as open. Files that FichierPervasiveOuvrir found absent or empty were not marked as
// refused and are not tried here.
int RouvrirFichiersEnEchecBTR()
{
    if (!PbBFichiersOuverts || ApplicationFermeture())
        return 0;
    ErrorGuard guard("Lib_Data_BTRieve:RouvrirFichiersEnEchec");
    int ouverts = 0;
    for (size_t iStation = 0; iStation < NbStationsBTR; ++iStation)
        for (size_t iFic = 0; iFic < NbFichiersBTR; ++iFic) {
            if (!EchecOuverture[iStation][iFic])
                continue;
            guard.step(1, [&] {
                const int16_t noFic = static_cast<int16_t>(iFic);
                const std::string &chemin = PbSBtrChemin[iFic][iStation];
                // Tried quietly: the failure was reported when it happened.
                BlocPosition bloc = BlocPositionVide();
                int32_t lng = LngEnregistrementBTR(noFic);
                std::string cle = chemin;
                // Calls the record manager directly, since OuvertureFichierBTrieve would log the
                // failure again. On refusal the pair stays marked for the next attempt.
                if (AppelBTR(btrop::Ouvrir, bloc, BufferBTR(noFic), lng, cle, 0) != 0)
                    return;
                BlocPositionBTR[iStation][iFic] = bloc;
                // The length is asked for again because the open call was given lng and may have
                // changed it.
                PbIBtrLongueur[iFic] = static_cast<int16_t>(LngEnregistrementBTR(noFic));
                PbBBtrOuvert[iStation][iFic] = true;
                PbBBtrSignale[iStation][iFic] = false;
                EchecOuverture[iStation][iFic] = false;
                CacheCheminsExistants += chemin + "::";
                CheminsExistants.insert(Minuscules(chemin));
                TraceLog(-1, -1, -1, "Pervasive File: Opened after a failure: " + chemin + " Station:" +
                                         std::to_string(iStation + 1));
                ++ouverts;
            });
        }
    return ouverts;
}
