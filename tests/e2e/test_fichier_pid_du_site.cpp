// The pid file names the copy that holds the site, where the handbook says,
// and the handbook's stop command stops that copy and nothing else.
#include "Poste.h"

#include "tests/common/ACLDeTest.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/PidRepris.h"
#include "tests/common/RangeesDuManuel.h"
#include "tests/common/SurUnProcesseur.h"
#include "tests/common/VerrouDuSite.h"

#include "platform/ini/Ini.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

size_t Demarrages(const Poste &p) { return Compter(p.Journal(), "----- Init: Duration:"); }

// Where a copy of the site on this computer writes its pid.
std::string FichierPidDe(const Poste &p)
{
    return p.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() + "/VN3_Tools_Tandrel.pid";
}

std::string Source(const std::string &fichier)
{
    std::ifstream f(std::string(TANDREL_SOURCE_DIR) + "/" + fichier);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The handbook's shell function that stops the site's copy, its block of
// code as an operator copies it (the list's indent taken off).
std::string FonctionDArret()
{
    const std::string texte = Source("docs/operating.md");
    const size_t debut = texte.find("```sh\n");
    if (debut == std::string::npos)
        return {};
    const size_t fin = texte.find("```", debut + 6);
    std::stringstream bloc(texte.substr(debut + 6, fin - debut - 6));
    std::string fonction, ligne;
    while (std::getline(bloc, ligne))
        fonction += (ligne.rfind("   ", 0) == 0 ? ligne.substr(3) : ligne) + "\n";
    return fonction.find("tandrel_stop() (") == 0 ? fonction : std::string();
}

// What an operator pastes following FICHIER (a file of the sources): the
// handbook's function, then the first call of it that FICHIER gives.
std::string CommandeDArret(const std::string &fichier)
{
    const std::string texte = Source(fichier), fonction = FonctionDArret();
    const size_t appel = texte.find("`tandrel_stop ");
    if (fonction.empty() || appel == std::string::npos)
        return {};
    return fonction + texte.substr(appel + 1, texte.find('`', appel + 1) - appel - 1);
}

// COMMANDE with its call given the folder SITE.
std::string PourLeSite(const std::string &commande, const std::string &site)
{
    return commande.substr(0, commande.rfind("\ntandrel_stop ")) + "\ntandrel_stop '" + site + "'";
}

// What the command says of the copy PID that it stopped.
std::string Arretee(int64_t pid)
{
    const std::string copie = "the copy " + std::to_string(pid) + " of the site ";
    return copie + "was asked to stop; waiting for its end (up to 60 s)\n" + copie + "has ended\n";
}

// The rows of the stop command's lines, the table that follows its
// function in the handbook (inside a list, so read apart).
std::vector<QRegularExpression> RangeesDeLArret()
{
    const std::string texte = Source("docs/operating.md");
    const size_t debut = texte.find("\n   | Line |", texte.find("tandrel_stop() ("));
    const size_t fin = texte.find("\n\n", debut);
    std::stringstream table(texte.substr(debut, fin - debut));
    QTemporaryFile f;
    if (debut == std::string::npos || !f.open())
        return {};
    for (std::string ligne; std::getline(table, ligne);)
        f.write(QByteArray::fromStdString(ligne).trimmed() + "\n");
    f.flush();
    return tests::LignesDesRangees(f.fileName().toStdString());
}

// Runs COMMANDE as a terminal would, from the folder DOSSIER, as user UID
// (-1: this process's), with the shell COQUILLE and the folder DEVANT first
// in PATH when given; SORTIE gets what it printed.
int Lancer(const std::string &commande, const std::string &dossier, int uid = -1, std::string *sortie = nullptr,
           const char *coquille = "/bin/bash", const std::string &devant = {})
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dossier));
    if (!sortie)
        p.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!devant.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QString::fromStdString(devant) + ":" + env.value("PATH"));
        p.setProcessEnvironment(env);
    }
    if (uid >= 0)
        p.setChildProcessModifier([uid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
        });
    p.start(coquille, {"-c", QString::fromStdString(commande)});
    const int code = p.waitForFinished(150000) ? p.exitCode() : -1;
    if (sortie)
        *sortie = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    // Each line of the stop command has its row in the handbook.
    if (sortie && commande.rfind("tandrel_stop() (", 0) == 0) {
        static const std::vector<QRegularExpression> rangees = RangeesDeLArret();
        EXPECT_EQ(tests::SansRangee(rangees, *sortie, [](const std::string &) { return true; }),
                  std::vector<std::string>{});
    }
    return code;
}

bool Vivant(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// The stop command that the handbook and the README give, read from them and
// run as written beside the site (named "site" there), under sh and bash: a
// running copy has ended by the time it returns, and the command run again
// finds none; a pid file left by a killed copy whose pid another process
// has taken since leaves that process running.
TEST(FichierPidDuSite, LaCommandeDArretDuManuelNArreteQueLaCopieDuSite)
{
    EXPECT_NE(Source("README.md").find("(docs/operating.md#the-stop-command)"), std::string::npos);
    EXPECT_NE(Source("docs/operating.md").find("<a id=\"the-stop-command\"></a>"), std::string::npos);
    for (const char *document : {"docs/operating.md", "README.md"}) {
        SCOPED_TRACE(document);
        const std::string commande = CommandeDArret(document);
        ASSERT_FALSE(commande.empty()) << "no stop command in " << document;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("site", "127.0.0.2", 24460);
        a.Creer(dir.path().toStdString(), {}, "");

        const std::string fichierPid = FichierPidDe(a);
        size_t arrets = 0;
        for (const char *coquille : {"/bin/sh", "/bin/bash"}) {
            SCOPED_TRACE(coquille);
            a.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
            const pid_t pid = a.Pid();
            std::string sortie;
            EXPECT_EQ(Lancer(commande, dir.path().toStdString(), -1, &sortie, coquille), 0) << sortie;
            EXPECT_EQ(sortie, Arretee(pid));
            EXPECT_FALSE(a.EnMarche()) << "the command returned before the copy's end";
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
            EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), ++arrets) << a.Journal();
            // Twice in a row.
            EXPECT_EQ(Lancer(commande, dir.path().toStdString(), -1, &sortie, coquille), 0) << sortie;
            EXPECT_EQ(sortie, "no copy of the site runs here\n");
        }

        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
        a.Tuer();
        // The pid file the killed copy left now names a process of another program.
        const pid_t autre = ::fork();
        if (autre == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(autre, 0);
        std::ofstream(fichierPid, std::ios::trunc) << autre << "\n";
        Lancer(commande, dir.path().toStdString());
        ::usleep(300000);
        EXPECT_TRUE(Vivant(autre)) << "the stop command ended another program's process";
        ::kill(autre, SIGKILL);
        ::waitpid(autre, nullptr, 0);
    }
}

