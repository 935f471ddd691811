// The paths that a line gives the operator, pasted as written into the
// command its row in the handbook gives, act on the file the line means,
// whatever bytes the folder names hold: the day log's link warning, the
// nightly restart's refusals, the launcher's refusal. A program folder
// whose name is no UTF-8, which the program's paths cannot name, stops the
// program and the launcher with a line that names it.
#include "Poste.h"
#include "Relance.h"

#include "tests/common/ACLDeTest.h"
#include "tests/common/DossierTemporaire.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/MotsDuRefus.h"

#include <QDate>
#include <QProcess>
#include <QTime>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The folder names of the table: a blank, quotes, a newline ending the
// name, a byte that is no UTF-8.
const struct {
    const char *cas;
    std::string nom;
} kNoms[] = {
    {"a blank", "un dossier"},
    {"quotes", "l'autre \"x\""},
    {"a newline ending the name", "fin\n"},
    {"a byte that is no UTF-8", "d\xff x"},
};
// A program folder with a blank and a quote, so that each line's own PATH is quoted too.
const std::string kPoste = "A l'x";

// The device and inode of PATH, not followed; "" when nothing is there.
std::string Inode(const std::string &chemin)
{
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0 ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "";
}

// COMMAND run by SHELL ("sh" or "bash") as the operator types it, as USER
// when given: its status and its output.
std::pair<int, std::string> Shell(const char *shell, const std::string &commande,
                                  const tests::UtilisateurDeTest *user = nullptr)
{
    QProcess p;
    const QStringList arguments{"-c", QString::fromStdString(commande)};
    if (user)
        p.start("setpriv", QStringList{QStringLiteral("--reuid=%1").arg(user->uid()),
                                       QStringLiteral("--regid=%1").arg(user->gid()), "--clear-groups", shell} +
                               arguments);
    else
        p.start(shell, arguments);
    p.waitForFinished(-1);
    return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

// Whether WORD, run by bash and by sh, names the file at CHEMIN (not followed).
void NommeLeFichier(const std::string &mot, const std::string &chemin)
{
    const std::string inode = Inode(chemin);
    ASSERT_NE(inode, "") << chemin;
    for (const char *shell : {"bash", "sh"})
        EXPECT_EQ(Shell(shell, "stat -c %d:%i -- " + mot), std::make_pair(0, inode + "\n")) << shell << " " << mot;
}

// The word after TEXTE in the first line of JOURNAL that holds it.
std::string MotApres(const std::string &journal, const std::string &texte)
{
    const size_t p = journal.find(texte);
    if (p == std::string::npos)
        return "(no \"" + texte + "\")";
    return tests::MotALaPosition(journal.substr(0, journal.find('\r', p)), p + texte.size());
}

// A name with a newline cannot be written in a settings file: the site's
// drive C is where the program puts an unlisted one, under "Lecteurs"
// beside it, and the sample site's "C" a link to it for the test's reads.
// The program's settings file a link to an empty one (it also holds the
// marker, which the program never writes through a link).
void SansTableDesLecteurs(const Poste &a, const std::string &reglages)
{
    fs::create_directories(a.dossier + "/Lecteurs");
    fs::rename(a.dossier + "/C", a.dossier + "/Lecteurs/C");
    fs::create_symlink("Lecteurs/C", a.dossier + "/C");
    const std::string fichier = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini";
    fs::remove(fichier);
    std::ofstream(reglages) << "";
    fs::create_symlink(reglages, fichier);
}

mode_t Droits(const std::string &chemin)
{
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 ? st.st_mode : 07777;
}

std::string Aujourdhui() { return QDate::currentDate().toString("yyyyMMdd").toStdString(); }

bool PresDeMinuit(int secondes)
{
    return QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - secondes) * 1000;
}

} // namespace

