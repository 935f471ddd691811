/*
 * Runs copies of the program under test as child processes, each in a site folder of its own, and
 * lets the tests feed and observe them from outside. Creer builds the folder and its settings and
 * has to come before Demarrer, which forks and executes the copy. Arreter, Tuer and EnMarche reap
 * that child, and a pid_ of zero tells them there is none left to signal. What the program did is
 * read back from its journal and, through glimdb::Run inside the test's own process, from its data
 * files; waits on a running copy are polls made by Attendre.
 */
#include "Poste.h"

#include "tests/common/ACLDeTest.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/PidRepris.h"
#include "tools/glimdb/Glimdb.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace e2e {

namespace {

// Pads with a zero to two digits: 3 gives "03", 12 gives "12". A larger number keeps its digits,
// so the fixed-width users need 0 to 99.
std::string Deux(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// A settings file as the program reads it: CRLF line ends.
void EcrireIni(const std::string &fichier, const std::vector<std::string> &lignes)
{
    std::ofstream f(fichier, std::ios::binary | std::ios::trunc);
    for (const std::string &l : lignes)
        f << l << "\r\n";
    if (!f)
        throw std::runtime_error("cannot write " + fichier);
}

std::string EnregistrementPair(const Pair &p, int i)
{
    std::string r = (p.adresse.empty() ? "0|" : "1|") + p.adresse + "|" + std::to_string(p.port) + "|";
    for (size_t k = 0; k < 6; ++k)
        r += k < p.paires.size() ? Deux(p.paires[k].first) + "|" + Deux(p.paires[k].second) + "|" : "00|00|";
    return r + "Cible " + Deux(i + 1) + "|";
}

} // namespace

Poste::Poste(std::string n, std::string a, int port)
    : nom(std::move(n)), adresse(std::move(a)), portDistant(port), portLocal(port + 1)
{
}

// A copy still running is killed without a clean stop, so a test that ends early leaves no process
// behind; one already reaped has pid_ at 0 and its old number is not signalled.
Poste::~Poste()
{
    if (pid_ > 0)
        Tuer();
    FermerTerminal();
}

// Closing the master side hangs up the terminal for the copy that has it as its own. The reset to
// -1 makes a second call harmless, as when Demarrer closes before opening and the destructor
// closes again.
void Poste::FermerTerminal()
{
    if (maitre_ >= 0)
        ::close(maitre_);
    maitre_ = -1;
}

void Poste::Creer(const std::string &racine, const std::vector<Pair> &pairs, const std::string &sourcesAcceptees)
{
    dossier = racine + "/" + nom;
    QProcess site;
    // The glimdb tool is found from the program's own path, two levels up: /b/x/prog leads to
    // /b/tools/glimdb/glimdb. A change in the build tree's layout has to be followed here.
    site.start("/bin/bash", {QString(TANDREL_SOURCE_DIR) + "/scripts/sample-site.sh", QString::fromStdString(dossier),
                             QString::fromStdString(std::filesystem::path(TANDREL_PROGRAMME).parent_path().parent_path().string() +
                                                    "/tools/glimdb/glimdb")});
    // waitForFinished takes milliseconds while kDelaiS is in seconds. A script that is too slow,
    // or that could not start, takes the same path as one that fails.
    if (!site.waitForFinished(kDelaiS * 1000) || site.exitCode() != 0)
        throw std::runtime_error("sample-site.sh failed: " + site.readAllStandardError().toStdString());
    std::filesystem::copy_file(TANDREL_PROGRAMME, dossier + "/VN3_Tools_Tandrel");
    std::filesystem::create_directories(dossier + "/run");
    ::chmod((dossier + "/run").c_str(), 0700);

    // Short waits: link-test answer 2000 ms (its floor), 32 ms between
    // datagrams (its floor), no component delay; the traces the tests read
    // (extra traces, data received and sent); tries of a change 10 s apart.
    std::vector<std::string> l = {"[General]", "Settings_00=0|0|0|0|0|0|1|0|0|0|1|1|0|", "Parametre_00=2000",
                                  "Parametre_10=32", "AttenteMaxRenvoiSec=10"};
    // Both input sections share the address and differ in the port; only the distant one carries
    // the list of accepted sources. Slots 1 to 3 are written out as unused.
    for (const char *section : {"[Periph_UDP_In_Local]", "[Periph_UDP_In_Distant]"}) {
        const bool distant = std::strcmp(section, "[Periph_UDP_In_Distant]") == 0;
        l.push_back(section);
        l.push_back("Settings_00=1|0|" + adresse + "|" + std::to_string(distant ? portDistant : portLocal) + "|");
        for (int i = 1; i < 4; ++i)
            l.push_back("Settings_" + Deux(i) + "=0|0|||");
        if (distant)
            l.push_back("SourcesAcceptees=" + sourcesAcceptees);
    }
    l.push_back("[Periph_UDP_Out]");
    for (size_t i = 0; i < pairs.size(); ++i)
        l.push_back("Settings_" + Deux(static_cast<int>(i)) + "=" + EnregistrementPair(pairs[i], static_cast<int>(i)));
    EcrireIni(dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini", l);
}

// Arguments, environment and terminal name are all prepared before the fork, so that the child
// mostly has to pass on pointers. The child reports a failed preparation by its exit status: 126
// for the folder or the terminal, 125 for a change of station, network, rights or user, 127 when
// execve itself fails. The parent sees these later, through Arreter or EnMarche.
void Poste::Demarrer(const std::vector<std::string> &arguments)
{
    const std::string programme = dossier + "/VN3_Tools_Tandrel";
    const std::string sortie = dossier + "/sortie.txt";
    // The test's own variables first: the first of a name is the one read.
    std::vector<std::string> env(environnement.begin(), environnement.end());
    // The inherited values of these two variables are dropped, so the test run's own session does
    // not reach the copy. With sansDossierDExecution set, XDG_RUNTIME_DIR is then absent unless
    // environnement gives it.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    if (!sansDossierDExecution)
        env.push_back("XDG_RUNTIME_DIR=" + dossier + "/run");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // These pointers lead into the strings of env, so env must not change between here and execve.
    // The closing null pointer marks the end of the list, as it does for argv below.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The words of devant come before the program, so its first one, if there is any, is what gets
    // executed. execve does not search PATH: that word has to be a path.
    std::vector<std::string> args(devant);
    args.push_back(programme);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Left empty, this name tells the child that no terminal was asked for.
    char esclave[128] = "";
    terminal_ = 0;
    if (terminal) {
        FermerTerminal();
        // O_NOCTTY keeps the test process from taking the terminal as its own. O_CLOEXEC keeps the
        // master out of the executed program, which would otherwise hold it open and prevent the
        // hang-up when FermerTerminal closes it here.
        maitre_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (maitre_ < 0 || ::grantpt(maitre_) != 0 || ::unlockpt(maitre_) != 0 ||
            ::ptsname_r(maitre_, esclave, sizeof esclave) != 0)
            throw std::runtime_error("no terminal");
        struct stat st {};
        terminal_ = ::stat(esclave, &st) == 0 ? st.st_rdev : 0;
    }
    const pid_t pid = pidVoulu > 0 ? tests::ForkAvecPid(pidVoulu) : ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only calls safe after a fork in a threaded process.
        if (::chdir(dossier.c_str()) != 0)
            ::_exit(126);
        // The terminal's first opener in a new session takes it as its own:
        // its hang-up reaches the copy as the session's leader.
        if (*esclave) {
            // setsid comes first: only a session leader without a terminal can acquire one by
            // opening it.
            const int tty = ::setsid() < 0 ? -1 : ::open(esclave, O_RDWR);
            if (tty < 0 || ::dup2(tty, 0) < 0)
                ::_exit(126);
        }
        // An ignored signal stays ignored across execve, whereas a handler would be reset.
        if (nohup)
            ::signal(SIGHUP, SIG_IGN);
        // Append mode keeps the output of earlier starts. The file is opened before the change of
        // user, so a newly created one belongs to the test's user; NonA leaves it out for that
        // reason.
        const int fd = ::open(sortie.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (!autrePoste.empty() && !tests::DevenirAutrePoste(autrePoste.c_str()))
            ::_exit(125);
        if (!nomDuPoste.empty() && !tests::Renommer(nomDuPoste.c_str()))
            ::_exit(125);
        if (autreReseau && !tests::AutreReseau())
            ::_exit(125);
        if (!lectureSeule.empty() && !tests::LectureSeule(lectureSeule))
            ::_exit(125);
        // The order matters: groups are given up first, since after setuid the process no longer
        // has the right to change them. Without a groupe, the user's number serves as the group's
        // too.
        if (utilisateur >= 0 && (::setgroups(0, nullptr) != 0 ||
                                 ::setgid(static_cast<gid_t>(groupe >= 0 ? groupe : utilisateur)) != 0 ||
                                 ::setuid(static_cast<uid_t>(utilisateur)) != 0))
            ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    pid_ = pid;
    // A wanted pid holds for one start; the next one takes whatever the system gives.
    pidVoulu = 0;
}

// On false the copy is left running, so the caller can still read its journal or stop it.
bool Poste::DemarrerEtAttendre(int secondes)
{
    Demarrer();
    return Attendre([this] { return Journal().find("----- Init: Duration") != std::string::npos; }, secondes);
}

// Returns the program's exit status, or 128 plus the signal number if a signal ended it: a copy
// that does not handle SIGTERM (15) gives 143. The result is -1 when there is no child to stop,
// including one EnMarche has already reaped, and when the copy outlasted kDelaiS and had to be
// killed.
int Poste::Arreter()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int statut = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once, when it is reaped.
    // Attendre does not call the condition again after it held, so statut keeps the value from
    // that call.
    if (Attendre([&] { return ::waitpid(pid_, &statut, WNOHANG) == pid_; }, kDelaiS)) {
        pid_ = 0;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
    }
    Tuer();
    return -1;
}

void Poste::Tuer()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

// Not a pure query: the call that finds the program ended also reaps it and keeps its status in
// fin_, coded as in Arreter. Later calls just answer false.
bool Poste::EnMarche()
{
    if (pid_ <= 0)
        return false;
    int statut = 0;
    if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
        pid_ = 0;
        fin_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
        return false;
    }
    return true;
}

std::string Poste::Fichier(const std::string &n) const { return dossier + "/C/VN_Data/" + n; }

// The file is chosen by the date at the time of the call, so after midnight the new day's journal
// is read. One that does not exist yet gives an empty string, which lets callers poll from the
// moment of the start.
std::string Poste::Journal() const
{
    const std::string jour = QDateTime::currentDateTime().toString("yyyyMMdd").toStdString();
    std::ifstream f(dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" + jour + ".Log", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The last unload line counts, since several runs can share a day's journal. From "Form_Unload:
// Journal rows left: 0 0 0 0" followed by CRLF it returns "0 0 0 0", the text ArreterJournauxVides
// expects; the placeholder for a missing line can never match it.
std::string Poste::RestesJournalALArret() const
{
    const std::string j = Journal();
    const std::string marque = "Form_Unload: Journal rows left: ";
    const size_t p = j.rfind(marque);
    if (p == std::string::npos)
        return "(no unload line)";
    const size_t debut = p + marque.size();
    return j.substr(debut, j.find_first_of("\r\n", debut) - debut);
}

void Poste::Reveiller() const { Envoyer(adresse, adresse, portLocal, {"Check GLIMx65"}); }

// Binding to de makes the receiver see that address as the source; the port stays 0, so the system
// picks one. With rythme, a 20 ms pause follows each 50 datagrams, so that a long series does not
// arrive in one burst: 120 datagrams pause twice.
void Envoyer(const std::string &de, const std::string &vers, int port, const std::vector<std::string> &datagrammes,
             bool rythme)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in moi{}, lui{};
    moi.sin_family = lui.sin_family = AF_INET;
    ::inet_pton(AF_INET, de.c_str(), &moi.sin_addr);
    ::inet_pton(AF_INET, vers.c_str(), &lui.sin_addr);
    lui.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr *>(&moi), sizeof moi) != 0) {
        ::close(s);
        throw std::runtime_error("cannot bind " + de);
    }
    int n = 0;
    for (const std::string &d : datagrammes) {
        ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&lui), sizeof lui);
        if (rythme && ++n % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(s);
}

