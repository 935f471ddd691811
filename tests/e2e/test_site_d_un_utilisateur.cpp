// Root starts the program and the launcher on a site that an ordinary user
// owns, whose folders that user filled with links to files of root: the
// site runs as its owner, and no file of root is written, handed over or
// made.
#include "Poste.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "tests/common/GroupeDeTest.h"

#include <QDate>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kDelaiS = 90;
constexpr int kProprietaire = 31238;

// What a file of root must keep: its bytes, owner, group and mode.
std::string Etat(const std::string &fichier)
{
    struct stat st {};
    if (::lstat(fichier.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode) + " " +
           Lire(fichier);
}

std::map<std::string, std::string> EtatDuDossier(const std::string &dossier)
{
    std::map<std::string, std::string> etat;
    for (const auto &e : fs::directory_iterator(dossier))
        etat[e.path().string()] = Etat(e.path().string());
    return etat;
}

// The site's day logs: every file of its log folder but the links its owner put there.
std::string Journaux(const Poste &p)
{
    std::string tout;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(p.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel", ec))
        if (!e.is_symlink() && e.is_regular_file())
            tout += Lire(e.path().string());
    return tout;
}

// The real, effective, saved and file-system uids of a process.
std::string Uids(pid_t pid)
{
    std::istringstream status(Lire("/proc/" + std::to_string(pid) + "/status"));
    for (std::string ligne; std::getline(status, ligne);)
        if (ligne.rfind("Uid:", 0) == 0)
            return ligne.substr(4);
    return "(no process)";
}

std::string UidsDe(int uid)
{
    const std::string u = "\t" + std::to_string(uid);
    return u + u + u + u;
}

TEST(SiteDUnUtilisateur, RootLeFaitTournerCommeSonProprietaireSansToucherAuxFichiersDeRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on another user's site: needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 24480);
    a.Creer(racine, {}, "");
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel/";
    ASSERT_TRUE(platform::ini::WriteValue(reglages + "VN3_Tools_Tandrel_Launcher.Ini", "Launcher", "AttenteAvantArret", "0"));
    ASSERT_TRUE(platform::ini::WriteValue(reglages + "VN3_Tools_Tandrel_Launcher.Ini", "Launcher", "AttenteAvantLancement", "0"));

    // Root's own folder, which only root may write, and its files; the two
    // settings files are copies of the site's, so that the site reads the
    // same settings through the links.
    const std::string deRoot = racine + "/root";
    ASSERT_TRUE(fs::create_directory(deRoot));
    ASSERT_EQ(::chmod(deRoot.c_str(), 0755), 0);
    const auto fichierDeRoot = [&](const std::string &nom, const std::string &contenu, mode_t mode) {
        std::ofstream(deRoot + "/" + nom, std::ios::binary) << contenu;
        ASSERT_EQ(::chmod((deRoot + "/" + nom).c_str(), mode), 0);
    };
    fichierDeRoot("journal", "root's own lines\n", 0600);
    fichierDeRoot("reglages", Lire(reglages + "VN3_Tools_Tandrel.Ini"), 0644);
    fichierDeRoot("lanceur", Lire(reglages + "VN3_Tools_Tandrel_Launcher.Ini"), 0644);
    fichierDeRoot("wal", "root's own data\n", 0600);

    // The owner's links: today's and tomorrow's day log, the program's and
    // the launcher's settings files, the queue's write-ahead log.
    const std::string histo = a.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel/";
    fs::create_directories(histo);
    const QDate aujourdhui = QDate::currentDate();
    const struct {
        std::string lien, cible;
    } liens[] = {
        {histo + aujourdhui.toString("yyyyMMdd").toStdString() + ".Log", deRoot + "/journal"},
        {histo + aujourdhui.addDays(1).toString("yyyyMMdd").toStdString() + ".Log", deRoot + "/demain"},
        {reglages + "VN3_Tools_Tandrel.Ini", deRoot + "/reglages"},
        {reglages + "VN3_Tools_Tandrel_Launcher.Ini", deRoot + "/lanceur"},
        {a.Fichier("GLIM065.bt6-wal"), deRoot + "/wal"},
    };
    for (const auto &l : liens) {
        fs::remove(l.lien);
        fs::create_symlink(l.cible, l.lien);
    }
    Donner(racine, a.dossier, kProprietaire);
    const std::map<std::string, std::string> avant = EtatDuDossier(deRoot);

    // Root starts the program, then the launcher of the nightly restart.
    // (Their lines are looked for in root's file too, so that a run that
    // wrote there still reaches the checks below.)
    const auto lignes = [&] { return Journaux(a) + Lire(deRoot + "/journal"); };
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(lignes(), "----- Init: Duration:") == 1 || !a.EnMarche(); }, kDelaiS))
        << lignes();
    ASSERT_TRUE(a.EnMarche()) << Lire(a.dossier + "/sortie.txt") << lignes();
    EXPECT_EQ(Uids(a.Pid()), UidsDe(kProprietaire));
    EXPECT_EQ(Compter(Journaux(a), "Instance: started by root on the site of user " + std::to_string(kProprietaire) +
                                        " (uid " + std::to_string(kProprietaire) + "): it runs as that user"),
              1u)
        << Journaux(a);

    QProcess lanceur;
    lanceur.setProcessChannelMode(QProcess::ForwardedChannels);
    lanceur.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel_Launcher"), {});
    ASSERT_TRUE(lanceur.waitForFinished(kDelaiS * 1000));
    EXPECT_EQ(lanceur.exitCode(), 0) << Journaux(a);
    const bool relance = Attendre([&] { return Compter(lignes(), "----- Init: Duration:") == 2; }, kDelaiS);
    EXPECT_TRUE(relance) << Journaux(a);
    EXPECT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the launcher left the first copy running";
    const int64_t nouvelle = PidDuFichier(FichierPid(a.dossier + "/"));
    if (relance && nouvelle > 0) {
        EXPECT_EQ(Uids(static_cast<pid_t>(nouvelle)), UidsDe(kProprietaire));
        ::kill(static_cast<pid_t>(nouvelle), SIGTERM);
        // Reaped here when an earlier test made this process a subreaper.
        EXPECT_TRUE(Attendre([&] {
            return ::waitpid(static_cast<pid_t>(nouvelle), nullptr, WNOHANG) == static_cast<pid_t>(nouvelle) ||
                   ::kill(static_cast<pid_t>(nouvelle), 0) != 0;
        }, kDelaiS));
    }

    EXPECT_EQ(EtatDuDossier(deRoot), avant) << "a file of root changed, or one was made in root's folder";
    EXPECT_EQ(NonA(a.dossier, kProprietaire), "");
}

