// The right to bind the site's low ports is the site's user's alone. Given
// the way the handbook gives it (authbind --deep, or a service's ambient
// capability), the copy that the launcher starts at the nightly restart
// binds them again. Given through a capability on the program file, which
// any user may run in an environment of their own, the copy starts in
// secure mode and loads no plugin that environment names.
#include "Poste.h"
#include "Relance.h"

#include "foundation/FichierPid.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/PortTenu.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The local ports of the UDP sockets on ADRESSE (dotted) that process PID
// holds, as its network's table and its descriptors show them.
std::set<int> PortsTenus(pid_t pid, const std::string &adresse)
{
    std::set<std::string> sockets;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lu;
        const std::string cible = fs::read_symlink(e.path(), lu).string();
        if (cible.rfind("socket:[", 0) == 0)
            sockets.insert(cible.substr(8, cible.size() - 9));
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(adresse.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char hexa[16];
    std::snprintf(hexa, sizeof hexa, "%02X%02X%02X%02X", d, c, b, a);
    std::set<int> ports;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
    std::string ligne;
    std::getline(table, ligne);
    while (std::getline(table, ligne)) {
        std::istringstream mots(ligne);
        std::string numero, local, distant, etat, files, minuterie, renvois, uid, delai, inode;
        mots >> numero >> local >> distant >> etat >> files >> minuterie >> renvois >> uid >> delai >> inode;
        if (local.rfind(hexa, 0) == 0 && sockets.count(inode))
            ports.insert(std::stoi(local.substr(9), nullptr, 16));
    }
    return ports;
}

// Waits for a process reparented to this one (the subreaper) to end.
bool AttendreFin(pid_t pid, int secondes)
{
    return Attendre([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, secondes);
}

// Whether USER may bind ADRESSE:PORT with no right of its own.
bool LiePar(const tests::UtilisateurDeTest &user, const char *adresse, uint16_t port)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid()) != 0 || ::setuid(user.uid()) != 0)
            ::_exit(125);
        const tests::PortTenu tenu(adresse, port);
        ::_exit(tenu.lie() ? 0 : 1);
    }
    int statut = 0;
    return pid > 0 && ::waitpid(pid, &statut, 0) == pid && WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// Whether USER, through authbind, may bind ADRESSE:PORT.
bool LieSousAuthbind(const tests::UtilisateurDeTest &user, const char *adresse, int port)
{
    const std::string lier = "import socket, sys\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\ntry:\n  s.bind(('" +
                             std::string(adresse) + "', " + std::to_string(port) + "))\nexcept OSError:\n  sys.exit(1)\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid()) != 0 || ::setuid(user.uid()) != 0)
            ::_exit(125);
        ::execl("/usr/bin/authbind", "authbind", "/usr/bin/python3", "-c", lier.c_str(), nullptr);
        ::_exit(127);
    }
    int statut = 0;
    return pid > 0 && ::waitpid(pid, &statut, 0) == pid && WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

struct Droit {
    const char *nom;
    // The words before the program's, for a user UID:GID; whether the
    // start itself takes that user (else the words do).
    std::vector<std::string> (*devant)(uid_t, gid_t);
    bool enUtilisateur;
};

const Droit kDroits[] = {
    {"authbind --deep", [](uid_t, gid_t) { return std::vector<std::string>{"/usr/bin/authbind", "--deep"}; }, true},
    {"a service's ambient capability (User= and AmbientCapabilities=CAP_NET_BIND_SERVICE)",
     [](uid_t u, gid_t g) {
         return std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::to_string(u),
                                         "--regid=" + std::to_string(g), "--clear-groups",
                                         "--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service", "--"};
     },
     false},
};