// Opens one socket per source address and counts the datagrams the system accepted for sending,
// which does not prove that the program received them. parSeconde must be above zero, as the pace
// divides by it.
int EnvoyerDeChaqueAdresse(int premiere, int nombre, const std::string &vers, int port, const std::string &datagramme,
                           int parSeconde)
{
    sockaddr_in lui{};
    lui.sin_family = AF_INET;
    ::inet_pton(AF_INET, vers.c_str(), &lui.sin_addr);
    lui.sin_port = htons(static_cast<uint16_t>(port));
    const uint32_t base = ((127u << 24) | (1u << 16)) + static_cast<uint32_t>(premiere);
    // Each wait is measured from this one start, so delays do not add up. At 1000 per second, the
    // hundredth datagram waits until 100 ms after it, the two hundredth until 200 ms.
    const auto debut = std::chrono::steady_clock::now();
    int parties = 0;
    for (int i = 0; i < nombre; ++i) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in moi{};
        moi.sin_family = AF_INET;
        moi.sin_addr.s_addr = htonl(base + static_cast<uint32_t>(i));
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&moi), sizeof moi) == 0 &&
            ::sendto(s, datagramme.data(), datagramme.size(), 0, reinterpret_cast<sockaddr *>(&lui), sizeof lui) >= 0)
            ++parties;
        if (s >= 0)
            ::close(s);
        // Ahead of the pace: wait until the clock catches up.
        if (i % 100 == 99)
            std::this_thread::sleep_until(debut + std::chrono::microseconds(int64_t{1000000} * (i + 1) / parSeconde));
    }
    return parties;
}