// Everything under DOSSIER, as Etat() sees it.
std::map<std::string, std::string> EtatDeTout(const std::string &dossier)
{
    std::map<std::string, std::string> etat;
    for (const auto &e : fs::recursive_directory_iterator(dossier))
        etat[e.path().string()] = Etat(e.path().string());
    return etat;
}

// Root without the right to change its user stays out of the user's site
// with one line that says whose the site is and how to start it as that
// user; the site is left as it was, and that command, as written, starts
// the site as its owner.
TEST(SiteDUnUtilisateur, RootQuiNePeutDevenirLeProprietaireResteDehorsEtDitCommentLeLancer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on another user's site: needs root";
    const tests::UtilisateurDeTest compte;
    const struct {
        const char *nom;
        int uid;
        std::string qui, commande;
    } cas[] = {
        {"an owner without an account", kProprietaire, std::to_string(kProprietaire),
         "setpriv --reuid=" + std::to_string(kProprietaire) + " --regid=" + std::to_string(kProprietaire) +
             " --clear-groups "},
        {"an owner with an account", static_cast<int>(compte.uid()), compte.nom(), "runuser -u " + compte.nom() + " -- "},
    };
    int port = 24482;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.uid < 0) {
            ADD_FAILURE() << "useradd refused to make a user";
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("A", "127.0.0.2", port);
        port += 2;
        a.Creer(dir.path().toStdString(), {}, "");
        Donner(dir.path().toStdString(), a.dossier, c.uid);
        const std::map<std::string, std::string> avant = EtatDeTout(a.dossier);

        QProcess root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(a.dossier + "/run"));
        root.setProcessEnvironment(env);
        root.start("setpriv", {"--bounding-set=-setuid,-setgid", QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel")});
        ASSERT_TRUE(root.waitForFinished(kDelaiS * 1000));
        const std::string sortie = root.readAllStandardError().toStdString();
        EXPECT_EQ(root.exitCode(), 1) << sortie;
        const std::string debut = "Err: Instance: the site belongs to user " + c.qui + " (uid " + std::to_string(c.uid) +
                                  "), and this copy, started by root, cannot run as that user (groups: Operation not "
                                  "permitted): it stops; start it as that user: ";
        ASSERT_EQ(sortie.rfind(debut, 0), 0u) << sortie;
        EXPECT_EQ(Compter(sortie, "\n"), 1u) << sortie;
        EXPECT_EQ(EtatDeTout(a.dossier), avant) << "root changed the site";

        // The command, as the line gives it, run by root.
        const std::string commande = sortie.substr(debut.size(), sortie.size() - debut.size() - 1);
        EXPECT_EQ(commande, c.commande + a.dossier + "/VN3_Tools_Tandrel");
        QProcess proprietaire;
        proprietaire.setProcessEnvironment(env);
        proprietaire.setProcessChannelMode(QProcess::ForwardedChannels);
        proprietaire.start("/bin/sh", {"-c", QString::fromStdString(commande)});
        ASSERT_TRUE(proprietaire.waitForStarted());
        EXPECT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
            << a.Journal();
        const auto pid = static_cast<pid_t>(PidDuFichier(FichierPid(a.dossier + "/")));
        EXPECT_EQ(Uids(pid), UidsDe(c.uid));
        if (pid > 0)
            ::kill(pid, SIGTERM);
        EXPECT_TRUE(proprietaire.waitForFinished(kDelaiS * 1000));
        EXPECT_EQ(NonA(a.dossier, c.uid), "");
    }
}

} // namespace