// The handbook's stop command, run as written by the site's owner or by
// root, under bash or dash: a live copy of the owner stops at once; a pid
// file in which the owner wrote the pid of a process of root, held locked by
// the owner, with the site's folders locked by a process of the owner that
// is not the program, leaves root's process alive and is refused in one line.
TEST(FichierPidDuSite, LaCommandeDArretNeSignaleQueLaCopieQuiTientLeSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site as another user and the command as root: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const int uid = 31238;
    const struct {
        const char *nom;
        bool parRoot;
        bool copie; // a live copy; otherwise the owner's trap
        const char *coquille;
    } cas[] = {
        {"the owner stops its live copy", false, true, "/bin/bash"},
        {"root stops the owner's live copy", true, true, "/bin/bash"},
        {"the owner stops its live copy, under dash", false, true, "/bin/dash"},
        {"root stops the owner's live copy, under dash", true, true, "/bin/dash"},
        {"root, the owner's pid file naming a process of root", true, false, "/bin/bash"},
    };
    int port = 25160;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("site", "127.0.0.2", port);
        port += 2;
        a.Creer(dir.path().toStdString(), {}, "");
        Donner(dir.path().toStdString(), a.dossier, uid);
        a.utilisateur = uid;
        const std::string instance = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste();
        const std::string fichierPid = instance + "/VN3_Tools_Tandrel.pid";
        // Once run, the site has its instance folder and pid file.
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
        if (c.copie) {
            std::string sortie;
            ASSERT_EQ(Lancer(commande, dir.path().toStdString(), c.parRoot ? -1 : uid, &sortie, c.coquille), 0) << sortie;
            EXPECT_EQ(sortie, Arretee(a.Pid()));
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
            EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 1u) << a.Journal();
            continue;
        }
        EXPECT_EQ(a.Arreter(), 0);
        const pid_t deRoot = ::fork();
        if (deRoot == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(deRoot, 0);
        // The owner's doing: its pid file names root's process and is held,
        // and so are the site's folders.
        std::string sortie;
        ASSERT_EQ(Lancer("printf '%s\\n' " + std::to_string(deRoot) + " > " + fichierPid, "/", uid, &sortie), 0)
            << sortie;
        // Each flock leads a group of its own with its sleep, which ends with it.
        QProcess pieges[2];
        struct Fin {
            QProcess *pieges;
            ~Fin()
            {
                for (int i = 0; i < 2; ++i)
                    if (const pid_t groupe = static_cast<pid_t>(pieges[i].processId()); groupe > 0) {
                        ::kill(-groupe, SIGKILL);
                        pieges[i].waitForFinished();
                    }
            }
        } fin{pieges};
        const std::string tenus[2] = {fichierPid, instance};
        for (int i = 0; i < 2; ++i) {
            pieges[i].setChildProcessModifier([uid] {
                if (::setsid() < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                    ::_exit(125);
            });
            pieges[i].start("flock", {QString::fromStdString(tenus[i]), "sleep", "60"});
            ASSERT_TRUE(pieges[i].waitForStarted());
        }
        // Held once each flock runs its command.
        ASSERT_TRUE(Attendre([&] { return Lancer("flock -n " + fichierPid + " true", "/") != 0 &&
                                          Lancer("flock -n " + instance + " true", "/") != 0; }, 10));
        Lancer(commande, dir.path().toStdString(), -1, &sortie);
        ::usleep(300000);
        EXPECT_TRUE(Vivant(deRoot)) << "the stop command ended a process of root";
        EXPECT_EQ(std::count(sortie.begin(), sortie.end(), '\n'), 1) << sortie;
        ::kill(deRoot, SIGKILL);
        ::waitpid(deRoot, nullptr, 0);
    }
}

