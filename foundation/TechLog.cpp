// The technical log: one line per trace, buffered until the options form is
// loaded, then written to the day file at once. Log files are UTF-8 with
// CRLF line ends. The day file stays open from flush to flush; it is opened
// again at the day's change, after a failed write, after it was set aside at
// its size and when it was removed meanwhile. Its size is the offset a write
// leaves (the end of the file, another writer's lines included): the write
// that takes it to its size sets it aside, with no look at the file per line.
// An alternate file is closed after its flush, so the next one tries the day
// file first again; while the day file is refused, the day's lines go to the
// one alternate chosen first, which the log names once.
// A line reads the local time once (through the kept offset, so no time-zone
// file is checked per line) and the tick once; whether the kept file was
// removed meanwhile is looked at once a second of the tick at most, not at
// every flush: the lines of that second may go to the removed file.
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LignesRepetees.h"
#include "foundation/LocalTime.h"
#include "foundation/LogUpkeep.h"
#include "foundation/TexteCasse.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using foundation::EstVide;

namespace {

// What the log keeps for the whole run.
struct EtatLog {
    bool traceEnCours = false;
    int64_t reference = 0;            // tick of the last line that showed a gap
    std::string dernierJourEntete;    // "dd/MM/yyyy" of the last day header written
    bool miseDeCote = false;          // the day file is being set aside
    QDateTime miseDeCoteRatee;        // when it last could not be
    std::string dernierJourPurge;
    int32_t compteurAlternatif = 0;   // counts up for the whole run
    int fd = -1;                      // the file the lines go to, kept open
    std::string cheminFichier;        // its name: another day or folder opens another
    bool lienVu = false;              // whether it was seen in its folder since the open
    int64_t tickLien = 0;             // tick of that look
    std::string alternatif;           // the alternate file the day's lines go to
    std::string jourRefuse;       // the day file it stands for
    std::string raisonRefus;          // why the last open was refused
};
EtatLog etat;
bool sansEntretien = false;

void FermerFichier()
{
    if (etat.fd >= 0)
        ::close(etat.fd);
    etat.fd = -1;
    etat.lienVu = false;
}

// The kept file may take the lines: it was the file at the day file's name
// at the last look, a second of TICK ago at most (not removed, nor renamed
// or set aside by another process since).
bool FichierGarde(const std::string &chemin, int64_t tick)
{
    if (etat.fd >= 0 && etat.cheminFichier != chemin)
        FermerFichier();
    if (etat.fd < 0 || (etat.lienVu && tick >= etat.tickLien && tick - etat.tickLien < 1000))
        return etat.fd >= 0;
    struct stat st{}, nom{};
    if (::fstat(etat.fd, &st) != 0 || ::lstat(platform::paths::ToNativePath(chemin).c_str(), &nom) != 0 || st.st_dev != nom.st_dev ||
        st.st_ino != nom.st_ino) {
        FermerFichier();
        return false;
    }
    etat.lienVu = true;
    etat.tickLien = tick;
    return true;
}

std::string Colonne(int16_t v) { return v < 0 ? std::string(" :") : std::to_string(v) + ":"; }

// Milliseconds from the reference to TICK, in four characters: blanks on
// the first line and at 20 ms or less (the reference then stays, so a run of
// quick lines is measured from the last line that showed a value), "xxxx"
// above 9999.
std::string Ecart(int64_t tick)
{
    if (etat.reference <= 0) {
        etat.reference = tick;
        return "    ";
    }
    const int64_t ecart = tick - etat.reference;
    if (ecart > 9999) {
        etat.reference = tick;
        return "xxxx";
    }
    if (ecart <= 20)
        return "    ";
    etat.reference = tick;
    std::string v = std::to_string(ecart);
    return std::string(4 - v.size(), ' ') + v;
}

std::string FichierDuJour(const QDateTime &now) { return Log_Tech_Folder + D2S(now) + ".Log"; }

// Whether the open FD may take the program's lines: a file of its own name
// in the log folder, not another file reached through a second name
// (root's lines would land in a file of root's that a user linked there).
bool FichierDuJournal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           (::geteuid() != 0 || st.st_uid == 0);
}