namespace {

// Root's start on a site laid out by PLANTER: it stays out with one line
// naming the folder at fault, and changes nothing in the site or in the
// folder the planted link or setting leads to.
struct Plantation {
    const char *nom;
    // Lays it out in the site (given to its owner afterwards when GIVE);
    // answers the folder outside the site that must stay untouched and the
    // fault the line names, the site's owner being OWNER and another user
    // OTHER.
    std::function<std::pair<std::string, std::string>(const std::string &racine, Poste &a, uid_t owner, uid_t other)>
        planter;
    bool donner;         // the site is the owner's
    bool reglagesDeRoot = false; // then its settings folder taken back by root
};

void Copier(const std::string &de, const std::string &vers, uid_t uid)
{
    fs::copy(de, vers, fs::copy_options::recursive);
    ::lchown(vers.c_str(), uid, uid);
    if (fs::is_directory(vers))
        for (const auto &e : fs::recursive_directory_iterator(vers))
            ::lchown(e.path().c_str(), uid, uid);
}

std::string NomDe(uid_t uid)
{
    const passwd *p = ::getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

std::string Reglages(const Poste &a) { return a.dossier + "/Settings/VN3_Tools_Tandrel"; }

TEST(SiteDUnUtilisateur, RootNeFaitRienDeCeQuUnAutreUtilisateurPeutChanger)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on sites other users can change: needs root";
    const tests::UtilisateurDeTest tra, trb;
    ASSERT_TRUE(tra.Cree() && trb.Cree()) << "useradd refused to make a user";
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs a site only when all its "
                              "folders are one user's and no other user can change them, and ";
    const Plantation cas[] = {
        {"the settings folder, a link to a folder of root that anyone may write",
         [](const std::string &racine, Poste &a, uid_t owner, uid_t) {
             const std::string partage = racine + "/partage";
             fs::create_directory(partage);
             ::chmod(partage.c_str(), 01777);
             for (const auto &e : fs::directory_iterator(Reglages(a)))
                 Copier(e.path(), partage + "/" + e.path().filename().string(), owner);
             fs::remove_all(Reglages(a));
             fs::create_directory_symlink(partage, Reglages(a));
             return std::make_pair(partage, partage + " belongs to user root (uid 0)");
         },
         true},
        {"the settings folder, a link to a folder of another user",
         [](const std::string &racine, Poste &a, uid_t, uid_t other) {
             const std::string autre = racine + "/autre";
             Copier(Reglages(a), autre, other);
             ::lchown(autre.c_str(), other, other);
             fs::remove_all(Reglages(a));
             fs::create_directory_symlink(autre, Reglages(a));
             return std::make_pair(autre, autre + " belongs to user " + NomDe(other) + " (uid " +
                                              std::to_string(other) + ")");
         },
         true},
        {"root's settings folder in the user's site",
         [](const std::string &, Poste &a, uid_t, uid_t) {
             return std::make_pair(std::string(), Reglages(a) + " belongs to user root (uid 0)");
         },
         true, true},
        {"root's site whose drive C is a folder of another user",
         [](const std::string &racine, Poste &a, uid_t, uid_t other) {
             const std::string lecteur = racine + "/lecteur";
             Copier(a.dossier + "/C", lecteur, other);
             ::lchown(lecteur.c_str(), other, other);
             EXPECT_TRUE(platform::ini::WriteValue(Reglages(a) + "/VN3_Tools_Tandrel.Ini", "Lecteurs", "C", lecteur));
             return std::make_pair(lecteur, lecteur + " belongs to user " + NomDe(other) + " (uid " +
                                                std::to_string(other) + ")");
         },
         false},
    };
    int port = 24600;
    for (const Plantation &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string racine = dir.path().toStdString();
        Poste a("A", "127.0.0.2", port);
        port += 2;
        a.Creer(racine, {}, "");
        const auto [dehors, faute] = c.planter(racine, a, tra.uid(), trb.uid());
        if (c.donner)
            Donner(racine, a.dossier, static_cast<int>(tra.uid()));
        if (c.reglagesDeRoot)
            ASSERT_EQ(::lchown(Reglages(a).c_str(), 0, 0), 0);
        const std::map<std::string, std::string> avantSite = EtatDeTout(a.dossier);
        const std::map<std::string, std::string> avantDehors =
            dehors.empty() ? std::map<std::string, std::string>() : EtatDeTout(dehors);

        QProcess root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        root.setProcessEnvironment(env);
        root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
        const bool fini = root.waitForFinished(kDelaiS * 1000);
        if (!fini) {
            root.kill();
            root.waitForFinished();
        }
        ASSERT_TRUE(fini) << "the copy ran: " << Journaux(a);
        const std::string sortie = root.readAllStandardError().toStdString();
        EXPECT_NE(root.exitCode(), 0) << sortie;
        EXPECT_EQ(sortie.rfind(debut + faute + "; ", 0), 0u) << sortie;
        EXPECT_EQ(Compter(sortie, "\n"), 1u) << sortie;
        EXPECT_EQ(EtatDeTout(a.dossier), avantSite) << "root changed the site";
        if (!dehors.empty())
            EXPECT_EQ(EtatDeTout(dehors), avantDehors) << "root changed the folder outside the site";
    }
}

// A native path as the site's settings write it.
std::string Windows(std::string chemin)
{
    std::replace(chemin.begin(), chemin.end(), '/', '\\');
    return chemin;
}

// A site of root's own whose settings name a folder of another user: root
// opens nothing there, and says so once.
TEST(SiteDUnUtilisateur, RootNOuvreRienDansLeDossierDUnAutreQueNommentSesReglages)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root runs its own site: needs root";
    const tests::UtilisateurDeTest trb;
    ASSERT_TRUE(trb.Cree()) << "useradd refused to make a user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 24622);
    a.Creer(racine, {}, "");
    const std::string autre = racine + "/autre";
    fs::create_directory(autre);
    ::chown(autre.c_str(), trb.uid(), trb.gid());
    ASSERT_TRUE(platform::ini::WriteValue(a.dossier + "/C/Brennick/Vorlane/Config/VN3_Systeme.ini", "Base_01",
                                          "Dossier_Log", Windows(autre) + "\\"));
    const std::map<std::string, std::string> avant = EtatDeTout(autre);