// The site's owner links a folder of its site (this computer's folder, or
// the settings folder) to the folders of another site, whose copy root runs:
// the handbook's stop command, run by root beside the owner's site, leaves
// root's copy of the other site running and says so in one line.
TEST(FichierPidDuSite, UnLienDuProprietaireNeTournePasLaCommandeDArretContreUnAutreSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs a site of root and a site of another user: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const int uid = 31239;
    const std::string poste = IdentiteDuPoste();
    const struct {
        const char *nom;
        std::string lien;  // under the owner's site
        std::string cible; // under root's site
    } cas[] = {
        {"this computer's folder", "Settings/VN3_Tools_Tandrel/Instance/" + poste,
         "Settings/VN3_Tools_Tandrel/Instance/" + poste},
        {"the settings folder", "Settings/VN3_Tools_Tandrel", "Settings/VN3_Tools_Tandrel"},
    };
    int port = 24520;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir racineDeRoot, racineDuProprietaire;
        ASSERT_TRUE(racineDeRoot.isValid() && racineDuProprietaire.isValid());
        Poste r("site", "127.0.0.2", port);
        Poste u("site", "127.0.0.2", port + 2);
        port += 4;
        r.Creer(racineDeRoot.path().toStdString(), {}, "");
        u.Creer(racineDuProprietaire.path().toStdString(), {}, "");
        Donner(racineDuProprietaire.path().toStdString(), u.dossier, uid);
        r.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(r) == 1; }, kDelaiS)) << r.Journal();
        // The owner's doing.
        std::string sortie;
        ASSERT_EQ(Lancer("mkdir -p Settings/VN3_Tools_Tandrel/Instance && rm -rf " + c.lien + " && ln -s " + r.dossier +
                             "/" + c.cible + " " + c.lien,
                         u.dossier, uid, &sortie),
                  0)
            << sortie;
        Lancer(commande, racineDuProprietaire.path().toStdString(), -1, &sortie);
        EXPECT_EQ(sortie.find("was asked to stop"), std::string::npos) << sortie;
        EXPECT_FALSE(Attendre([&] { return !r.EnMarche(); }, 3))
            << "the stop command ended root's copy of another site: " << sortie;
        EXPECT_EQ(std::count(sortie.begin(), sortie.end(), '\n'), 1) << sortie;
        if (r.EnMarche())
            EXPECT_EQ(r.Arreter(), 0);
    }
}

// In a layout whose site's folder is not named "site" (a computer of
// scripts/two-computers.sh), the handbook's stop command, its first word set
// to that folder, stops the site's copy from any folder, given whole or from
// beside it, by root or by the owner; a folder that is not there is said in
// one line, and the copy runs on.
TEST(FichierPidDuSite, LaCommandeDArretPrendLeDossierQueSonPremierMotNomme)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site as another user: needs root";
    const tests::UtilisateurDeTest proprietaire;
    ASSERT_TRUE(proprietaire.Cree()) << "useradd refused to make a user";
    const int uid = static_cast<int>(proprietaire.uid());
    enum class Mot { Entier, DepuisACote, Absent };
    const struct {
        const char *nom;
        Mot mot;
        bool parLeProprietaire;
        const char *coquille;
        const char *site; // the site's folder
    } cas[] = {
        {"the whole path, by root from /", Mot::Entier, false, "/bin/bash", "A"},
        {"from beside it, by the owner, under dash", Mot::DepuisACote, true, "/bin/dash", "A"},
        {"a folder that is not there", Mot::Absent, false, "/bin/dash", "A"},
        {"a folder holding a blank, by the owner, quoted", Mot::Entier, true, "/bin/sh", "mon site"},
    };
    int port = 24540;
    for (const char *document : {"docs/operating.md", "README.md"}) {
        const std::string commande = CommandeDArret(document);
        ASSERT_FALSE(commande.empty()) << "no stop command in " << document;
        for (const auto &c : cas) {
            SCOPED_TRACE(std::string(document) + ": " + c.nom);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const std::string racine = dir.path().toStdString();
            Poste a(c.site, "127.0.0.2", port);
            port += 2;
            a.Creer(racine, {}, "");
            Donner(racine, a.dossier, uid);
            a.utilisateur = uid;
            const std::string fichierPid = FichierPidDe(a);
            a.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
            const std::string mot = c.mot == Mot::Entier ? a.dossier : c.mot == Mot::DepuisACote ? c.site : racine + "/B";
            std::string sortie;
            EXPECT_EQ(Lancer(PourLeSite(commande, mot), c.mot == Mot::Entier ? "/" : racine,
                             c.parLeProprietaire ? uid : -1, &sortie, c.coquille),
                      c.mot == Mot::Absent ? 1 : 0)
                << sortie;
            if (c.mot == Mot::Absent) {
                EXPECT_EQ(sortie, "no site in " + mot +
                                      ": give tandrel_stop the site's folder, the one that holds "
                                      "Settings/VN3_Tools_Tandrel\n");
                EXPECT_FALSE(Attendre([&] { return !a.EnMarche(); }, 3)) << "the copy stopped: " << a.Journal();
                EXPECT_EQ(a.Arreter(), 0);
                continue;
            }
            EXPECT_EQ(sortie, Arretee(a.Pid()));
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
            EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 1u) << a.Journal();
        }
    }
}