// The site listens on the default ports 196 and 197 of 127.0.0.2, on a
// network of the test's own, where they are root's as on any computer;
// authbind's list of ports is the test's own too (a mount of its own).
TEST(DroitDesPorts, LaRelanceNocturneGardeLeDroitDesPortsBasDonneAuSeulUtilisateurDuSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site as another user, on a network and a mount of its own: needs root";
    if (::access("/usr/bin/authbind", X_OK) != 0 || !fs::is_directory("/etc/authbind/byport"))
        GTEST_SKIP() << "no authbind (package authbind)";
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 120) * 1000)
        GTEST_SKIP() << "within two minutes of midnight";
    // Every process this test starts from here on, the launcher's copies
    // too, shares this network and this mount.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        GTEST_SKIP() << "this computer gives the test no network and mount of its own";
    ASSERT_TRUE(tests::detail::loopbackActif());
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", "/etc/authbind/byport", "tmpfs", 0, "size=16k,mode=0755"), 0);
    // The launcher and the copy it starts outlive their parents: they come
    // back to this process, which reaps them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    for (const Droit &droit : kDroits) {
        SCOPED_TRACE(droit.nom);
        const tests::UtilisateurDeTest user;
        ASSERT_TRUE(user.Cree()) << "useradd refused to make a user";
        ASSERT_FALSE(LiePar(user, "127.0.0.2", 196)) << "port 196 is open to every user: the test proves nothing";
        // As the handbook has root give them: the site's user's, mode 500.
        for (const char *port : {"196", "197"}) {
            const std::string f = std::string("/etc/authbind/byport/") + port;
            const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0500);
            ASSERT_GE(fd, 0) << f;
            ASSERT_EQ(::fchown(fd, user.uid(), user.gid()), 0);
            ::close(fd);
        }
        const tests::UtilisateurDeTest autre;
        ASSERT_TRUE(autre.Cree()) << "useradd refused to make a user";
        EXPECT_TRUE(LieSousAuthbind(user, "127.0.0.2", 196));
        EXPECT_FALSE(LieSousAuthbind(autre, "127.0.0.2", 196)) << "another user takes the site's port";
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("A", "127.0.0.2", 196);
        a.Creer(dir.path().toStdString(), {}, "");
        const std::string options = PreparerRelance(a, a.dossier + "/VN3_Tools_Tandrel_Launcher");
        Donner(dir.path().toStdString(), a.dossier, static_cast<int>(user.uid()));
        a.devant = droit.devant(user.uid(), user.gid());
        a.utilisateur = droit.enUtilisateur ? static_cast<int>(user.uid()) : -1;
        a.groupe = droit.enUtilisateur ? static_cast<int>(user.gid()) : -1;
        const Menage menage{a.dossier};

        ASSERT_NO_FATAL_FAILURE(DemarrerAvantLaRelance(a, options, a.dossier));
        if (::testing::Test::IsSkipped())
            return;
        EXPECT_EQ(PortsTenus(a.Pid(), "127.0.0.2"), (std::set<int>{196, 197})) << a.Journal();
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 2; }, kDelaiApresLanceurS))
            << a.Journal();
        EXPECT_FALSE(a.EnMarche()) << "the first copy still runs";
        int64_t pid = 0;
        ASSERT_TRUE(Attendre([&] { return (pid = PidDuFichier(FichierPid(a.dossier + "/"))) > 0; }, kDelaiS))
            << a.Journal();
        ASSERT_NE(pid, a.Pid());
        // The launcher's copy, the site's user's, on the site's ports.
        struct stat st {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(pid)).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user.uid());
        EXPECT_EQ(PortsTenus(static_cast<pid_t>(pid), "127.0.0.2"), (std::set<int>{196, 197})) << a.Journal();
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        EXPECT_TRUE(AttendreFin(static_cast<pid_t>(pid), kDelaiS)) << a.Journal();
        const std::string j = a.Journal();
        EXPECT_EQ(Compter(j, "Restart needed: Launch: "), 1u) << j;
        EXPECT_EQ(Compter(j, "Err:"), 0u) << j;
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

// Where another user lays a plugin of its own for a copy of the program
// that runs with a capability: in its environment, or where Qt would look
// of itself (the program's folder PROGRAMME, or, the program file gone when
// the copy starts, the copy's working folder TRAVAIL), or in a qt.conf
// there naming a folder of its own. Whether a copy without the
// capability loads it (none reads a qt.conf).
struct PluginDeLAutre {
    const char *nom;
    void (*poser)(const std::string &programme, const std::string &travail, QProcessEnvironment &env);
    bool fichierParti;
    bool chargeSansDroit;
};