    QProcess root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    root.setProcessEnvironment(env);
    root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
    ASSERT_TRUE(root.waitForStarted());
    std::string sortie;
    const std::string ligne = "Err: Instance: this copy runs as root and opens nothing in a folder that another user "
                              "can change: " + autre + " belongs to user " + trb.nom() + " (uid " +
                              std::to_string(trb.uid()) + ")\n";
    Attendre([&] {
        root.waitForReadyRead(100);
        sortie += root.readAllStandardError().toStdString();
        return Compter(sortie, ligne) > 0 || root.state() == QProcess::NotRunning;
    }, kDelaiS);
    root.terminate();
    if (!root.waitForFinished(kDelaiS * 1000))
        root.kill();
    root.waitForFinished();
    sortie += root.readAllStandardError().toStdString();
    EXPECT_EQ(Compter(sortie, ligne), 1u) << sortie;
    EXPECT_EQ(EtatDeTout(autre), avant) << "root wrote in the other user's folder";
}

// A start as the site's owner takes nothing of root's but what a login of
// that user would have: no variable of root's environment, no descriptor.
TEST(SiteDUnUtilisateur, RienDeRootNePasseAuProprietaire)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on another user's site: needs root";
    const tests::UtilisateurDeTest tra;
    ASSERT_TRUE(tra.Cree()) << "useradd refused to make a user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 24620);
    a.Creer(racine, {}, "");
    Donner(racine, a.dossier, static_cast<int>(tra.uid()));
    const std::string secret = racine + "/secret";
    std::ofstream(secret) << "root's own\n";
    ::chmod(secret.c_str(), 0600);

    QProcess root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TANDREL_SECRET_DE_ROOT", "x");
    root.setProcessEnvironment(env);
    root.setProcessChannelMode(QProcess::ForwardedChannels);
    root.start("/bin/sh", {"-c", QString::fromStdString("exec 7<" + secret + "; exec " + a.dossier + "/VN3_Tools_Tandrel")});
    ASSERT_TRUE(root.waitForStarted());
    const auto pid = static_cast<pid_t>(root.processId());
    ASSERT_TRUE(Attendre([&] { return Compter(Journaux(a), "----- Init: Duration:") == 1 || root.state() == QProcess::NotRunning; },
                         kDelaiS))
        << Journaux(a);
    EXPECT_EQ(Uids(pid), UidsDe(static_cast<int>(tra.uid())));
    const std::string environnement = Lire("/proc/" + std::to_string(pid) + "/environ");
    EXPECT_EQ(environnement.find("TANDREL_SECRET_DE_ROOT"), std::string::npos);
    EXPECT_NE(environnement.find("USER=" + tra.nom()), std::string::npos);
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(e.path(), ec).string(), secret) << "descriptor " << e.path().filename();
    }
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(root.waitForFinished(kDelaiS * 1000));
}

} // namespace
