// The pid file the launcher finds the program by: where it lives, who may
// read it as valid, and that an instance removes only its own.
#include "foundation/FichierPid.h"
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program runs from a folder of the test's own: its site.
class PidFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ancien_ = DossierApplication;
        DossierApplication = dossier_.path().toStdString() + "/";
    }
    void TearDown() override { DossierApplication = ancien_; }
    static int64_t lire() { return LireFichierPid(DossierApplication); }
    static void ecrire(const std::string &contenu, mode_t mode)
    {
        ASSERT_TRUE(PreparerDossierInstance());
        ::unlink(FichierPid().c_str());
        const int fd = ::open(FichierPid().c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contenu.data(), contenu.size()), static_cast<ssize_t>(contenu.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    }
    static std::string contenu()
    {
        QFile f(QString::fromStdString(FichierPid()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(absent)";
    }

    QTemporaryDir dossier_;
    std::string ancien_;
};

TEST_F(PidFileTest, WrittenPrivateInTheSitesInstanceFolderAndRemovedAtTheEnd)
{
    // In the folder of this computer's identity, which other computers
    // sharing the program folder do not use and a new host name keeps.
    QFile id("/etc/machine-id");
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    const std::string poste = id.readLine().trimmed().toStdString();
    EXPECT_EQ(FichierPid(),
              dossier_.path().toStdString() + "/Settings/VN3_Tools_Tandrel/Instance/" + poste + "/VN3_Tools_Tandrel.pid");
    EXPECT_EQ(FichierPid(), FichierPid(DossierApplication));
    ASSERT_TRUE(EcrireFichierPid());
    EXPECT_EQ(contenu(), std::to_string(::getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(FichierPid().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(DossierInstance().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(lire(), ::getpid());
    // Held while this copy runs: whoever finds it held finds this pid in it.
    const int autre = ::open(FichierPid().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(autre, 0);
    EXPECT_NE(::flock(autre, LOCK_SH | LOCK_NB), 0);
    ::close(autre);

    SupprimerFichierPid();
    EXPECT_EQ(contenu(), "(absent)");
    EXPECT_EQ(lire(), 0);
}

TEST_F(PidFileTest, ANewerInstancesFileIsNotRemoved)
{
    ecrire("123456\n", 0600);
    SupprimerFichierPid();
    EXPECT_EQ(contenu(), "123456\n");
}

TEST_F(PidFileTest, OnlyAPrivateFileHoldingOnePidIsRead)
{
    const struct {
        const char *contenu;
        mode_t mode;
        int64_t attendu;
    } cas[] = {
        {"4242\n", 0600, 4242},
        {"4242", 0600, 4242},
        {"4242\n", 0644, 4242},
        {"4242\n", 0620, 0},
        {"4242\n", 0602, 0},
        {"", 0600, 0},
        {"\n", 0600, 0},
        {"42a\n", 0600, 0},
        {"-42\n", 0600, 0},
        {" 42\n", 0600, 0},
        {"42\n\n", 0600, 0},
        {"1\n", 0600, 0},
        {"99999999999\n", 0600, 0},
        {"00000000000000000000000000000000042\n", 0600, 0},
    };
    for (const auto &c : cas) {
        ecrire(c.contenu, c.mode);
        EXPECT_EQ(lire(), c.attendu) << c.contenu << " " << std::oct << c.mode;
    }
}

TEST_F(PidFileTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    ASSERT_TRUE(PreparerDossierInstance());
    const QString cible = dossier_.filePath("ailleurs");
    QFile f(cible);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("4242\n");
    f.close();
    ASSERT_TRUE(QFile::link(cible, QString::fromStdString(FichierPid())));
    EXPECT_EQ(lire(), 0);
    // Writing replaces the link, never the file it points to.
    ASSERT_TRUE(EcrireFichierPid());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(FichierPid())).isSymLink());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "4242\n");
}

} // namespace