// Root's stop command leaves alone, in one line, a copy it cannot check in
// full, under bash and dash: the owner's own copy when the tool that reads
// the owners of the site's folders answers nothing; another user's copy,
// reached through the owner's link at the site's folder of this computer,
// when the owner's site is renamed away while its folders are read; another
// user's copy reached through the owner's link above the site's folder, run
// from where that link leads, the owner's path to the site given whole.
TEST(FichierPidDuSite, LaCommandeDArretLaisseLaCopieQuElleNePeutVerifier)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs sites of two other users: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const tests::UtilisateurDeTest proprietaire, autre;
    ASSERT_TRUE(proprietaire.Cree() && autre.Cree()) << "useradd refused to make a user";
    const std::string poste = IdentiteDuPoste();
    enum class Lien { Aucun, DossierDuPoste, AuDessusDuSite }; // the owner's, towards the other user's site
    const struct {
        const char *nom;
        Lien lien;
        const char *outil; // what the tool that reads the owners does (SITE: the owner's site); null: itself
    } cas[] = {
        {"the owner's copy, the owners read as nothing", Lien::Aucun, "exit 1\n"},
        {"another user's copy, the owner's site renamed away while read", Lien::DossierDuPoste,
         "mv SITE SITE-ailleurs\n/usr/bin/\"${0##*/}\" \"$@\"\nr=$?\nmv SITE-ailleurs SITE\nexit $r\n"},
        {"another user's copy, through the owner's link above the site", Lien::AuDessusDuSite, nullptr},
    };
    int port = 24560;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir racineDuProprietaire, racineDeLAutre, outils;
        ASSERT_TRUE(racineDuProprietaire.isValid() && racineDeLAutre.isValid() && outils.isValid());
        Poste u("site", "127.0.0.2", port);
        Poste v("site", "127.0.0.2", port + 2);
        port += 4;
        u.Creer(racineDuProprietaire.path().toStdString(), {}, "");
        v.Creer(racineDeLAutre.path().toStdString(), {}, "");
        Donner(racineDuProprietaire.path().toStdString(), u.dossier, static_cast<int>(proprietaire.uid()));
        Donner(racineDeLAutre.path().toStdString(), v.dossier, static_cast<int>(autre.uid()));
        u.utilisateur = static_cast<int>(proprietaire.uid());
        v.utilisateur = static_cast<int>(autre.uid());
        Poste &copie = c.lien == Lien::Aucun ? u : v;
        const std::string fichierPid =
            copie.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + poste + "/VN3_Tools_Tandrel.pid";
        copie.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == copie.Pid(); }, kDelaiS)) << copie.Journal();

        // The owner's doing; the command runs from beside the site the owner shows.
        std::string sortie, mot = "site", depuis = racineDuProprietaire.path().toStdString();
        if (c.lien == Lien::DossierDuPoste) {
            const std::string lien = "Settings/VN3_Tools_Tandrel/Instance/" + poste;
            ASSERT_EQ(Lancer("mkdir -p Settings/VN3_Tools_Tandrel/Instance && rm -rf " + lien + " && ln -s " + v.dossier +
                                 "/" + lien + " " + lien,
                             u.dossier, u.utilisateur, &sortie),
                      0)
                << sortie;
        } else if (c.lien == Lien::AuDessusDuSite) {
            ASSERT_EQ(Lancer("ln -s " + racineDeLAutre.path().toStdString() + " dessus", u.dossier, u.utilisateur, &sortie),
                      0)
                << sortie;
            depuis = u.dossier + "/dessus";
            mot = depuis + "/site";
        }
        if (c.outil) {
            // Every tool that reads the owners of the site's folders, stat or namei.
            QString outil = QString::fromStdString("#!/bin/sh\n" + std::string(c.outil));
            outil.replace("SITE", QString::fromStdString(u.dossier));
            for (const char *nom : {"stat", "namei"}) {
                QFile f(outils.path() + "/" + nom);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(outil.toUtf8()) > 0);
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
        }
        for (const char *coquille : {"/bin/bash", "/bin/dash"}) {
            SCOPED_TRACE(coquille);
            Lancer(PourLeSite(commande, mot), depuis, -1, &sortie, coquille, outils.path().toStdString());
            EXPECT_EQ(sortie, "left alone: the copy " + std::to_string(copie.Pid()) +
                                  " holds the site through a folder or link of another user, or one that could not be "
                                  "read (namei -l on the site's lock folders shows it)\n");
            EXPECT_FALSE(Attendre([&] { return !copie.EnMarche(); }, 3))
                << "the stop command ended a copy it could not check: " << sortie;
            EXPECT_TRUE(fs::is_directory(u.dossier)) << "the owner's site was not put back";
        }
        if (copie.EnMarche())
            EXPECT_EQ(copie.Arreter(), 0);
    }
}

// Whether process PID, of another user than root, hides its descriptors
// from that user, as a process that runs with a capability does.
bool Cache(pid_t pid)
{
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid) + "/fd").c_str(), &st) == 0 && st.st_uid == 0;
}