// Links where the program writes its lines: at the day file's name, and
// at its settings file, which holds the marker. The warning's FILE, pasted
// into the handbook's "rm FILE", removes the day file's link and nothing
// else, and the next lines go to the day file; its PATH names the file
// that took the lines. The marker's FILE, pasted into the handbook's "cp
// --remove-destination", puts the file in the link's place, and its "grep"
// sees the marker down, then raised after the restart.
TEST(CheminsDesLignes, LesLiensDuJournalEtDuMarqueurSeReparentParLesCommandesDeLeursLignes)
{
    for (const auto &n : kNoms) {
        if (PresDeMinuit(60))
            GTEST_SKIP() << "within a minute of midnight";
        if (n.nom.find('\xff') != std::string::npos)
            continue; // no program runs there: see the last test
        SCOPED_TRACE(n.cas);
        const tests::DossierTemporaire dir;
        ASSERT_TRUE(dir.valide());
        Poste a(kPoste, "127.0.0.2", 23920);
        a.Creer(dir.chemin() + "/" + n.nom, {}, "");
        const std::string reglages = dir.chemin() + "/reglages.Ini";
        SansTableDesLecteurs(a, reglages);
        const std::string logs = a.dossier + "/Lecteurs/C/Vemmet/Histo_VN3_Tools_Tandrel/";
        fs::create_directories(logs);
        const std::string ailleurs = dir.chemin() + "/ailleurs.Log";
        std::ofstream(ailleurs) << "x\n";
        const std::string jour = logs + Aujourdhui() + ".Log", alternatif = logs + Aujourdhui() + "(1).Log";
        fs::create_symlink(ailleurs, jour);
        // Root runs no site whose settings file is a link: the site is then
        // an ordinary user's, who runs it and pastes the mends.
        std::unique_ptr<tests::UtilisateurDeTest> proprietaire;
        if (::geteuid() == 0) {
            proprietaire = std::make_unique<tests::UtilisateurDeTest>();
            ASSERT_TRUE(proprietaire->Cree()) << "useradd refused to make a user";
            ASSERT_TRUE(tests::OuvrirAuxComptes(dir.chemin(), {proprietaire->uid()}));
            for (const auto &e : fs::recursive_directory_iterator(dir.chemin()))
                ASSERT_EQ(::lchown(e.path().c_str(), proprietaire->uid(), proprietaire->gid()), 0);
            a.utilisateur = static_cast<int>(proprietaire->uid());
            a.groupe = static_cast<int>(proprietaire->gid());
        }

        a.Demarrer();
        ASSERT_TRUE(Attendre([&] { return Lire(alternatif).find("not told") != std::string::npos; }, kDelaiS))
            << Lire(alternatif) << Lire(a.dossier + "/sortie.txt");
        const std::string j = Lire(alternatif);
        const std::string fichier = MotApres(j, "Warning: Lib_Public:TraceLog: the day file ");
        const std::string chemin = MotApres(j, "): the day's lines go to ");
        NommeLeFichier(fichier, jour);
        NommeLeFichier(chemin, alternatif);
        // The handbook's mends, as the site's owner.
        EXPECT_EQ(Shell("sh", "rm " + fichier, proprietaire.get()).first, 0) << fichier;
        EXPECT_FALSE(fs::exists(fs::symlink_status(jour))) << j;
        EXPECT_EQ(Lire(ailleurs), "x\n");

        const std::string marqueur = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini";
        const size_t m = j.find("Warning: Frm_Main:Form_Load: marker not raised (Actif=1, Computer=");
        ASSERT_NE(m, std::string::npos) << j;
        const std::string mot = tests::MotALaPosition(j, j.find("): ", m) + 3);
        NommeLeFichier(mot, marqueur);
        const std::string leve = "grep -a -c '^Actif=1' " + mot;
        EXPECT_EQ(Shell("sh", leve).second, "0\n") << "the row's check does not see the marker down";
        EXPECT_EQ(Shell("sh", "cp --remove-destination \"$(readlink -f " + mot + ")\" " + mot, proprietaire.get()).first,
                  0)
            << mot;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marqueur)));
        // The row's check, once the program is started again.
        EXPECT_EQ(a.Arreter(), 0);
        a.Demarrer();
        ASSERT_TRUE(Attendre([&] { return Lire(jour).find("----- Init: Duration:") != std::string::npos; }, kDelaiS))
            << Lire(jour) << Lire(a.dossier + "/sortie.txt");
        if (n.nom.find('"') == std::string::npos) {
            // (The marker is raised once the start-up is over.)
            EXPECT_TRUE(Attendre([&] { return Shell("sh", leve) == std::make_pair(0, std::string("1\n")); }, kDelaiS))
                << mot << Lire(jour);
        } else {
            // No settings file is written under a name that Windows refuses.
            EXPECT_TRUE(Attendre([&] { return Lire(jour).find("File name refused") != std::string::npos; }, kDelaiS))
                << Lire(jour);
            EXPECT_EQ(Shell("sh", leve).second, "0\n");
        }

        EXPECT_EQ(a.Arreter(), 0);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(jour)));
        EXPECT_NE(Lire(jour).find("Form_Unload: End"), std::string::npos) << Lire(alternatif);
    }
}