void Poser(const std::string &plugin, const std::string &dossier)
{
    fs::create_directories(dossier);
    fs::copy_file(plugin, dossier + "/" + fs::path(plugin).filename().string());
}

void QtConf(const std::string &dossier, const std::string &plugins)
{
    Poser(TANDREL_MARQUEUR_THEME, plugins + "/platformthemes");
    // (The system's platforms, without which the copy stops before any theme.)
    fs::create_symlink(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms", plugins + "/platforms");
    std::ofstream(dossier + "/qt.conf") << "[Paths]\nPrefix=/usr\nPlugins=" << plugins << "\n";
}

const PluginDeLAutre kPlugins[] = {
    {"a plugin its environment names",
     [](const std::string &, const std::string &travail, QProcessEnvironment &env) {
         Poser(TANDREL_MARQUEUR, travail + "/plugins/generic");
         env.insert("QT_PLUGIN_PATH", QString::fromStdString(travail + "/plugins"));
         env.insert("QT_QPA_GENERIC_PLUGINS", "marqueur");
     },
     false, true},
    {"a platform theme in the program's folder",
     [](const std::string &programme, const std::string &, QProcessEnvironment &) {
         Poser(TANDREL_MARQUEUR_THEME, programme + "/platformthemes");
     },
     false, true},
    {"a platform theme in its working folder, the program file gone",
     [](const std::string &, const std::string &travail, QProcessEnvironment &) {
         Poser(TANDREL_MARQUEUR_THEME, travail + "/platformthemes");
     },
     true, true},
    {"a qt.conf in the program's folder",
     [](const std::string &programme, const std::string &travail, QProcessEnvironment &) {
         QtConf(programme, travail + "/autres");
     },
     false, false},
    {"a qt.conf in its working folder, the program file gone",
     [](const std::string &, const std::string &travail, QProcessEnvironment &) { QtConf(travail, travail + "/autres"); },
     true, false},
};

// A copy of the program given cap_net_bind_service, as root's own build
// once was, run by another user who laid a plugin of its own for it: the
// same copy without the capability loads it, with it not. The copy is
// within reach of root and that user alone.
TEST(DroitDesPorts, UneCopieEnModeSecuriseNeChargeAucunPluginDeSonLanceur)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives a program file a capability and runs it as another user: needs root";
    const tests::UtilisateurDeTest autre, intrus;
    ASSERT_TRUE(autre.Cree() && intrus.Cree()) << "useradd refused to make a user";
    // Started with no site: Qt is up when it says so.
    const std::string sansSite = "settings folder not found";
    bool capaciteVue = false;
    for (const PluginDeLAutre &c : kPlugins) {
        for (const bool droit : {false, true}) {
            SCOPED_TRACE(std::string(c.nom) + (droit ? ", with the capability" : ", without it"));
            QTemporaryDir dir, dossierDeTravail;
            ASSERT_TRUE(dir.isValid() && dossierDeTravail.isValid());
            const std::string d = dir.path().toStdString(), travail = dossierDeTravail.path().toStdString();
            const std::string programme = d + "/VN3_Tools_Tandrel";
            fs::copy_file(TANDREL_PROGRAMME, programme);
            fs::copy_file("/bin/cat", d + "/cat");
            QProcessEnvironment env;
            env.insert("PATH", "/usr/bin:/bin");
            env.insert("HOME", QString::fromStdString(travail));
            env.insert("QT_QPA_PLATFORM", "offscreen");
            c.poser(d, travail, env);
            for (const auto &e : fs::recursive_directory_iterator(d))
                ASSERT_EQ(::chmod(e.path().c_str(), 0755), 0);
            ASSERT_TRUE(Reserver(d, static_cast<int>(autre.uid())));
            for (const auto &e : fs::recursive_directory_iterator(travail))
                ASSERT_EQ(::lchown(e.path().c_str(), autre.uid(), autre.gid()), 0);
            ASSERT_EQ(::chown(travail.c_str(), autre.uid(), autre.gid()), 0);

            if (droit) {
                for (const std::string &f : {programme, d + "/cat"})
                    ASSERT_EQ(tests::LancerCommande({"setcap", "cap_net_bind_service=+ep", f}), 0)
                        << "no setcap (package libcap2-bin)";
                EXPECT_TRUE(PeutLancer(programme, autre.uid(), autre.gid()));
                EXPECT_FALSE(PeutLancer(programme, intrus.uid(), intrus.gid())) << "another user may run the copy";
            }
            // The program file, kept open, is gone when the copy starts.
            const int fichier = c.fichierParti ? ::open(programme.c_str(), O_RDONLY | O_CLOEXEC) : -1;
            ASSERT_EQ(c.fichierParti, fichier >= 0);
            if (c.fichierParti)
                ASSERT_EQ(::unlink(programme.c_str()), 0);
            const auto lancer = [&](const std::string &chemin, const QStringList &arguments) {
                QProcess p;
                p.setProcessEnvironment(env);
                p.setWorkingDirectory(QString::fromStdString(travail));
                p.setProcessChannelMode(QProcess::MergedChannels);
                // (Made before the fork: the child of a threaded process may not allocate.)
                std::vector<std::string> mots{chemin}, variables;
                for (const QString &a : arguments)
                    mots.push_back(a.toStdString());
                for (const QString &v : env.toStringList())
                    variables.push_back(v.toStdString());
                std::vector<char *> argv, envp;
                for (std::string &m : mots)
                    argv.push_back(m.data());
                for (std::string &v : variables)
                    envp.push_back(v.data());
                argv.push_back(nullptr);
                envp.push_back(nullptr);
                const uid_t uid = autre.uid();
                const gid_t gid = autre.gid();
                const int parFichier = chemin == programme ? fichier : -1;
                p.setChildProcessModifier([uid, gid, parFichier, &argv, &envp] {
                    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                        ::_exit(125);
                    if (parFichier >= 0) {
                        ::syscall(SYS_execveat, parFichier, "", argv.data(), envp.data(), AT_EMPTY_PATH);
                        ::_exit(126);
                    }
                });
                p.start(QString::fromStdString(chemin), arguments);
                EXPECT_TRUE(p.waitForFinished(kDelaiS * 1000)) << chemin;
                return p.readAll().toStdString();
            };
            if (droit && !capaciteVue) {
                ASSERT_NE(lancer(d + "/cat", {"/proc/self/status"}).find("CapEff:\t0000000000000400"), std::string::npos)
                    << "the capability is not given here (a nosuid mount, no_new_privs): the test proves nothing";
                capaciteVue = true;
            }
            const std::string sortie = lancer(programme, {});
            if (fichier >= 0)
                ::close(fichier);
            EXPECT_EQ(sortie.find("marqueur: loaded by") != std::string::npos, !droit && c.chargeSansDroit) << sortie;
            EXPECT_NE(sortie.find(sansSite), std::string::npos) << sortie;
        }
    }
}