// A copy started by an ordinary user from a program file that holds the
// right to bind the site's ports (setcap, which the README once gave, and a
// site may still have) runs hidden from its own user: its descriptors and program file
// cannot be read. Its user's second start takes its place, its user's stop
// command, pasted as written, stops it, and the launcher, started by that
// user, replaces it, each as for any copy.
TEST(FichierPidDuSite, UneCopieQuiALeDroitDesPortsEstArreteeEtRemplaceeParSonUtilisateur)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives a program file a capability and runs it as another user: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const tests::UtilisateurDeTest proprietaire, intrus;
    ASSERT_TRUE(proprietaire.Cree() && intrus.Cree()) << "useradd refused to make a user";
    const int uid = static_cast<int>(proprietaire.uid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("site", "127.0.0.2", 25100);
    a.Creer(dir.path().toStdString(), {}, "");
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini";
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantArret", "0"));
    ASSERT_TRUE(
        platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantLancement", std::to_string(kAttenteDuLanceurMs)));
    Donner(dir.path().toStdString(), a.dossier, uid);
    ASSERT_TRUE(Reserver(dir.path().toStdString(), uid));
    // After the change of owner, which takes capabilities away.
    ASSERT_EQ(tests::LancerCommande({"setcap", "cap_net_bind_service=+ep", a.dossier + "/VN3_Tools_Tandrel"}), 0)
        << "no setcap (package libcap2-bin)";
    EXPECT_FALSE(PeutLancer(a.dossier + "/VN3_Tools_Tandrel", intrus.uid(), intrus.gid()))
        << "another user may run the copy";
    a.utilisateur = uid;
    Poste b("site", "127.0.0.2", 25100);
    b.dossier = a.dossier;
    b.utilisateur = uid;
    const std::string fichierPid = FichierPidDe(a);

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
    ASSERT_TRUE(Cache(a.Pid())) << "the capability did not hide the copy: the test proves nothing";

    // The user's second start.
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "two copies run: " << a.Journal();
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == b.Pid(); }, kDelaiS)) << a.Journal();
    EXPECT_EQ(a.StatutDeFin(), 0) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a newer copy of the program"), 1u) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Err: Instance:"), 0u) << a.Journal();

    // The user's stop command.
    for (const char *coquille : {"/bin/bash", "/bin/dash"}) {
        SCOPED_TRACE(coquille);
        Poste &copie = std::string(coquille) == "/bin/bash" ? b : a;
        if (!copie.EnMarche()) {
            copie.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == copie.Pid(); }, kDelaiS)) << a.Journal();
        }
        std::string sortie;
        EXPECT_EQ(Lancer(commande, dir.path().toStdString(), uid, &sortie, coquille), 0) << sortie;
        EXPECT_EQ(sortie, Arretee(copie.Pid()));
        ASSERT_TRUE(Attendre([&] { return !copie.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
    }
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 2u) << a.Journal();

    // The launcher, started by hand by the user. The pid file names a copy
    // before it has written its start's last line: wait for both.
    const size_t demarrages = Demarrages(a) + 1;
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid() && Demarrages(a) == demarrages; }, kDelaiS))
        << a.Journal();
    QProcess lanceur;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(a.dossier + "/run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    lanceur.setProcessEnvironment(env);
    lanceur.setWorkingDirectory(QString::fromStdString(a.dossier));
    const QString sortieLanceur = QString::fromStdString(a.dossier + "/lanceur.txt");
    lanceur.setStandardOutputFile(sortieLanceur);
    lanceur.setStandardErrorFile(sortieLanceur);
    lanceur.setChildProcessModifier([uid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
    });
    lanceur.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel_Launcher"), {});
    ASSERT_TRUE(lanceur.waitForFinished(kDelaiApresLanceurS * 1000));
    EXPECT_EQ(lanceur.exitCode(), 0) << Lire(a.dossier + "/lanceur.txt");
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the launcher left the copy: " << a.Journal();
    int64_t nouvelle = 0;
    const bool remplacee = Attendre([&] {
        nouvelle = PidDuFichier(fichierPid);
        return nouvelle > 0 && nouvelle != a.Pid() && Demarrages(a) == demarrages + 1;
    }, kDelaiS);
    const std::string j = a.Journal();
    if (nouvelle > 0)
        ::kill(static_cast<pid_t>(nouvelle), SIGTERM);
    ASSERT_TRUE(remplacee) << Lire(a.dossier + "/lanceur.txt") << j;
    EXPECT_EQ(Compter(j, "Application closed by a signal (SIGTERM or SIGINT)"), 3u) << j;
    EXPECT_EQ(Compter(j, "Warning: Frm_Main_Launch:"), 0u) << j;
    EXPECT_EQ(Compter(j, "Err: Instance:"), 0u) << j;
    EXPECT_TRUE(Attendre([&] { return ::kill(static_cast<pid_t>(nouvelle), 0) != 0; }, kDelaiS)) << a.Journal();
}

// What the stop command counts as the site's copy: the holder of the lock
// that only a writer of the site can take, whatever its program file is
// named. On a site of root's left readable by all, another user who may
// read it, running a copy of `flock` named VN3_Tools_Tandrel, locks the
// settings folder, this computer's folder and the lock file it opened while
// the site was open to all: the stop command, by root, signals none of it.
// A copy of the program whose file was renamed since its start is stopped.
TEST(FichierPidDuSite, LaCommandeDArretNeCompteQueLeVerrouDUnEcrivainDuSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs a reader of the site as another user: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const tests::UtilisateurDeTest lecteur;
    ASSERT_TRUE(lecteur.Cree()) << "useradd refused to make a user";
    const int uid = static_cast<int>(lecteur.uid());
    QTemporaryDir dir, outils;
    ASSERT_TRUE(dir.isValid() && outils.isValid());
    Poste a("site", "127.0.0.2", 25110);
    a.Creer(dir.path().toStdString(), {}, "");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel";
    const std::string poste = reglages + "/Instance/" + IdentiteDuPoste();
    const std::string fichierPid = poste + "/VN3_Tools_Tandrel.pid";
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
    ASSERT_EQ(a.Arreter(), 0);

    // The reader's program file, in a folder of its own.
    const std::string faux = outils.path().toStdString() + "/VN3_Tools_Tandrel";
    fs::copy_file("/usr/bin/flock", faux);
    ASSERT_EQ(::chmod(outils.path().toStdString().c_str(), 0755), 0);
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {lecteur.uid()}));
    ASSERT_EQ(tests::LancerCommande({"chmod", "-R", "a+rX", a.dossier}), 0);
    std::vector<QProcess *> lecteurs;
    struct Fin {
        std::vector<QProcess *> &p;
        ~Fin()
        {
            for (QProcess *q : p) {
                ::kill(-static_cast<pid_t>(q->processId()), SIGKILL);
                q->waitForFinished();
                delete q;
            }
        }
    } fin{lecteurs};
    for (const std::string &tenu : {reglages, poste, poste + "/VN3_Tools_Tandrel.lock"}) {
        auto *q = new QProcess;
        lecteurs.push_back(q);
        q->setChildProcessModifier([uid] {
            if (::setsid() < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
        });
        q->start(QString::fromStdString(faux), {"-x", QString::fromStdString(tenu), "sleep", "100"});
        ASSERT_TRUE(q->waitForStarted());
    }
    // Held once each runs its command.
    ASSERT_TRUE(Attendre([&] {
        for (const std::string &tenu : {reglages, poste, poste + "/VN3_Tools_Tandrel.lock"})
            if (Lancer("flock -n " + tenu + " true", "/") == 0)
                return false;
        return true;
    }, kDelaiS));

    std::string sortie;
    Lancer(commande, dir.path().toStdString(), -1, &sortie);
    EXPECT_EQ(sortie, "no copy of the site runs here\n");
    ::usleep(300000);
    for (QProcess *q : lecteurs)
        EXPECT_EQ(q->state(), QProcess::Running) << "the stop command signalled a reader's process: " << sortie;

    // The real copy, its program file renamed, beside the reader's locks.
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
    fs::rename(a.dossier + "/VN3_Tools_Tandrel", a.dossier + "/Tandrel-renomme");
    EXPECT_EQ(Lancer(commande, dir.path().toStdString(), -1, &sortie), 0) << sortie;
    EXPECT_EQ(sortie, Arretee(a.Pid()));
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
    // The first run ended with Arreter, by a signal too.
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 2u) << a.Journal();
    for (QProcess *q : lecteurs)
        EXPECT_EQ(q->state(), QProcess::Running) << "the stop command signalled a reader's process: " << sortie;
}

