#include "foundation/InstanceRule.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/SystemInfo.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

struct Instance {
    // The site's lock: this computer's lock file of the site and its
    // folder, or the settings folder alone (Prendre says when).
    int fichier = -1;
    int poste = -1;
    int reglages = -1;
    // The lock file could not be opened for writing: the site's lock is a flock.
    bool lectureSeule = false;
    // The rule kept this copy out.
    bool refusee = false;
    // Requests to quit arrive as a signal; its handler hands each on here.
    int demandes[2] = {-1, -1};
    QPointer<QSocketNotifier> ecoute;
    std::function<void(foundation::StopOrigin)> arret;
};

Instance &instance()
{
    static Instance i;
    return i;
}

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }

// A line for the day log that a terminal sees too.
void TraceEtSortie(const std::string &texte)
{
    Trace(texte);
    std::fprintf(stderr, "%s\n", platform::text::toUtf8(texte).c_str());
}

// This computer, whatever its name becomes: the system's machine identity,
// else its host name.
std::string IdentiteDuPoste()
{
    for (const char *fichier : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(fichier));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = f.readLine(64).trimmed();
        const bool hexa = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (hexa)
            return id.toStdString();
    }
    std::string n = platform::system::HostName();
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return n.empty() || n == "." || n == ".." ? "_" : n;
}

std::string DossierProgramme()
{
    return TrimBlanks(DossierApplication).empty() ? DossierDuProgramme() : DossierApplication;
}

// The site's settings folder, native.
std::string DossierReglages(const std::string &dossierProgramme)
{
    return platform::paths::ToNativePath(CheckRep(dossierProgramme) + "Settings\\VN3_Tools_Tandrel");
}

// The site, as a name: its settings folder's device and inode, so that
// every path, mount and link to it is one site; the folder's path when it
// is missing.
std::string CleDuSite(const std::string &dossierProgramme)
{
    const std::string reglages = DossierReglages(dossierProgramme);
    struct stat st {};
    if (::stat(reglages.c_str(), &st) == 0)
        return QStringLiteral("%1-%2")
            .arg(static_cast<qulonglong>(st.st_dev), 0, 16)
            .arg(static_cast<qulonglong>(st.st_ino), 0, 16)
            .toStdString();
    const QFileInfo programme(QString::fromStdString(platform::paths::ToNativePath(CheckRep(dossierProgramme))));
    const QString dossier = QDir::cleanPath(programme.absoluteFilePath()) + QStringLiteral("/Settings/VN3_Tools_Tandrel");
    return QCryptographicHash::hash(dossier.toUtf8(), QCryptographicHash::Sha256).toHex().left(32).toStdString();
}

// A program file, as it was started: one replaced on disk since still counts.
QString Programme(pid_t pid)
{
    QString cible = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (cible.endsWith(QLatin1String(" (deleted)")))
        cible.chop(10);
    return cible;
}

// Whether process PID runs this program, from whichever program folder of the site.
bool MemeProgramme(pid_t pid)
{
    const QString moi = QFileInfo(Programme(::getpid())).fileName();
    return pid > 0 && !moi.isEmpty() && QFileInfo(Programme(pid)).fileName() == moi;
}

std::string NomUtilisateur(uid_t uid)
{
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd *trouve = nullptr;
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve)
        return trouve->pw_name;
    return std::to_string(uid);
}

// What a newer copy's request to quit carries (a queued signal's value).
constexpr int MarqueNouvelleCopie = 0x56334e43;

void QuitDemande(foundation::StopOrigin origine)
{
    if (instance().arret)
        instance().arret(origine);
    else
        QCoreApplication::quit();
}

// Who asked: the sender of the signal, as the system tells it, and its
// program file read at once, since a `kill` has often ended by the time the
// event loop looks.
struct Demandeur {
    pid_t pid;
    uid_t uid;
    int code;
    int valeur; // what a queued signal carries
    char programme[512]; // "" when it could not be read; within one pipe write
};

// /proc/PID/exe, written without the heap (a signal handler's).
void LireProgramme(pid_t pid, char (&programme)[512])
{
    char lien[32] = "/proc/";
    char chiffres[16];
    int n = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); n == 0 || v > 0; v /= 10)
        chiffres[n++] = static_cast<char>('0' + v % 10);
    size_t i = 6;
    while (n > 0)
        lien[i++] = chiffres[--n];
    std::memcpy(lien + i, "/exe", 5);
    const ssize_t lu = ::readlink(lien, programme, sizeof programme - 1);
    programme[lu > 0 ? lu : 0] = '\0';
}

// The pipe's end the handler writes to, set before the handler is.
int ecritureDemandes = -1;