// Opens a log file of the program for appending; answers the error number
// the program tests for (0 when open). A link in place of the file is never
// followed, nor a pipe waited on: each is refused as a file held by another
// program.
int32_t OuvreEnAjout(const std::string &chemin, int &fd)
{
    const std::string natif = platform::paths::ToNativePath(chemin);
    fd = ::open(natif.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    bool autreFichier = false;
    if (fd >= 0 && !FichierDuJournal(fd)) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
        autreFichier = true;
    }
    if (fd >= 0)
        return 0;
    const int e = errno;
    etat.raisonRefus = autreFichier ? "not a file of its own: a second name of another file, or not a plain file"
                       : e == ELOOP ? "a symbolic link, never followed"
                                    : std::string(std::strerror(e));
    errno = e;
    switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // the name is taken by a folder: refused, like a locked file
    case ELOOP:  // or by a link
    case ENXIO:  // or by a pipe nobody reads
        return vberr::PermissionDenied;
    case ETXTBSY:
    case EBUSY:
        return vberr::FileAlreadyOpen;
    case ENOENT:
    case ENOTDIR:
        return vberr::PathNotFound;
    default:
        return 75; // path/file access error
    }
}

// Writes the lines, each followed by CR LF; closes the file when told to, or
// when the write failed.
void Ecrit(int fd, const std::vector<std::string> &lignes, bool fermer)
{
    std::string bloc;
    for (const std::string &l : lignes)
        bloc += platform::text::toUtf8(l) + "\r\n";
    size_t fait = 0;
    int erreur = 0;
    while (fait < bloc.size()) {
        const ssize_t n = ::write(fd, bloc.data() + fait, bloc.size() - fait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            erreur = errno;
            break;
        }
        fait += static_cast<size_t>(n);
    }
    if (fermer)
        ::close(fd);
    else if (erreur != 0 || fait < bloc.size())
        FermerFichier();
    if (erreur == ENOSPC)
        RaiseError(61, "Disk full");
    if (erreur != 0 || fait < bloc.size())
        RaiseError(57, "Device I/O error");
}

void Vider(state::ListBoxState &list, const std::string &caller, const QDateTime &now, int64_t tick);

// Sets the kept day file FICHIER aside once a write took it to its size. A
// setting aside that failed is tried again two hours later; a flush nested
// in it does not try.
void MettreDeCoteSiGrand(const std::string &fichier, const std::string &caller, const QDateTime &now)
{
    if (sansEntretien || etat.miseDeCote || etat.fd < 0 || etat.cheminFichier != fichier)
        return;
    if (::lseek(etat.fd, 0, SEEK_CUR) < TraceLogTailleMiseDeCote)
        return;
    if (etat.miseDeCoteRatee.isValid() && std::llabs(etat.miseDeCoteRatee.secsTo(now)) <= 7200)
        return;
    etat.miseDeCote = true;
    struct Fin {
        ~Fin()
        {
            etat.miseDeCote = false;
            // A nested flush may have opened the file again before its rename.
            FermerFichier();
        }
    } fin;
    FermerFichier();
    TraceLogCheckFileSize(fichier, caller);
    struct stat st {};
    const bool ratee = ::stat(platform::paths::ToNativePath(fichier).c_str(), &st) == 0 &&
                       st.st_size >= TraceLogTailleMiseDeCote;
    etat.miseDeCoteRatee = ratee ? now : QDateTime();
    // The folder's size is looked at with each file set aside, not once a day.
    if (!ratee)
        TraceLogSupprimeAnciens();
}

[[noreturn]] void ErreurOuverture(int32_t numero)
{
    switch (numero) {
    case vberr::FileAlreadyOpen: RaiseError(numero, "File already open");
    case vberr::PermissionDenied: RaiseError(numero, "Permission denied");
    case vberr::PathNotFound: RaiseError(numero, "Path not found");
    default: RaiseError(numero, "Path/File access error");
    }
}

void OuvreOuErreur(const std::string &chemin, int &fd)
{
    if (const int32_t numero = OuvreEnAjout(chemin, fd))
        ErreurOuverture(numero);
}

} // namespace

void TraceLogSansEntretien() { sansEntretien = true; }