// On a site whose settings folder is read-only, where the copy's lock is a
// flock of the lock file opened for reading, the stop command stops it.
TEST(FichierPidDuSite, LaCommandeDArretArreteLaCopieDUnSiteEnLectureSeule)
{
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (!tests::PossibleIci([v = std::vector<std::string>{dir.path().toStdString()}] { return tests::LectureSeule(v); }))
        GTEST_SKIP() << "no namespaces here";
    Poste a("site", "127.0.0.2", 25120);
    a.Creer(dir.path().toStdString(), {}, "");
    // Run once writable, which makes the lock file.
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    ASSERT_EQ(a.Arreter(), 0);
    a.lectureSeule = {a.dossier + "/Settings"};
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
    std::string sortie;
    EXPECT_EQ(Lancer(commande, dir.path().toStdString(), -1, &sortie), 0) << sortie;
    EXPECT_EQ(sortie, Arretee(a.Pid()));
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy still runs: " << a.Journal();
}

// The text after PREFIXE on the first line of JOURNAL that has it, up to the line's end.
std::string Apres(const std::string &journal, const std::string &prefixe)
{
    const size_t i = journal.find(prefixe);
    if (i == std::string::npos)
        return {};
    const size_t debut = i + prefixe.size();
    return journal.substr(debut, journal.find_first_of("\r\n", debut) - debut);
}

// The pid file that the day log's line names when it is not in the site.
std::string FichierPidDit(const std::string &journal)
{
    const std::string ligne = Apres(journal, "Warning: Instance: the pid file cannot be kept in ");
    const size_t i = ligne.rfind(": it is ");
    return i == std::string::npos ? std::string() : ligne.substr(i + 8);
}

// The pid file names the copy that holds the site, where the handbook says:
// in the site's folder of this computer, or, when the settings folder is
// read-only, at the path that the day log's line gives; a "/Batch=" copy run
// meanwhile leaves it as it was.
TEST(FichierPidDuSite, LeFichierPidNommeLaCopieQuiTientLeSite)
{
    for (const bool lectureSeule : {false, true}) {
        SCOPED_TRACE(lectureSeule ? "read-only settings" : "writable settings");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (lectureSeule &&
            !tests::PossibleIci([v = std::vector<std::string>{dir.path().toStdString()}] { return tests::LectureSeule(v); }))
            GTEST_SKIP() << "no namespaces here";
        Poste a("A", "127.0.0.2", 24470);
        a.Creer(dir.path().toStdString(), {}, "");
        Poste batch("A", "127.0.0.2", 24470);
        batch.dossier = a.dossier;
        if (lectureSeule)
            a.lectureSeule = batch.lectureSeule = {a.dossier + "/Settings"};

        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
        const std::string fichier = lectureSeule ? FichierPidDit(a.Journal()) : FichierPidDe(a);
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichier) == a.Pid(); }, kDelaiS))
            << fichier << "\n" << a.Journal();

        batch.Demarrer({"/Batch="});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
        EXPECT_EQ(batch.Arreter(), 0);
        EXPECT_EQ(PidDuFichier(fichier), a.Pid()) << fichier;
        EXPECT_EQ(a.Arreter(), 0);
        EXPECT_FALSE(fs::exists(fichier)) << fichier;
    }
}

// With the site's folder read-only and this user's folder under /tmp taken
// by another user, the one line names that folder and why, and the row's
// mend, run on the folder as the line writes it, lets the next start keep
// its pid file there.
TEST(FichierPidDuSite, UnFichierPidQuiNePeutEtreEcritNommeLeDossierQuiLeRefuse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site as another user and takes its /tmp folder as root: needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (!tests::PossibleIci([v = std::vector<std::string>{dir.path().toStdString()}] { return tests::LectureSeule(v); }))
        GTEST_SKIP() << "no namespaces here";
    const int uid = 31241;
    const std::string secours = "/tmp/VN3_Tools_Tandrel-" + std::to_string(uid);
    fs::remove_all(secours);
    ASSERT_EQ(::mkdir(secours.c_str(), 0755), 0); // root's: another user's for the site's user
    Poste a("A", "127.0.0.2", 24950);
    a.Creer(dir.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, uid);
    a.utilisateur = uid;
    a.lectureSeule = {a.dossier + "/Settings"};
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
    const std::string prefixe = "Warning: Instance: the pid file can be kept neither in the site's folder ";
    const std::string ligne = Apres(a.Journal(), prefixe);
    ASSERT_FALSE(ligne.empty()) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), prefixe), 1u) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "pid file not written"), 0u) << a.Journal();
    const std::string cause = " nor under /tmp: " + secours + " (it belongs to another user (uid 0)): ";
    ASSERT_NE(ligne.find(cause), std::string::npos) << ligne;

    // The row: see whose the folder the line names is, and remove it, as root.
    const size_t debut = ligne.find(cause) + std::string(" nor under /tmp: ").size();
    std::string proprietaire;
    ASSERT_EQ(Lancer("ls -ld " + ligne.substr(debut, secours.size()), "/", -1, &proprietaire), 0);
    EXPECT_NE(proprietaire.find(" root root "), std::string::npos) << proprietaire;
    ASSERT_EQ(Lancer("rm -r " + ligne.substr(debut, secours.size()), "/"), 0);
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
    const std::string fichier = FichierPidDit(a.Journal());
    EXPECT_EQ(fichier.rfind(secours + "/", 0), 0u) << fichier;
    EXPECT_TRUE(Attendre([&] { return PidDuFichier(fichier) == a.Pid(); }, kDelaiS)) << fichier;
    EXPECT_EQ(a.Arreter(), 0);
    fs::remove_all(secours);
}