// Gives -1 when the process is gone or its status has no such line, as for one ended but not yet
// reaped. strtol skips the blanks after the six-character label and stops before the unit.
long RssKo(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("VmRSS:", 0) == 0)
            return std::strtol(l.c_str() + 6, nullptr, 10);
    return -1;
}

// Counts the regular files directly in the folder, not those in subfolders. A folder that cannot
// be opened counts as 0 instead of throwing.
int64_t OctetsDuDossier(const std::string &dossier)
{
    int64_t n = 0;
    std::error_code ec;
    for (const auto &f : std::filesystem::directory_iterator(dossier, ec))
        if (f.is_regular_file(ec))
            n += static_cast<int64_t>(f.file_size(ec));
    return n;
}

std::vector<std::string> Lister(const std::string &fichier)
{
    std::ostringstream out, err;
    // A file held by a program (a transaction it has not finished yet) is
    // waited for, as the site's programs wait for it.
    for (int essai = 0;; ++essai) {
        // Each try starts with fresh input and emptied outputs; an old "status 85" left in err
        // would make a later, different error look like a held file. Only that status is retried,
        // every 100 ms and up to 600 times, so for at least a minute; other errors throw at once.
        std::istringstream in;
        out.str("");
        err.str("");
        if (glimdb::Run({"list", fichier}, in, out, err) == 0)
            break;
        if (err.str().find("status 85") == std::string::npos || essai == 600)
            throw std::runtime_error(err.str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> lignes;
    std::istringstream s(out.str());
    for (std::string l; std::getline(s, l);)
        lignes.push_back(l);
    return lignes;
}

// All records go to a single run, one per line. Unlike Lister, this does not wait for a file held
// by a program: it throws.
void Inserer(const std::string &fichier, const std::vector<std::string> &records)
{
    std::string texte;
    for (const std::string &r : records)
        texte += r + "\n";
    std::istringstream in(texte);
    std::ostringstream out, err;
    if (glimdb::Run({"insert", fichier}, in, out, err) != 0)
        throw std::runtime_error(out.str() + err.str());
}

void Supprimer(const std::string &fichier, int cle, const std::string &valeur)
{
    std::istringstream in;
    std::ostringstream out, err;
    if (glimdb::Run({"delete", fichier, "--key", std::to_string(cle), valeur}, in, out, err) != 0)
        throw std::runtime_error(out.str() + err.str());
}

// A failed check is a result here, not an exception. sortie is filled in both cases, so
// FichiersSains can show what the tool said.
bool Verifier(const std::string &fichier, std::string &sortie)
{
    std::istringstream in;
    std::ostringstream out, err;
    const bool ok = glimdb::Run({"check", fichier}, in, out, err) == 0;
    sortie = out.str() + err.str();
    return ok;
}

// Builds a fixed-width start: 2 + 14 + 2 characters, then the guid. One from NouveauGUID has 36,
// which makes 54, and four blanks bring it to 58, where the tags begin. A positive secondesAvant
// dates the header in the past.
std::string Entete(const std::string &guid, const std::string &tags, int nn, int secondesAvant)
{
    const QDateTime moment = QDateTime::currentDateTime().addSecs(-secondesAvant);
    std::string e = "00" + moment.toString("yyyyMMddhhmmss").toStdString() + Deux(nn) + guid;
    e.resize(58, ' ');
    return e + tags;
}

std::string NouveauGUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// chaque runs before the first check and then every tenth turn, so about every two seconds when
// the checks are quick. The last check after the deadline catches a condition that became true
// during the final sleep, and gives a wait of 0 seconds one check.
bool Attendre(const std::function<bool()> &condition, int secondes, const std::function<void()> &chaque)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
    int tour = 0;
    while (std::chrono::steady_clock::now() < fin) {
        if (chaque && tour++ % 10 == 0)
            chaque();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

// The search resumes one character further on, so overlapping matches count: "aa" is found twice
// in "aaa".
size_t Compter(const std::string &journal, const std::string &texte)
{
    size_t n = 0;
    for (size_t p = journal.find(texte); p != std::string::npos; p = journal.find(texte, p + 1))
        ++n;
    return n;
}

std::string IdentiteDuPoste()
{
    std::ifstream f("/etc/machine-id");
    std::string id;
    f >> id;
    return id;
}

// lchown changes a link itself, not the file it points to. The recursive walk does not yield its
// own starting folder, hence the separate call for site.
void Donner(const std::string &racine, const std::string &site, int uid)
{
    tests::OuvrirAuxComptes(racine, {static_cast<unsigned>(uid)});
    for (const auto &e : std::filesystem::recursive_directory_iterator(site))
        ::lchown(e.path().c_str(), uid, uid);
    ::lchown(site.c_str(), uid, uid);
}

bool Reserver(const std::string &racine, int uid)
{
    return ::chown(racine.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) == 0 &&
           ::chmod(racine.c_str(), 0700) == 0;
}

// The check needs a child, because a process that gave up its user cannot take it back. setuid
// from root also changes the real user, the one access judges by. A failed switch gives 125, which
// reads as "cannot run".
bool PeutLancer(const std::string &fichier, uid_t uid, gid_t gid)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        ::_exit(::access(fichier.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int statut = 0;
    return pid > 0 && ::waitpid(pid, &statut, 0) == pid && WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

std::string Lire(const std::string &fichier)
{
    std::ifstream f(fichier, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Gives 0 for a file that is missing, empty or does not begin with a number. A number without a
// line end after it is still accepted, since reaching the end of the file is not a failed read.
int64_t PidDuFichier(const std::string &fichier)
{
    std::ifstream f(fichier);
    int64_t pid = 0;
    f >> pid;
    return f ? pid : 0;
}

// Lists what does not belong to uid, one path per line; an empty result means nothing was found.
// lstat looks at links themselves, matching the lchown in Donner.
std::string NonA(const std::string &site, int uid)
{
    std::string liste;
    for (const auto &e : std::filesystem::recursive_directory_iterator(site)) {
        struct stat st {};
        if (e.path().filename() != "sortie.txt" && ::lstat(e.path().c_str(), &st) == 0 &&
            static_cast<int>(st.st_uid) != uid)
            liste += e.path().string() + " (uid " + std::to_string(st.st_uid) + ")\n";
    }
    return liste;
}

// Finished means that every header and detail row begins with "80"; a row still starting with
// "00", as Entete writes it, makes it false. No header at all is also false, so a poll does not
// succeed before the first one arrives, while an empty detail file is accepted.
bool QueueTerminee(const Poste &p)
{
    const std::vector<std::string> entetes = Lister(p.Fichier("GLIM065.bt6"));
    const std::vector<std::string> details = Lister(p.Fichier("GLIM066.bt6"));
    if (entetes.empty())
        return false;
    for (const auto *rows : {&entetes, &details})
        for (const std::string &r : *rows)
            if (r.compare(0, 2, "80") != 0)
                return false;
    return true;
}

} // namespace e2e

#include "codec/Layouts.h"

namespace e2e {

// Starts from zero bytes, fills the text fields with blanks, then lays each given text at its byte
// offset in the record. A text shorter than its field keeps the blanks behind it; a longer one
// runs into the next field.
std::string Enregistrement(int16_t noFic, const std::vector<std::pair<size_t, std::string>> &champs)
{
    const codec::Layout *layout = codec::TrouverLayout(noFic);
    if (layout == nullptr)
        throw std::runtime_error("no layout for file " + std::to_string(noFic));
    // The stored image may be shorter than the record type: its tail is cut.
    std::string r(std::max(layout->RecordSize, static_cast<size_t>(layout->StoredLength)), '\0');
    for (const codec::FieldDef &f : layout->Fields)
        if (f.Type == codec::FieldType::String)
            r.replace(f.Offset, static_cast<size_t>(f.ElemBytes) * f.Count, static_cast<size_t>(f.ElemBytes) * f.Count, ' ');
    for (const auto &[offset, texte] : champs)
        r.replace(offset, texte.size(), texte);
    // The cut comes last, so that fields beyond the stored length can be filled above without
    // going past the end of the string.
    r.resize(static_cast<size_t>(layout->StoredLength));
    return r;
}

} // namespace e2e