void SurDemande(int, siginfo_t *info, void *)
{
    const int erreur = errno;
    Demandeur d{info->si_pid, info->si_uid, info->si_code, info->si_code == SI_QUEUE ? info->si_value.sival_int : 0, {}};
    if (info->si_code <= 0)
        LireProgramme(info->si_pid, d.programme);
    if (::write(ecritureDemandes, &d, sizeof d) < 0) {
        // A full pipe already holds requests enough.
    }
    errno = erreur;
}

// Hears requests to quit from here on: before the lock is held, so that
// whoever finds a holder may ask it. Only this user's processes are heard
// (root's signals included, as before; another user cannot send one).
void EcouterLesDemandes()
{
    Instance &in = instance();
    if (in.ecoute)
        return;
    if (in.demandes[0] < 0 && ::pipe2(in.demandes, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ecritureDemandes = in.demandes[1];
    struct sigaction sa {};
    sa.sa_sigaction = SurDemande;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SignalDemandeArret, &sa, nullptr);
    in.ecoute = new QSocketNotifier(in.demandes[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(in.ecoute.data(), &QSocketNotifier::activated, in.ecoute.data(), [] {
        Demandeur d{};
        while (::read(instance().demandes[0], &d, sizeof d) == static_cast<ssize_t>(sizeof d)) {
            // From a process (not the kernel), of this user, to a holder of the site.
            if (d.code > 0 || d.uid != ::geteuid() || !InstanceTenue())
                continue;
            QString programme = QFile::decodeName(d.programme);
            if (programme.endsWith(QLatin1String(" (deleted)")))
                programme.chop(10);
            if (programme.isEmpty())
                programme = Programme(d.pid);
            // A newer copy says so: one that runs with a capability hides its program file.
            const bool copie = (d.code == SI_QUEUE && d.valeur == MarqueNouvelleCopie) || MemeProgramme(d.pid);
            if (!copie)
                foundation::SetQuitRequestSender(
                    "pid " + std::to_string(d.pid) +
                    (programme.isEmpty() ? std::string(", which ended before its program could be read")
                                         : ": " + platform::text::fromQString(programme)));
            const foundation::StopOrigin origine =
                copie ? foundation::StopOrigin::InstanceRule : foundation::StopOrigin::QuitRequest;
            // Through the event loop, as a posted quit would arrive.
            QTimer::singleShot(0, QCoreApplication::instance(), [origine] { QuitDemande(origine); });
        }
    });
}

enum class Prise { Tenue, Occupee, Impossible, Interdite };

// A file's identity, whatever path reaches it.
struct Objet {
    dev_t dev = 0;
    ino_t ino = 0;
    bool connu = false;
};

Objet ObjetDe(const std::string &chemin)
{
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

void Fermer(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

const char *const NomVerrou = "VN3_Tools_Tandrel.lock";

std::string FichierVerrou() { return DossierInstance() + "/" + NomVerrou; }

bool SurDisqueEnLectureSeule(int fd)
{
    struct statvfs sv {};
    return ::fstatvfs(fd, &sv) == 0 && (sv.f_flag & ST_RDONLY) != 0;
}

// Whether a refusal means that this user may not write the site, rather than
// a fault of the site.
bool Refus(int erreur) { return erreur == EACCES || erreur == EPERM; }

// A process that holds the site's lock, as this user can see it.
struct Detenteur {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    bool vu = false;    // what it is could be told
    bool copie = false; // a copy of the program
    std::string programme; // its program file, else its name
    bool verifie = true;   // seen to hold its lock now, which alone lets it be asked to quit
};

// The effective user of process PID (-1 once it is gone).
uid_t UtilisateurDe(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &ligne : f.readAll().split('\n'))
            if (ligne.startsWith("Uid:")) {
                const QList<QByteArray> ids = ligne.mid(4).simplified().split(' ');
                bool ok = false;
                const uint uid = ids.size() > 1 ? ids[1].toUInt(&ok) : 0;
                return ok ? static_cast<uid_t>(uid) : static_cast<uid_t>(-1);
            }
    return static_cast<uid_t>(-1);
}

// Process PID, as /proc tells it to this user. A process of this user whose
// program file is hidden (one that runs with a capability, such as the
// right to bind the site's ports, is not dumpable) counts as a copy: it
// holds a lock of the site that only its writers take.
Detenteur Decrire(pid_t pid)
{
    Detenteur d;
    d.pid = pid;
    d.uid = UtilisateurDe(pid);
    d.programme = platform::text::fromQString(Programme(pid));
    d.vu = !d.programme.empty() || d.uid == ::geteuid();
    d.copie = d.programme.empty() ? d.vu : MemeProgramme(pid);
    if (d.programme.empty()) {
        QFile nom(QStringLiteral("/proc/%1/comm").arg(pid));
        if (nom.open(QIODevice::ReadOnly))
            d.programme = platform::text::fromQString(QString::fromUtf8(nom.readAll().trimmed()));
    }
    return d;
}

// A lock on a file as /proc/locks gives it, readable whatever process holds it.
struct Verrou {
    pid_t pid = 0;        // its holder as this user's processes are numbered; 0 when out of sight
    bool fcntl = false;   // a process's lock (fcntl), else a lock of a descriptor (flock)
    bool ecriture = false;
    qulonglong debut = 0; // fcntl: its first byte
};

// A line of /proc/locks, or of a process's fdinfo after "lock:", when it is a lock on OBJET.
std::optional<Verrou> VerrouSur(const QByteArray &ligne, const Objet &objet)
{
    // "N: TYPE ADVISORY WRITE PID MAJ:MIN:INODE START END"; a waiter has "->" after N.
    const QList<QByteArray> champs = ligne.simplified().split(' ');
    if (champs.size() < 8 || (champs[1] != "POSIX" && champs[1] != "FLOCK"))
        return std::nullopt;
    unsigned majeur = 0, mineur = 0;
    unsigned long long inode = 0;
    if (std::sscanf(champs[5].constData(), "%x:%x:%llu", &majeur, &mineur, &inode) != 3 ||
        major(objet.dev) != majeur || minor(objet.dev) != mineur || objet.ino != inode)
        return std::nullopt;
    Verrou v;
    v.pid = static_cast<pid_t>(champs[4].toLong());
    v.fcntl = champs[1] == "POSIX";
    v.ecriture = champs[3] == "WRITE";
    v.debut = champs[6].toULongLong();
    return v;
}

std::vector<Verrou> VerrousSur(const Objet &objet)
{
    std::vector<Verrou> verrous;
    QFile f(QStringLiteral("/proc/locks"));
    if (!objet.connu || !f.open(QIODevice::ReadOnly))
        return verrous;
    for (const QByteArray &ligne : f.readAll().split('\n'))
        if (const std::optional<Verrou> v = VerrouSur(ligne, objet))
            verrous.push_back(*v);
    return verrous;
}

// Whether process PID itself holds a lock (flock) on OBJET, as its
// descriptors show: /proc/locks names a flock's taker, whose pid may have
// gone to another process since. Empty when its descriptors cannot be read.
std::optional<bool> TientLeFlock(pid_t pid, const Objet &objet)
{
    const QString dossier = QStringLiteral("/proc/%1/fdinfo").arg(pid);
    DIR *d = ::opendir(QFile::encodeName(dossier).constData());
    if (!d)
        return std::nullopt;
    bool tient = false;
    while (const dirent *e = ::readdir(d)) {
        QFile f(dossier + QLatin1Char('/') + QFile::decodeName(e->d_name));
        if (e->d_name[0] == '.' || !f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &ligne : f.readAll().split('\n'))
            if (ligne.startsWith("lock:"))
                if (const std::optional<Verrou> v = VerrouSur(ligne.mid(5), objet); v && !v->fcntl)
                    tient = true;
    }
    ::closedir(d);
    return tient;
}

// The site's lock proper: a write lock (fcntl) on the first byte of the lock
// file. Only a process that opened the file for writing may take one, so no
// reader of the site can hold it, whatever descriptors it kept; unlike a
// flock, /proc/locks names its holder to every user, and a child never
// inherits it.
constexpr off_t OctetDuSite = 0;

// The site's byte, for a lock or a look of TYPE.
struct flock Octet(short type)
{
    struct flock v {};
    v.l_type = type;
    v.l_whence = SEEK_SET;
    v.l_start = OctetDuSite;
    v.l_len = 1;
    return v;
}

bool PoserVerrou(int fd, short type)
{
    struct flock v = Octet(type);
    return ::fcntl(fd, F_SETLK, &v) == 0;
}

// The kind of the lock that keeps a lock of TYPE off the site's byte of the
// lock file FD: F_UNLCK for none, -1 when it cannot be told. No copy ever
// takes a read lock: one there is a reader's.
short Conflit(int fd, short type)
{
    struct flock v = Octet(type);
    return ::fcntl(fd, F_GETLK, &v) == 0 ? v.l_type : short{-1};
}

// Whether the lock file's name in folder P still names the file FD.
bool SousSonNom(int p, int fd)
{
    struct stat nom {}, fichier {};
    return ::fstatat(p, NomVerrou, &nom, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &fichier) == 0 &&
           nom.st_dev == fichier.st_dev && nom.st_ino == fichier.st_ino;
}

// Where a start that swaps the lock file puts its new file first: one start
// swaps at a time, the one that put its own file there.
const char *const NomEchange = "VN3_Tools_Tandrel.lock.echange";

// Whether the file named NOM in folder P is held by a write lock; true when it cannot be told.
bool TenuSousLeNom(int p, const char *nom)
{
    const int fd = ::openat(p, nom, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const bool tenu = fd < 0 || Conflit(fd, F_RDLCK) != F_UNLCK;
    if (fd >= 0)
        ::close(fd);
    return tenu;
}

// A reader's read lock (fcntl) on the lock file, through a descriptor kept
// from a moment when the file was open to all, would keep the site out: a
// new file, locked first, takes the name in one exchange. The file taken
// off the name is looked at then: when a copy holds it, it takes its name
// back. The exchange's name, left by a start that ended midway, is removed
// when nobody holds what it names. Answers the new file, or -1.
int Remplacer(int p)
{
    const std::string nom = std::string(NomVerrou) + "." + std::to_string(::getpid());
    ::unlinkat(p, nom.c_str(), 0);
    const int neuf = ::openat(p, nom.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (neuf < 0)
        return -1;
    bool pris = PoserVerrou(neuf, F_WRLCK);
    if (pris && ::linkat(p, nom.c_str(), p, NomEchange, 0) != 0)
        pris = errno == EEXIST && !TenuSousLeNom(p, NomEchange) && ::unlinkat(p, NomEchange, 0) == 0 &&
               ::linkat(p, nom.c_str(), p, NomEchange, 0) == 0;
    ::unlinkat(p, nom.c_str(), 0);
    if (pris) {
        pris = ::renameat2(p, NomEchange, p, NomVerrou, RENAME_EXCHANGE) == 0;
        if (pris && TenuSousLeNom(p, NomEchange)) {
            ::renameat2(p, NomEchange, p, NomVerrou, RENAME_EXCHANGE);
            pris = false;
        }
        ::unlinkat(p, NomEchange, 0);
    }
    if (!pris)
        ::close(neuf);
    return pris ? neuf : -1;
}

// Who holds the site's lock proper on this computer's lock file LOCK.
std::vector<pid_t> Ecrivains(const Objet &verrou)
{
    std::vector<pid_t> pids;
    for (const Verrou &v : VerrousSur(verrou))
        if (v.fcntl && v.ecriture && v.debut == OctetDuSite && v.pid > 0 && v.pid != ::getpid())
            pids.push_back(v.pid);
    return pids;
}

// A taker (flock) of a file or folder, and whether it was seen to hold it now.
struct Preneur {
    pid_t pid = 0;
    bool verifie = false;
};

// This user's other copies of the program, as /proc lists its processes
// (by number, so that none is missed while others come and go).
std::vector<pid_t> CopiesDeCetUtilisateur()
{
    std::vector<pid_t> pids;
    DIR *d = ::opendir("/proc");
    if (!d)
        return pids;
    while (const dirent *e = ::readdir(d)) {
        char *fin = nullptr;
        const long pid = std::strtol(e->d_name, &fin, 10);
        struct stat st {};
        if (pid > 0 && *fin == '\0' && pid != ::getpid() && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 &&
            st.st_uid == ::geteuid() && MemeProgramme(static_cast<pid_t>(pid)))
            pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(d);
    return pids;
}

// The takers (flock) of OBJET other than this process, but those whose
// descriptors show that they do not hold it. /proc/locks comes a page at a
// time and keeps its place by counting lines: a line after others that
// went meanwhile is skipped, as on a busy machine. So COPIES, this user's
// copies, are also looked for by their own descriptors, which no other
// process changes.
std::vector<Preneur> Preneurs(const Objet &objet, const std::vector<pid_t> &copies)
{
    std::vector<Preneur> preneurs;
    for (const Verrou &v : VerrousSur(objet))
        if (!v.fcntl && v.pid > 0 && v.pid != ::getpid())
            if (const std::optional<bool> tient = TientLeFlock(v.pid, objet); tient.value_or(true))
                preneurs.push_back({v.pid, tient.has_value()});
    for (const pid_t pid : copies)
        if (std::none_of(preneurs.begin(), preneurs.end(), [pid](const Preneur &p) { return p.pid == pid; }) &&
            TientLeFlock(pid, objet).value_or(false))
            preneurs.push_back({pid, true});
    return preneurs;
}

// Copies of an earlier version, which locked (flock) the lock file and the
// folders alone, and those on a site read-only for all: the takers of those
// locks that are copies of this user. Another process of any user may
// lock what it can open (a reader, a descriptor kept from a moment when
// the site was open to all): none keeps the site out. On a site where
// nothing can be opened for writing (TOUS), any taker does.
std::vector<Detenteur> Anciennes(const std::vector<std::string> &chemins, bool tous)
{
    std::vector<Detenteur> d;
    const std::vector<pid_t> copies = CopiesDeCetUtilisateur();
    for (const std::string &chemin : chemins)
        for (const Preneur &p : Preneurs(ObjetDe(chemin), copies))
            if (std::none_of(d.begin(), d.end(), [&p](const Detenteur &x) { return x.pid == p.pid; }))
                if (Detenteur x = Decrire(p.pid); tous || (x.uid == ::geteuid() && x.copie)) {
                    x.verifie = p.verifie;
                    d.push_back(x);
                }
    return d;
}

// Takes the site's lock on this computer: the write lock (fcntl) on its
// lock file in this computer's folder of the site, a private file of this
// user opened for writing. A lock (flock) on that file and that folder,
// where no other process holds one, shows this copy to copies of earlier
// versions, which look for nothing else. On a disk mounted read-only the lock file is opened for
// reading (still its owner's alone) and locked (flock), and a read-only
// site where this computer's folder was never made has only its settings
// folder to lock, which whoever may enter it can lock too. CAUSE says why
// it cannot when another process does not hold it.
Prise Prendre(std::string &cause)
{
    Instance &in = instance();
    if (InstanceTenue())
        return Prise::Tenue;
    const std::string reglages = DossierReglages(DossierProgramme());
    const std::string poste = DossierInstance();
    const std::string fichier = FichierVerrou();
    // Made as before when missing (never by root in another user's site).
    const std::string pourquoi = CauseDossierInstance();
    int s = ::open(reglages.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s < 0) {
        const int erreur = errno;
        cause = reglages + ": " + platform::text::fromSystemError(erreur);
        return Refus(erreur) ? Prise::Interdite : Prise::Impossible;
    }
    int p = ::open(poste.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int f = -1;
    const auto echec = [&](Prise prise, const std::string &chemin, const std::string &texte) {
        cause = chemin + (texte.empty() ? "" : ": " + texte);
        Fermer(f);
        Fermer(p);
        Fermer(s);
        return prise;
    };
    const bool lectureSeule = SurDisqueEnLectureSeule(s);
    bool ecrit = false;
    if (p < 0) {
        const int erreur = errno;
        if (erreur != ENOENT || !lectureSeule) {
            // Missing: it could not be made, and the folder above says why.
            const char *dessus = ::faccessat(s, "Instance", F_OK, AT_EACCESS) == 0 ? "Instance" : ".";
            const bool interdit = Refus(erreur) || (erreur == ENOENT && ::faccessat(s, dessus, W_OK, AT_EACCESS) != 0 &&
                                                    Refus(errno));
            return echec(interdit ? Prise::Interdite : Prise::Impossible, poste,
                         pourquoi.empty() || erreur != ENOENT ? platform::text::fromSystemError(erreur) : pourquoi);
        }
    } else {
        struct stat st {};
        if (::fstat(p, &st) != 0)
            return echec(Prise::Impossible, poste, platform::text::fromSystemError(errno));
        if (st.st_uid != ::geteuid())
            return echec(Prise::Interdite, poste, "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        if ((st.st_mode & 077) != 0 && ::fchmod(p, 0700) != 0)
            return echec(Prise::Impossible, poste,
                         "others may enter it and its mode cannot be changed: " + platform::text::fromSystemError(errno));
        // Never through a link, never a device or a pipe.
        constexpr int ouverture = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        f = ::openat(p, NomVerrou, O_RDWR | O_CREAT | ouverture, 0600);
        ecrit = f >= 0;
        if (f < 0 && errno == EROFS)
            f = ::openat(p, NomVerrou, O_RDONLY | ouverture);
        if (f < 0 && !(errno == ENOENT && lectureSeule)) {
            const int erreur = errno;
            return echec(Refus(erreur) ? Prise::Interdite : Prise::Impossible, fichier,
                         platform::text::fromSystemError(erreur));
        }
        if (f >= 0) {
            if (::fstat(f, &st) != 0)
                return echec(Prise::Impossible, fichier, platform::text::fromSystemError(errno));
            if (!S_ISREG(st.st_mode))
                return echec(Prise::Impossible, fichier, "it is not a regular file");
            if (st.st_uid != ::geteuid())
                return echec(Prise::Interdite, fichier,
                             "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
            if ((st.st_mode & 077) != 0 && ::fchmod(f, 0600) != 0)
                return echec(Prise::Impossible, fichier,
                             "others may open it and its mode cannot be changed: " +
                                 platform::text::fromSystemError(errno));
        }
    }
    in.lectureSeule = !ecrit;
    if (ecrit) {
        bool pris = PoserVerrou(f, F_WRLCK);
        const int erreur = errno;
        if (!pris && (erreur == EAGAIN || erreur == EACCES) && Conflit(f, F_WRLCK) == F_RDLCK)
            if (const int neuf = Remplacer(p); neuf >= 0) {
                Fermer(f);
                f = neuf;
                pris = true;
            }
        if (!pris)
            return echec(erreur == EAGAIN || erreur == EACCES ? Prise::Occupee : Prise::Impossible, fichier,
                         platform::text::fromSystemError(erreur));
        // Locked after another start gave the name to a file of its own: that one holds the site.
        if (!SousSonNom(p, f))
            return echec(Prise::Occupee, fichier, {});
        // Held or not by another process, these only tell earlier versions.
        for (const int fd : {f, p})
            ::flock(fd, LOCK_EX | LOCK_NB);
    } else {
        // Without this computer's folder (a read-only site), the settings folder alone.
        for (const auto &[fd, chemin] : {std::pair{f, fichier}, std::pair{p, poste}, std::pair{p < 0 ? s : -1, reglages}}) {
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                continue;
            const int erreur = errno;
            return echec(erreur == EWOULDBLOCK ? Prise::Occupee : Prise::Impossible, chemin,
                         platform::text::fromSystemError(erreur));
        }
    }
    if (!Anciennes({fichier, poste, reglages}, false).empty())
        return echec(Prise::Occupee, reglages, {});
    if (p >= 0)
        Fermer(s);
    in.fichier = f;
    in.poste = p;
    in.reglages = s;
    return Prise::Tenue;
}

// Who holds the site's lock on this computer: the holder of its lock
// proper, and the copies that keep it by the locks of earlier versions.
std::vector<Detenteur> TrouverDetenteurs()
{
    std::vector<Detenteur> tous;
    for (const pid_t pid : Ecrivains(ObjetDe(FichierVerrou())))
        tous.push_back(Decrire(pid));
    for (const Detenteur &d :
         Anciennes({FichierVerrou(), DossierInstance(), DossierReglages(DossierProgramme())}, instance().lectureSeule))
        if (std::none_of(tous.begin(), tous.end(), [&](const Detenteur &t) { return t.pid == d.pid; }))
            tous.push_back(d);
    std::sort(tous.begin(), tous.end(), [](const Detenteur &a, const Detenteur &b) { return a.pid < b.pid; });
    return tous;
}

// Where the site's lock is, for a line that names it.
std::string CheminDuVerrou()
{
    for (const std::string &chemin : {FichierVerrou(), DossierInstance()})
        if (ObjetDe(chemin).connu)
            return chemin;
    return DossierReglages(DossierProgramme());
}

// Answers whether the request reached PID, still the site's copy of this user.
bool DemanderDeQuitter(pid_t pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    // Checked once the process is pinned: a pid taken since by another is never signalled.
    const std::vector<Detenteur> detenteurs = TrouverDetenteurs();
    const bool tient = std::any_of(detenteurs.begin(), detenteurs.end(), [pid](const Detenteur &d) {
        return d.pid == pid && d.copie && d.verifie && d.uid == ::geteuid();
    });
    // Signed as a newer copy: the holder may not see what this process runs.
    siginfo_t info {};
    info.si_signo = SignalDemandeArret;
    info.si_code = SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = ::getuid();
    info.si_value.sival_int = MarqueNouvelleCopie;
    const bool ok = tient && ::syscall(SYS_pidfd_send_signal, fd, SignalDemandeArret, &info, 0) == 0;
    ::close(fd);
    return ok;
}
// Why CHEMIN cannot be a private folder of this user ("" when it is one
// now); it is made when missing.
std::string DossierPrive(const std::string &chemin)
{
    const QByteArray c = QFile::encodeName(QString::fromStdString(chemin));
    if (::mkdir(c.constData(), 0700) != 0 && errno != EEXIST)
        return platform::text::fromSystemError(errno);
    struct stat st {};
    if (::lstat(c.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0 && ::chmod(c.constData(), 0700) != 0)
        return "others may enter it and its mode cannot be changed: " + platform::text::fromSystemError(errno);
    return {};
}

// A copy stopped while it waits for the older one: an orderly stop, said
// as the unload says it, and on the terminal.
void ArreteeEnAttendant(const std::string &ancienne)
{
    const std::optional<foundation::StopOrigin> origine = foundation::NotedStopOrigin();
    const std::string texte = "Application closed by " +
                              (origine ? foundation::StopOriginName(*origine) : std::string("a stop")) +
                              " before its start, while " + ancienne;
    TraceLogEncadre(-1, -1, -1, texte, "*");
    std::fprintf(stderr, "%s\n", platform::text::toUtf8(texte).c_str());
}

} // namespace

std::string DossierInstanceDuSite(const std::string &dossierProgramme)
{
    return platform::paths::ToNativePath(CheckRep(dossierProgramme) + "Settings\\VN3_Tools_Tandrel\\Instance");
}

std::string DossierInstance(const std::string &dossierProgramme)
{
    return DossierInstanceDuSite(dossierProgramme) + "/" + IdentiteDuPoste();
}

std::string DossierInstance() { return DossierInstance(DossierProgramme()); }

std::string DossierInstanceDeSecours(const std::string &dossierProgramme)
{
    return "/tmp/VN3_Tools_Tandrel-" + std::to_string(::geteuid()) + "/" + CleDuSite(dossierProgramme);
}

std::string DossierInstanceDeSecours() { return DossierInstanceDeSecours(DossierProgramme()); }

std::string CauseDossierInstance()
{
    const std::string site = DossierInstanceDuSite(DossierProgramme());
    const QByteArray reglages = QFile::encodeName(QString::fromStdString(site.substr(0, site.find_last_of('/'))));
    // The settings folder of a fresh program folder is made as before.
    QDir().mkpath(QFile::decodeName(reglages));
    // The site's folders stay their owner's: root makes none in another user's.
    struct stat st {};
    if (::stat(reglages.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (st.st_uid != ::geteuid() && ::geteuid() == 0)
        return "the settings folder belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // Shared by the site's computers, whoever runs there; each one's own folder is private.
    const QByteArray instance = QFile::encodeName(QString::fromStdString(site));
    // Its mode whatever the umask of whoever made it first.
    if (::mkdir(instance.constData(), 0755) == 0)
        ::chmod(instance.constData(), 0755);
    else if (errno != EEXIST)
        return platform::text::fromSystemError(errno);
    if (::lstat(instance.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (!S_ISDIR(st.st_mode))
        return "its Instance is not a folder";
    return DossierPrive(DossierInstance());
}

bool PreparerDossierInstance() { return CauseDossierInstance().empty(); }

std::string CauseDossierInstanceDeSecours()
{
    const std::string dossier = DossierInstanceDeSecours();
    // The folder at fault, as the operator types it to mend it.
    for (const std::string &d : {dossier.substr(0, dossier.find_last_of('/')), dossier})
        if (const std::string cause = DossierPrive(d); !cause.empty())
            return platform::text::fromUtf8(platform::text::ShellWord(d)) + " (" + cause + ")";
    return {};
}

bool PreparerDossierInstanceDeSecours() { return CauseDossierInstanceDeSecours().empty(); }

void SetDemandeArretInstance(std::function<void(foundation::StopOrigin)> arret)
{
    instance().arret = std::move(arret);
}

bool TesterPrevInstance(int32_t attente, int32_t attenteFin)
{
    ErrorGuard g("Lib_Public:TesterPrevInstance");
    Instance &in = instance();
    in.refusee = false;
    // A line that keeps this copy out.
    const auto refus = [&in](const std::string &texte) {
        in.refusee = true;
        TraceEtSortie(texte);
        return false;
    };
    return g.run([&] {
        g.at(1);
        if (QString::fromStdString(LigneDeCommande).contains(QLatin1String("/Batch="), Qt::CaseInsensitive))
            return true;
        g.at(2);
        EcouterLesDemandes();
        std::string cause;
        const auto libre = [&] { return Prendre(cause) == Prise::Tenue; };
        const Prise prise = Prendre(cause);
        if (prise == Prise::Tenue)
            return true;
        // Only a user who may write the site may hold it: anyone else would keep its owner out.
        if (prise == Prise::Interdite) {
            struct stat st {};
            const std::string reglages = DossierReglages(DossierProgramme());
            const std::string proprietaire =
                ::stat(reglages.c_str(), &st) == 0
                    ? NomUtilisateur(st.st_uid) + " (uid " + std::to_string(st.st_uid) + ")"
                    : std::string("(unknown: ") + platform::text::fromSystemError(errno) + ")";
            return refus("Err: Instance: user " + NomUtilisateur(::geteuid()) + " (uid " + std::to_string(::geteuid()) +
                         ") may not write the site (" + cause +
                         "), so this copy may not hold its lock: it stops; start the program as the site's owner, " +
                         proprietaire);
        }
        // Without the lock, nothing would keep a second copy out.
        if (prise == Prise::Impossible)
            return refus("Err: Instance: this copy cannot hold the site's lock on this computer (" + cause +
                         "): it stops rather than run beside another copy");
        g.at(3);
        if (attente >= 1) {
            WaitOnDuration(attente);
            if (libre())
                return true;
        }
        const std::vector<Detenteur> detenteurs = TrouverDetenteurs();
        // A copy of the program among them is the older copy; the others come with it.
        const auto copie = std::find_if(detenteurs.begin(), detenteurs.end(), [](const Detenteur &d) { return d.copie; });
        const pid_t pid = copie != detenteurs.end() ? copie->pid : detenteurs.empty() ? 0 : detenteurs.front().pid;
        const std::string ancienne = "the older copy (pid " + std::to_string(pid) + ")";
        // A copy stopped meanwhile leaves the older one running.
        if (foundation::StopNoted()) {
            ArreteeEnAttendant(ancienne + " runs: it goes on");
            return false;
        }
        g.at(4);
        // Gone meanwhile, or out of this copy's sight.
        if (detenteurs.empty()) {
            if (libre())
                return true;
            return refus("Err: Instance: the site's lock on this computer is held by a process that this copy "
                         "cannot see: this copy stops; `fuser -v " +
                         platform::text::fromUtf8(platform::text::ShellWord(CheminDuVerrou())) +
                         "` run as root outside any container names it");
        }
        // Only a copy of the program is called one, and asked; every live holder is named.
        if (copie == detenteurs.end()) {
            std::string qui, pids;
            for (const Detenteur &d : detenteurs) {
                qui += (qui.empty() ? "process " : ", and by process ") + std::to_string(d.pid) + " (" + d.programme +
                       ") of user " + NomUtilisateur(d.uid) + " (uid " + std::to_string(d.uid) + "), " +
                       (d.vu ? "which is not a copy of the program"
                             : "which this user cannot check for a copy of the program");
                pids += (pids.empty() ? "" : ",") + std::to_string(d.pid);
            }
            return refus("Err: Instance: the site's lock on this computer is held by " + qui +
                         ": this copy stops; `ps -fp " + pids + "` shows " + (detenteurs.size() > 1 ? "them" : "it"));
        }
        g.at(5);
        // Another user's copy hears no request of this one, and its files must stay its user's.
        if (copie->uid != ::geteuid()) {
            const std::string qui = NomUtilisateur(copie->uid);
            return refus("Err: Instance: the site runs on this computer in the copy (pid " + std::to_string(pid) +
                         ") of user " + qui + " (uid " + std::to_string(copie->uid) +
                         "), which this copy cannot ask to quit: this copy stops; to run the site as this user, "
                         "stop that copy first (as " + qui + ", with the stop command of the handbook)");
        }
        g.at(6);
        // One that cannot be asked (stuck, or ended meanwhile) is waited for all the same, never joined.
        const bool demandee = DemanderDeQuitter(pid);
        Trace("Instance: " + ancienne + (demandee ? " was asked to quit" : " cannot be asked to quit") +
              ": waiting up to " + std::to_string(attenteFin) + " ms for its end");
        g.at(7);
        // The lock gives no event when it is let go: it is looked at again.
        const foundation::WaitEnd fin = foundation::WaitWithEvents(attenteFin, libre, 100);
        if (fin == foundation::WaitEnd::Done) {
            Trace("Instance: " + ancienne + " has ended");
            return true;
        }
        g.at(8);
        if (fin == foundation::WaitEnd::Stopped) {
            ArreteeEnAttendant(ancienne + (demandee ? " was asked to quit and is ending" : " runs: it goes on"));
            return false;
        }
        return refus("Err: Instance: " + ancienne + " still runs on the same data files after " +
                     std::to_string(attenteFin) + " ms: this copy stops");
    }, true);
}

bool TientLeSite(int64_t pid, const std::string &dossierProgramme)
{
    const Objet verrou = ObjetDe(DossierInstance(dossierProgramme) + "/" + NomVerrou);
    const std::vector<pid_t> ecrivains = Ecrivains(verrou);
    const std::vector<Preneur> preneurs = Preneurs(verrou, {static_cast<pid_t>(pid)});
    return std::find(ecrivains.begin(), ecrivains.end(), pid) != ecrivains.end() ||
           (std::any_of(preneurs.begin(), preneurs.end(), [pid](const Preneur &p) { return p.pid == pid && p.verifie; }) &&
            UtilisateurDe(static_cast<pid_t>(pid)) == ::geteuid());
}

bool InstanceTenue()
{
    const Instance &in = instance();
    return in.fichier >= 0 || in.poste >= 0 || in.reglages >= 0;
}

bool InstanceRefusee() { return instance().refusee; }

void LibererInstance()
{
    Instance &in = instance();
    Fermer(in.fichier);
    Fermer(in.poste);
    Fermer(in.reglages);
}
