// The pid file names the copy that holds the site, where the handbook says,
// and the handbook's stop command stops that copy and nothing else.
#include "Poste.h"

#include "tests/common/AutrePoste.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kDelaiS = 90;

size_t Demarrages(const Poste &p) { return Compter(p.Journal(), "----- Init: Duration:"); }

std::string IdentiteDuPoste()
{
    std::ifstream f("/etc/machine-id");
    std::string id;
    f >> id;
    return id;
}

// The first command of FICHIER (a file of the sources) between backquotes
// that names the pid file and signals.
std::string CommandeDArret(const std::string &fichier)
{
    std::ifstream f(std::string(TANDREL_SOURCE_DIR) + "/" + fichier);
    std::stringstream s;
    s << f.rdbuf();
    const QStringList morceaux = QString::fromStdString(s.str()).split('`');
    for (qsizetype i = 1; i < morceaux.size(); i += 2)
        if (morceaux[i].contains("kill") && morceaux[i].contains("VN3_Tools_Tandrel.pid"))
            return morceaux[i].toStdString();
    return {};
}

// Runs COMMANDE as a terminal would, from the folder DOSSIER.
int Lancer(const std::string &commande, const std::string &dossier)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dossier));
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start("/bin/bash", {"-c", QString::fromStdString(commande)});
    return p.waitForFinished(30000) ? p.exitCode() : -1;
}

bool Vivant(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// The stop command that the handbook and the README give, read from them and
// run as written beside the site (named "site" there): a pid file left by a
// killed copy whose pid another process has taken since leaves that process
// running; a running copy stops at once.
TEST(FichierPidDuSite, LaCommandeDArretDuManuelNArreteQueLaCopieDuSite)
{
    for (const char *document : {"docs/operating.md", "README.md"}) {
        SCOPED_TRACE(document);
        const std::string commande = CommandeDArret(document);
        ASSERT_FALSE(commande.empty()) << "no stop command in " << document;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("site", "127.0.0.2", 24460);
        a.Creer(dir.path().toStdString(), {}, "");

        const std::string fichierPid =
            a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() + "/VN3_Tools_Tandrel.pid";
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == a.Pid(); }, kDelaiS)) << a.Journal();
        ASSERT_EQ(Lancer(commande, dir.path().toStdString()), 0) << commande;
        ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, 10)) << "the copy still runs: " << a.Journal();
        EXPECT_EQ(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 1u) << a.Journal();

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
        const std::string fichier =
            lectureSeule ? FichierPidDit(a.Journal())
                         : a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() + "/VN3_Tools_Tandrel.pid";
        ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichier) == a.Pid(); }, 10)) << fichier << "\n" << a.Journal();

        batch.Demarrer({"/Batch="});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
        EXPECT_EQ(batch.Arreter(), 0);
        EXPECT_EQ(PidDuFichier(fichier), a.Pid()) << fichier;
        EXPECT_EQ(a.Arreter(), 0);
        EXPECT_FALSE(fs::exists(fichier)) << fichier;
    }
}

} // namespace