// This computer's folder of the site closed to its owner's writes: the
// pid file goes under /tmp, and the warning's FOLDER, pasted as written
// into the handbook's "chmod 700 FOLDER" by the site's user, brings it
// back into the site at the next start. Run as an ordinary user (the
// test's user when root), in a folder whose name holds a blank.
TEST(CheminsDesLignes, LeDossierDuFichierPidSeRepareParLaCommandeDeSaLigne)
{
    const tests::DossierTemporaire dir;
    ASSERT_TRUE(dir.valide());
    std::optional<tests::UtilisateurDeTest> user;
    if (::geteuid() == 0) {
        user.emplace();
        ASSERT_TRUE(user->Cree()) << "useradd refused to make a user";
    }
    Poste a(kPoste, "127.0.0.2", 24720);
    a.Creer(dir.chemin() + "/un dossier", {}, "");
    if (user) {
        ::chmod((dir.chemin() + "/un dossier").c_str(), 0755);
        Donner(dir.chemin(), a.dossier, static_cast<int>(user->uid()));
        a.utilisateur = static_cast<int>(user->uid());
    }
    const std::string dossier = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste();
    const std::string avertissement = "Warning: Instance: the pid file cannot be kept in the site's folder ";
    const auto demarrer = [&](size_t n) {
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == n; }, kDelaiS))
            << a.Journal() << Lire(a.dossier + "/sortie.txt");
        EXPECT_EQ(a.Arreter(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(demarrer(1));
    ASSERT_EQ(::chmod(dossier.c_str(), 0500), 0);
    ASSERT_NO_FATAL_FAILURE(demarrer(2));
    const std::string j = a.Journal();
    ASSERT_NE(j.find(avertissement), std::string::npos) << j;
    const std::string mot = MotApres(j, avertissement);
    NommeLeFichier(mot, dossier);
    EXPECT_NE(j.find(mot + " (Permission denied)"), std::string::npos) << j;
    EXPECT_EQ(Shell("sh", "chmod 700 " + mot, user ? &*user : nullptr).first, 0) << mot;
    ASSERT_NO_FATAL_FAILURE(demarrer(3));
    EXPECT_EQ(Compter(a.Journal(), avertissement), 1u) << a.Journal();
}

// The nightly restart refused: the launcher beside the program a link to
// a file in a folder others may change. Every path of the line works
// pasted as written: "ls -lL PATH" shows the launcher, and "chmod go-w
// FILE" mends the folder. The line reaches the copy's terminal too.
TEST(CheminsDesLignes, LaRelanceRefuseeDonneDesCheminsQueSaLigneDuManuelPrendTelsQuels)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto &n : kNoms) {
        if (PresDeMinuit(120))
            GTEST_SKIP() << "within two minutes of midnight";
        SCOPED_TRACE(n.cas);
        const tests::DossierTemporaire dir;
        ASSERT_TRUE(dir.valide());
        const std::string racine = dir.chemin();
        Poste a(kPoste, "127.0.0.2", 23930);
        a.Creer(racine, {}, "");
        const std::string ouvert = racine + "/" + n.nom;
        ASSERT_EQ(::mkdir(ouvert.c_str(), 0755), 0);
        const std::string options = PreparerRelance(a, ouvert + "/VN3_Tools_Tandrel_Launcher");
        ASSERT_EQ(::chmod(ouvert.c_str(), 0757), 0);

        const Menage menage{racine};
        // The first name's first run has its first tick late, past its restart time.
        ASSERT_NO_FATAL_FAILURE(DemarrerAvantLaRelance(a, options, racine, &n == kNoms));
        if (::testing::Test::IsSkipped())
            return;
        const std::string debut = "Err: Frm_MainBis:Timer01s_Timer: Restart cancelled: the launcher ";
        ASSERT_TRUE(Attendre([&] { return a.Journal().find(debut) != std::string::npos; }, kDelaiS)) << a.Journal();
        EXPECT_EQ(a.Arreter(), 0);
        const std::string j = a.Journal();
        const std::string ligne = j.substr(j.find(debut), j.find('\r', j.find(debut)) - j.find(debut));
        EXPECT_NE(Lire(a.dossier + "/sortie.txt").find(ligne + "\n"), std::string::npos)
            << "not on the terminal: " << ligne;
        const std::string lanceur = MotApres(ligne, debut);
        NommeLeFichier(lanceur, a.dossier + "/VN3_Tools_Tandrel_Launcher");
        EXPECT_EQ(Shell("bash", "ls -lL " + lanceur).first, 0) << lanceur;
        EXPECT_EQ(Shell("sh", "ls -lL " + lanceur).first, 0) << lanceur;
        const std::string refus = " would not be started: ";
        ASSERT_NE(ligne.find(lanceur + refus), std::string::npos) << ligne;
        const auto groupes = tests::GroupesDuRefus(ligne.substr(ligne.find(lanceur + refus) + lanceur.size() + refus.size()));
        ASSERT_EQ(groupes.size(), 1u) << ligne;
        EXPECT_EQ(groupes[0].first, "dossier modifiable par le groupe ou les autres") << ligne;
        NommeLeFichier(groupes[0].second, ouvert);
        EXPECT_EQ(tests::CommandeDuManuel("chmod go-w", groupes[0].second), 0) << groupes[0].second;
        EXPECT_EQ(Droits(ouvert) & 0022, 0u);
    }
}