// The stop command says when it cannot see or cannot signal, and who can,
// under sh and bash: run by another user, who may not enter the owner's
// folder of this computer, it says so rather than "no copy"; when that
// folder is left open, it sees the copy and says that it may not stop it.
// The copy runs on; the owner's command then stops it.
TEST(FichierPidDuSite, LaCommandeDArretDitCeQuElleNePeutVoirNiSignaler)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and the command as two other users: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const tests::UtilisateurDeTest proprietaire, autre;
    ASSERT_TRUE(proprietaire.Cree() && autre.Cree()) << "useradd refused to make a user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("site", "127.0.0.2", 25174);
    a.Creer(dir.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, static_cast<int>(proprietaire.uid()));
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {autre.uid()}));
    a.utilisateur = static_cast<int>(proprietaire.uid());
    const std::string poste = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste();
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(poste + "/VN3_Tools_Tandrel.pid") == a.Pid(); }, kDelaiS))
        << a.Journal();
    std::string proprio;
    ASSERT_EQ(Lancer("id -un " + std::to_string(proprietaire.uid()), "/", -1, &proprio), 0);
    proprio.pop_back();
    for (const char *coquille : {"/bin/sh", "/bin/bash"}) {
        SCOPED_TRACE(coquille);
        std::string sortie;
        EXPECT_EQ(Lancer(commande, dir.path().toStdString(), static_cast<int>(autre.uid()), &sortie, coquille), 1);
        EXPECT_EQ(sortie, "cannot see whether a copy of the site runs: find: '" + poste +
                              "/VN3_Tools_Tandrel.lock': Permission denied: run this as root or as the site's user, " +
                              proprio + "\n");
    }
    // The owner opens its folder of this computer to all.
    ASSERT_EQ(::chmod(poste.c_str(), 0755), 0);
    for (const char *coquille : {"/bin/sh", "/bin/bash"}) {
        SCOPED_TRACE(coquille);
        std::string sortie;
        EXPECT_EQ(Lancer(commande, dir.path().toStdString(), static_cast<int>(autre.uid()), &sortie, coquille), 1);
        const std::string debut = "cannot ask the copy " + std::to_string(a.Pid()) + " of user " + proprio + " to stop (";
        const std::string fin = "): run this as that user or as root\n";
        EXPECT_EQ(sortie.rfind(debut, 0), 0u) << sortie << "\n" << debut;
        EXPECT_TRUE(sortie.size() > debut.size() + fin.size() && sortie.compare(sortie.size() - fin.size(), fin.size(), fin) == 0)
            << sortie;
    }
    EXPECT_TRUE(a.EnMarche()) << a.Journal();
    std::string sortie;
    EXPECT_EQ(Lancer(commande, dir.path().toStdString(), static_cast<int>(proprietaire.uid()), &sortie), 0) << sortie;
    EXPECT_EQ(sortie, Arretee(a.Pid()));
    EXPECT_FALSE(a.EnMarche());
}

// A holder of the site's lock that does not end when asked (a copy whose
// orderly stop takes long) is waited for as long as the command's second
// word says, then said to be still ending; asked again, it is waited for again.
TEST(FichierPidDuSite, LaCommandeDArretDitQuandLaCopieNAPasFini)
{
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("site", "127.0.0.2", 25176);
    a.Creer(dir.path().toStdString(), {}, "");
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    ASSERT_EQ(a.Arreter(), 0);
    const std::string verrou =
        a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() + "/VN3_Tools_Tandrel.lock";
    const pid_t lent = tests::TenirLeVerrouDuSite(verrou, -1, -1, true);
    ASSERT_GT(lent, 0);
    const std::string copie = "the copy " + std::to_string(lent) + " of the site ";
    for (int fois = 0; fois < 2; ++fois) {
        std::string sortie;
        EXPECT_EQ(Lancer(commande + " 1", dir.path().toStdString(), -1, &sortie, "/bin/sh"), 1) << sortie;
        EXPECT_EQ(sortie, copie + "was asked to stop; waiting for its end (up to 1 s)\n" + copie +
                              "is still ending after 1 s: its day log says how far it is; run this again to wait "
                              "again\n");
    }
    EXPECT_TRUE(Vivant(lent));
    ::kill(lent, SIGKILL);
    ::waitpid(lent, nullptr, 0);
}