void TraceLogResetRunState()
{
    FermerFichier();
    etat = EtatLog{};
    TraceLogRepeteesOublier();
}

namespace {
void Tracer(int16_t col1, int16_t col2, int16_t col3, const std::string &text, bool incident);
} // namespace

void TraceLog(int16_t col1, int16_t col2, int16_t col3, const std::string &text)
{
    Tracer(col1, col2, col3, text, foundation::ChercheSansCasse(text, "Err:") != std::string::npos);
}

void TraceLogIncident(int16_t col1, int16_t col2, int16_t col3, const std::string &text)
{
    Tracer(col1, col2, col3, text, true);
}

namespace {

void Tracer(int16_t col1, int16_t col2, int16_t col3, const std::string &text, bool incident)
{
    if (etat.traceEnCours)
        return; // a trace inside a trace is lost
    etat.traceEnCours = true;
    struct Fin {
        ~Fin() { etat.traceEnCours = false; }
    } fin;
    // A failure here is recorded, not reported: a report writes to the log.
    ErrorGuard g("Lib_Public:TraceLog", ErrorGuard::Mode::RecordOnly);
    if (EstVide(text))
        return;
    std::string ligne;
    QDateTime maintenant;
    int64_t tick = 0;
    g.step(30, [&] {
        maintenant = foundation::LocalNow();
        tick = TickCountMilliSec();
        ligne = TimingMilliSec(maintenant) + " :" + Colonne(col1) + Colonne(col2) + Colonne(col3) + Ecart(tick) + ":" +
                text;
    });

    if (ApplicationFermeture()) {
        // While closing, straight to the day file; no other name is tried.
        g.step(40, [&] {
            if (EstVide(Log_Tech_Folder))
                return;
            int fd = -1;
            OuvreOuErreur(FichierDuJour(maintenant), fd);
            Ecrit(fd, {ligne}, true);
        });
        return;
    }

    // The options form's view of the waiting lines refreshes once per line
    // at most, and not for a line written at once.
    std::optional<state::ListBoxState::Retenue> vue;
    if (FrmSetupChargee)
        vue.emplace(state::FrmSetup.ListeLog);
    if (FrmSetupChargee) {
        g.step(50, [&] {
            state::ListBoxState &temp = state::Frm_MainBis.ListeLogTemp;
            if (temp.ListCount() > 0) {
                for (const std::string &l : temp.items())
                    state::FrmSetup.ListeLog.AddItem(l);
                temp.Clear();
            }
            state::FrmSetup.ListeLog.AddItem(ligne);
        });
    } else {
        g.step(60, [&] { state::Frm_MainBis.ListeLogTemp.AddItem(ligne); });
    }

    g.step(70, [&] {
        if (!incident)
            return;
        state::ListBoxState &incidents = state::Frm_Main.ListeIncidents;
        if (static_cast<size_t>(incidents.ListCount()) >= TraceLogIncidentsGardesMax)
            incidents.RemoveFirst(static_cast<size_t>(incidents.ListCount()) - TraceLogIncidentsGardesMax +
                                  TraceLogIncidentsGardesMax / 10);
        incidents.AddItem(
            Date2StringEx(maintenant, "yyyy-MM-dd") + " " + ligne);
        state::Frm_Main.SetIncidentTabMark(true);
    });

    g.step(80, [&] {
        if (FrmSetupChargee && !EstVide(Log_Tech_Folder))
            Vider(state::FrmSetup.ListeLog, "Lib_Public:TraceLog", maintenant, tick);
    });
}

} // namespace

void TraceLogEncadre(int16_t col1, int16_t col2, int16_t col3, const std::string &text,
                     const std::string &frame)
{
    ErrorGuard g("Lib_Public:TraceLogEncadre");
    const auto rangee = [&] {
        if (frame.empty())
            RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
        TraceLog(col1, col2, col3, std::string(text.size(), frame[0]));
    };
    g.step(10, rangee);
    g.step(20, [&] { TraceLog(col1, col2, col3, text); });
    g.step(30, rangee);
}

void TraceLogForce(state::ListBoxState &list, const std::string &caller)
{
    Vider(list, caller, foundation::LocalNow(), TickCountMilliSec());
}