// The launcher that the system will not start (no program format): its
// PATH, pasted into the handbook's "ls -lL PATH", shows it.
TEST(CheminsDesLignes, UnLanceurQuiNeDemarrePasSeMontreParLeLsDeSaLigne)
{
    if (PresDeMinuit(120))
        GTEST_SKIP() << "within two minutes of midnight";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const tests::DossierTemporaire dir;
    ASSERT_TRUE(dir.valide());
    const std::string racine = dir.chemin();
    Poste a(kPoste, "127.0.0.2", 23935);
    a.Creer(racine, {}, "");
    const std::string options = PreparerRelance(a, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string lanceur = a.dossier + "/VN3_Tools_Tandrel_Launcher";
    fs::remove(lanceur);
    std::ofstream(lanceur) << "no program\n";
    fs::permissions(lanceur, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    const Menage menage{racine};
    ASSERT_NO_FATAL_FAILURE(DemarrerAvantLaRelance(a, options, racine));
    if (::testing::Test::IsSkipped())
        return;
    const std::string debut = "Err: Frm_MainBis:Timer01s_Timer: Restart cancelled: the launcher could not be started: ";
    ASSERT_TRUE(Attendre([&] { return a.Journal().find(debut) != std::string::npos; }, kDelaiS)) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
    const std::string mot = MotApres(a.Journal(), debut);
    EXPECT_NE(Lire(a.dossier + "/sortie.txt").find(debut + mot + "\n"), std::string::npos);
    NommeLeFichier(mot, lanceur);
    for (const char *shell : {"bash", "sh"}) {
        const auto [statut, sortie] = Shell(shell, "ls -lL " + mot);
        EXPECT_EQ(statut, 0) << shell << " " << mot;
        EXPECT_EQ(sortie.rfind("-rwx", 0), 0u) << sortie;
    }
}

// The launcher refuses a program file that is a link to a file in a folder
// others may change: its PATH names the program file, and "chmod go-w
// FILE" on the line's FILE as written mends the very folder, whatever its
// name holds.
TEST(CheminsDesLignes, LeRefusDuLanceurNommeLeVraiDossierQuelQueSoitSonNom)
{
    for (const auto &n : kNoms) {
        if (PresDeMinuit(60))
            GTEST_SKIP() << "within a minute of midnight";
        SCOPED_TRACE(n.cas);
        const tests::DossierTemporaire dir;
        ASSERT_TRUE(dir.valide());
        const std::string racine = dir.chemin();
        Poste a(kPoste, "127.0.0.2", 23940);
        a.Creer(racine, {}, "");
        const std::string ouvert = racine + "/" + n.nom;
        const std::string programme = a.dossier + "/VN3_Tools_Tandrel";
        ASSERT_EQ(::mkdir(ouvert.c_str(), 0755), 0);
        fs::rename(programme, ouvert + "/VN3_Tools_Tandrel");
        fs::create_symlink(ouvert + "/VN3_Tools_Tandrel", programme);
        std::optional<tests::UtilisateurDeTest> user;
        if (::geteuid() == 0) {
            user.emplace();
            ASSERT_TRUE(user->Cree()) << "useradd refused to make a user";
        }
        ASSERT_EQ(::chmod(ouvert.c_str(), 0757), 0);
        ASSERT_NO_FATAL_FAILURE(LancerLeLanceurQuiRefuse(a, user ? &*user : nullptr, racine));
        const std::string j = a.Journal();
        const std::string debut = "Err: Frm_Main_Launch: programme non lanc\xC3\xA9: ";
        ASSERT_NE(j.find(debut), std::string::npos) << j;
        const std::string ligne = j.substr(j.find(debut), j.find('\r', j.find(debut)) - j.find(debut));
        const std::string chemin = MotApres(ligne, debut);
        NommeLeFichier(chemin, programme);
        const auto groupes = tests::GroupesDuRefus(ligne.substr(debut.size() + chemin.size() + 2));
        ASSERT_EQ(groupes.size(), 1u) << ligne;
        EXPECT_EQ(groupes[0].first, "dossier modifiable par le groupe ou les autres") << ligne;
        NommeLeFichier(groupes[0].second, ouvert);
        // The handbook's mend, by the user who runs the program.
        EXPECT_EQ(Shell("sh", "chmod go-w " + groupes[0].second, user ? &*user : nullptr).first, 0)
            << groupes[0].second;
        EXPECT_EQ(Droits(ouvert) & 0022, 0u);
    }
}

// A program file that the system will not start (no program format),
// though nothing is to mend: the launcher's PATH, pasted into the
// handbook's "ls -lL PATH", shows it.
TEST(CheminsDesLignes, UnProgrammeQuiNeDemarrePasSeMontreParLeLsDeLaLigneDuLanceur)
{
    if (PresDeMinuit(60))
        GTEST_SKIP() << "within a minute of midnight";
    const tests::DossierTemporaire dir;
    ASSERT_TRUE(dir.valide());
    Poste a(kPoste, "127.0.0.2", 23945);
    a.Creer(dir.chemin(), {}, "");
    const std::string programme = a.dossier + "/VN3_Tools_Tandrel";
    fs::remove(programme);
    std::ofstream(programme) << "no program\n";
    fs::permissions(programme, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::optional<tests::UtilisateurDeTest> user;
    if (::geteuid() == 0) {
        user.emplace();
        ASSERT_TRUE(user->Cree()) << "useradd refused to make a user";
    }
    ASSERT_NO_FATAL_FAILURE(LancerLeLanceurQuiRefuse(a, user ? &*user : nullptr, dir.chemin()));
    const std::string debut = "Err: Frm_Main_Launch: lancement impossible: ";
    const std::string mot = MotApres(a.Journal(), debut);
    NommeLeFichier(mot, programme);
    for (const char *shell : {"bash", "sh"}) {
        const auto [statut, sortie] = Shell(shell, "ls -lL " + mot, user ? &*user : nullptr);
        EXPECT_EQ(statut, 0) << shell << " " << mot;
        EXPECT_EQ(sortie.rfind("-rwx", 0), 0u) << sortie;
    }
}

// A program folder whose name is no UTF-8: the program's paths, which are
// texts, would name another folder. The program and the launcher each stop
// at once with a line on the terminal whose word names the real folder, and
// nothing is made beside it.
TEST(CheminsDesLignes, UnDossierDuProgrammeQuiNEstPasEnUtf8ArreteLeProgrammeEtLeLanceur)
{
    const tests::DossierTemporaire dir;
    ASSERT_TRUE(dir.valide());
    const std::string racine = dir.chemin();
    Poste a("A", "127.0.0.2", 23950);
    a.Creer(racine, {}, "");
    const std::string dossier = racine + "/d\xff x";
    fs::rename(a.dossier, dossier);
    fs::copy_file(TANDREL_LANCEUR, dossier + "/VN3_Tools_Tandrel_Launcher");
    std::string mot;
    for (const char *fichier : {"VN3_Tools_Tandrel", "VN3_Tools_Tandrel_Launcher"}) {
        SCOPED_TRACE(fichier);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.chemin()));
        // (A QProcess takes paths as texts, which lose that byte: a shell goes there.)
        p.start("/bin/sh", {"-c", QStringLiteral("cd \"$(printf 'd\\377 x')\" && exec ./%1").arg(fichier)});
        ASSERT_TRUE(p.waitForFinished(kDelaiS * 1000));
        EXPECT_EQ(p.exitCode(), 1);
        const std::string sortie = p.readAllStandardError().toStdString();
        const std::string debut = "Err: Instance: the program folder ";
        const size_t d = sortie.find(debut);
        ASSERT_NE(d, std::string::npos) << sortie;
        EXPECT_NE(sortie.find(" has a name that is not UTF-8, which the program cannot name: this copy stops; rename "
                              "the folder\n",
                              d),
                  std::string::npos)
            << sortie;
        mot = MotApres(sortie, debut);
        NommeLeFichier(mot, dossier);
        std::vector<std::string> entrees;
        for (const auto &e : fs::directory_iterator(racine))
            entrees.push_back(e.path().filename().string());
        EXPECT_EQ(entrees, std::vector<std::string>{"d\xff x"});
    }
    // The handbook's mend, FOLDER as the line writes it.
    EXPECT_EQ(Shell("sh", "mv " + mot + " " + racine + "/renomme").first, 0) << mot;
    EXPECT_TRUE(fs::is_regular_file(racine + "/renomme/VN3_Tools_Tandrel"));
}