// The handbook's service unit, for this computer's user and built program,
// is one that systemd reads whole: no key it ignores, no value it refuses.
TEST(DroitDesPorts, LUniteDuManuelEstLueEntiereParSystemd)
{
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "no systemd-analyze (package systemd)";
    const std::string page = Lire(TANDREL_SOURCE_DIR "/docs/network.md");
    const size_t debut = page.find("```ini\n", page.find("/etc/systemd/system/tandrel.service"));
    ASSERT_NE(debut, std::string::npos);
    const size_t fin = page.find("```", debut + 7);
    ASSERT_NE(fin, std::string::npos);
    QString unite = QString::fromStdString(page.substr(debut + 7, fin - debut - 7));
    const passwd *moi = ::getpwuid(::geteuid());
    const group *groupe = ::getgrgid(::getegid());
    ASSERT_TRUE(moi && groupe);
    unite.replace("/home/radio/tandrel/build/mainwindow/VN3_Tools_Tandrel", TANDREL_PROGRAMME)
        .replace("User=radio", QStringLiteral("User=") + moi->pw_name)
        .replace("Group=radio", QStringLiteral("Group=") + groupe->gr_name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("tandrel.service"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(unite.toUtf8()) > 0);
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/systemd-analyze", {"verify", f.fileName()});
    ASSERT_TRUE(p.waitForFinished(kDelaiS * 1000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAll().toStdString(), "") << unite.toStdString();
}

} // namespace