namespace {

// The flush at NOW (local time) and TICK.
void Vider(state::ListBoxState &list, const std::string &caller, const QDateTime &now, int64_t tick)
{
    if (ApplicationFermeture())
        return;
    ErrorGuard g("Lib_Public:TraceLogForce", ErrorGuard::Mode::RecordOnly);
    std::string jour;
    std::string fichier;
    bool rien = false;
    g.step(20, [&] {
        jour = Date2StringEx(now, PbSFormatDate);
        rien = list.ListCount() == 0 && (etat.dernierJourEntete == jour || sansEntretien);
    });
    // Without a log folder the day file would land wherever the process
    // happens to run: the lines wait for the folder instead.
    if (rien || EstVide(Log_Tech_Folder))
        return;
    g.step(30, [&] { fichier = FichierDuJour(now); });

    const std::string jourEnteteAvant = etat.dernierJourEntete;
    std::vector<std::string> entete;
    if (etat.dernierJourEntete != jour && !sansEntretien)
        g.step(50, [&] {
            etat.dernierJourEntete = jour;
            entete = TraceLogEnteteJour();
        });

    int fd = -1;
    bool garder = false;
    std::string avertissement;
    g.step(60, [&] {
        if (FichierGarde(fichier, tick)) {
            fd = etat.fd;
            garder = true;
            return;
        }
        int32_t numero = OuvreEnAjout(fichier, fd);
        // Only the plain day file is kept: the next flush tries it first again.
        garder = numero == 0;
        const auto refuse = [&] { return numero == vberr::FileAlreadyOpen || numero == vberr::PermissionDenied; };
        const std::string raison = etat.raisonRefus;
        // Held or refused: the alternate file of the day, while it takes the lines.
        if (refuse() && etat.jourRefuse == fichier && !etat.alternatif.empty())
            numero = OuvreEnAjout(etat.alternatif, fd);
        // Otherwise the next free alternate name, a bounded number of times.
        for (int essai = 0; essai < TraceLogEssaisNomsAlternatifsMax && refuse(); ++essai) {
            ++etat.compteurAlternatif;
            const std::string alternatif =
                Log_Tech_Folder + D2S(now) + "(" + std::to_string(etat.compteurAlternatif) + ").Log";
            numero = OuvreEnAjout(alternatif, fd);
            if (numero == 0) {
                etat.alternatif = alternatif;
                etat.jourRefuse = fichier;
                avertissement = TimingMilliSec(now) + " :" + Colonne(-1) + Colonne(-1) + Colonne(-1) +
                                "    :Warning: Lib_Public:TraceLog: the day file " +
                                platform::paths::NativeShellWord(fichier) + " cannot be written (" + raison +
                                "): the day's lines go to " + platform::paths::NativeShellWord(alternatif);
            }
        }
        if (numero != 0)
            ErreurOuverture(numero);
        if (garder) {
            etat.fd = fd;
            etat.cheminFichier = fichier;
        }
    });

    if (fd < 0) {
        // The lines wait for the next flush, the oldest giving way beyond the
        // bound; the header is written with them then.
        etat.dernierJourEntete = jourEnteteAvant;
        g.step(70, [&] {
            if (static_cast<size_t>(list.ListCount()) > TraceLogLignesGardeesMax)
                list.RemoveFirst(static_cast<size_t>(list.ListCount()) - TraceLogLignesGardeesMax);
        });
    } else {
        g.step(70, [&] {
            std::vector<std::string> lignes = std::move(entete);
            if (!avertissement.empty())
                lignes.push_back(avertissement);
            lignes.insert(lignes.end(), list.items().begin(), list.items().end());
            Ecrit(fd, lignes, !garder);
        });
        g.step(75, [&] { list.Clear(); });
        g.step(76, [&] { MettreDeCoteSiGrand(fichier, ChainContext(caller, "Lib_Public:TraceLogForce"), now); });
    }

    g.step(80, [&] {
        if (etat.dernierJourPurge == jour || sansEntretien)
            return;
        etat.dernierJourPurge = jour;
        TraceLogSupprimeAnciens();
    });
}

} // namespace