// A reader of the site (left readable by all) locks (flock) the settings
// folder and leaves the lock to its child: /proc/locks names the reader's
// ended process, whose pid an unrelated process of the site's owner takes
// (root's own, on a site of root's). The stop command, run by that owner or
// by root, under sh and bash, leaves it running and finds no copy.
TEST(FichierPidDuSite, UnPidReprisSurvitALaCommandeDArret)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs a reader as another user and gives a process a pid: needs root";
    const std::string commande = CommandeDArret("docs/operating.md");
    ASSERT_FALSE(commande.empty());
    const tests::UtilisateurDeTest proprietaire, lecteur;
    ASSERT_TRUE(proprietaire.Cree() && lecteur.Cree()) << "useradd refused to make a user";
    const struct {
        const char *nom;
        bool siteDeRoot;
        bool parRoot;
    } cas[] = {
        {"root's site, root's process, by root", true, true},
        {"the owner's site, the owner's process, by the owner", false, false},
        {"the owner's site, the owner's process, by root", false, true},
    };
    int port = 25180;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("site", "127.0.0.2", port);
        port += 2;
        a.Creer(dir.path().toStdString(), {}, "");
        const int uid = c.siteDeRoot ? 0 : static_cast<int>(proprietaire.uid());
        if (!c.siteDeRoot) {
            Donner(dir.path().toStdString(), a.dossier, uid);
            a.utilisateur = uid;
        }
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
        ASSERT_EQ(a.Arreter(), 0);
        ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {lecteur.uid()}));
        ASSERT_EQ(tests::LancerCommande({"chmod", "-R", "a+rX", a.dossier}), 0);

        pid_t gardien = 0;
        const pid_t repris = tests::FlockDUnPreneurFini(a.dossier + "/Settings/VN3_Tools_Tandrel",
                                                        static_cast<int>(lecteur.uid()),
                                                        static_cast<int>(lecteur.gid()), gardien);
        ASSERT_GT(repris, 0) << "the reader could not lock the settings folder";
        // In the group the command runs in, so that the owner may read its descriptors.
        const pid_t sommeil = tests::SommeilAvecPid(repris, c.siteDeRoot ? -1 : uid, uid);
        struct Fin {
            pid_t gardien, sommeil;
            ~Fin()
            {
                ::kill(gardien, SIGKILL);
                if (sommeil > 0) {
                    ::kill(sommeil, SIGKILL);
                    ::waitpid(sommeil, nullptr, 0);
                }
            }
        } fin{gardien, sommeil};
        ASSERT_EQ(sommeil, repris) << "the pid could not be given again: the test proves nothing";
        ASSERT_NE(Lire("/proc/locks").find(" " + std::to_string(repris) + " "), std::string::npos)
            << "/proc/locks no longer names the reader's ended process: the test proves nothing";
        for (const char *coquille : {"/bin/sh", "/bin/bash"}) {
            SCOPED_TRACE(coquille);
            std::string sortie;
            EXPECT_EQ(Lancer(commande, dir.path().toStdString(), c.parRoot ? -1 : uid, &sortie, coquille), 0) << sortie;
            EXPECT_EQ(sortie, "no copy of the site runs here\n");
            EXPECT_TRUE(Vivant(sommeil)) << "the stop command ended a process that took an ended holder's pid";
        }
    }
}

// On a busy machine, other processes let their locks go while the stop
// command reads /proc/locks, which then skips lines: the fault shim has the
// command's readers of that list let go of locks of their own, listed just
// before the copy's (taken on the same processor), as they read. The
// command still finds the copy and stops it.
TEST(FichierPidDuSite, LaCommandeDArretTrouveLaCopieQuandLesVerrousVontEtViennent)
{
    const std::string fonction = FonctionDArret();
    ASSERT_FALSE(fonction.empty());
    QTemporaryDir dir, verrous;
    ASSERT_TRUE(dir.isValid() && verrous.isValid());
    // The copy takes its locks on the processor given to the shim.
    tests::SurUnProcesseur surUn;
    ASSERT_TRUE(surUn.fixe());
    Poste a("site", "127.0.0.2", 25190);
    a.Creer(dir.path().toStdString(), {}, "");
    const std::string fichierPid = FichierPidDe(a);
    a.Demarrer({});
    const bool tenu = Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS);
    surUn.Liberer();
    ASSERT_TRUE(tenu) << a.Journal();

    const std::string erreurs = verrous.path().toStdString() + ".err";
    const std::string commande = fonction + "export LD_PRELOAD='" TANDREL_FAULT_SHIM "'" +
                                 " TANDREL_TEST_LOCKS_CHURN='" + std::to_string(surUn.processeur()) + ":" +
                                 verrous.path().toStdString() + "'" +
                                 " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n" +
                                 "tandrel_stop '" + a.dossier + "' 2>'" + erreurs + "'";
    std::string sortie;
    EXPECT_EQ(Lancer(commande, "/", -1, &sortie, "/bin/sh"), 0) << sortie;
    EXPECT_EQ(sortie, Arretee(a.Pid()));
    EXPECT_NE(Lire(erreurs).find("TANDREL_TEST_LOCKS_CHURN met"), std::string::npos)
        << "the locks did not come and go: the test proves nothing";
    ::unlink(erreurs.c_str());
    if (!Attendre([&] { return !a.EnMarche(); }, kDelaiS)) {
        ADD_FAILURE() << "the copy still runs: " << a.Journal();
        EXPECT_EQ(a.Arreter(), 0);
    }
}

// A running copy opens and closes descriptors: one named by the listing of
// its /proc/PID/fdinfo may be gone when the stop command reads it (the
// fault shim has that happen to the copy's descriptor 0). The command still
// sees the lock the copy holds, and stops it.
TEST(FichierPidDuSite, LaCommandeDArretTrouveLaCopieQuandUnDescripteurSeFermeEnChemin)
{
    const std::string fonction = FonctionDArret();
    ASSERT_FALSE(fonction.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("site", "127.0.0.2", 25194);
    a.Creer(dir.path().toStdString(), {}, "");
    const std::string fichierPid = FichierPidDe(a);
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();

    const std::string erreurs = dir.path().toStdString() + "/gone";
    const std::string commande = fonction + "export LD_PRELOAD='" TANDREL_FAULT_SHIM "'" +
                                 " TANDREL_TEST_FDINFO_GONE='" + std::to_string(a.Pid()) + ":" + erreurs + "'" +
                                 " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n" +
                                 "tandrel_stop '" + a.dossier + "'";
    std::string sortie;
    EXPECT_EQ(Lancer(commande, "/", -1, &sortie, "/bin/sh"), 0) << sortie;
    EXPECT_EQ(sortie, Arretee(a.Pid()));
    EXPECT_NE(Lire(erreurs).find("TANDREL_TEST_FDINFO_GONE met"), std::string::npos)
        << "no descriptor went: the test proves nothing";
    if (!Attendre([&] { return !a.EnMarche(); }, kDelaiS)) {
        ADD_FAILURE() << "the copy still runs: " << a.Journal();
        EXPECT_EQ(a.Arreter(), 0);
    }
}

} // namespace
