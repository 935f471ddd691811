// glimdb run by root: it stays out of a folder of an ordinary user, naming
// that user, and of a folder that another user can change.
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/PartageDeTest.h"
#include "tests/platform/BtrieveFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int exit;
    std::string err;
};

Outcome Glimdb(const QStringList &args, const std::string &cwd = {})
{
    QProcess p;
    if (!cwd.empty())
        p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(TANDREL_GLIMDB, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) // a hang, not a slow machine
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError().toStdString()};
}

TEST(GlimdbAsRoot, StaysOutOfAUsersFolderAndOfWhatAnotherUserCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const tests::UtilisateurDeTest owner;
    ASSERT_TRUE(owner.Cree()) << "useradd refused to make a user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(tests::OuvrirAuxComptes(root, {owner.uid()}));
    const std::string rootOnly = root + "/racine";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(rootOnly)));
    const std::string site = root + "/site";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    ASSERT_EQ(::chown(site.c_str(), owner.uid(), owner.gid()), 0);
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly "
                              "its own, which no other user can change, and ";
    const std::string qui = "user " + owner.nom() + " (uid " + std::to_string(owner.uid()) + ")";

    // The owner's folder: root stays out, names its owner, for that user to
    // run it from a login of its own, and makes nothing.
    const std::string own = site + "/own";
    Outcome r = Glimdb({"create", "site/own", "--stations", "1"}, root);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(r.err, debut + site + " belongs to " + qui + "; the site is " + qui +
                         "'s: log in as that user and start it there\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(own)));

    const struct {
        const char *what;
        std::function<std::string()> lay; // answers the folder glimdb is given
        std::string fault;
    } cases[] = {
        {"a link of the owner to a folder of root's",
         [&] {
             const std::string link = site + "/lien";
             ::symlink(rootOnly.c_str(), link.c_str());
             ::lchown(link.c_str(), owner.uid(), owner.gid());
             return link;
         },
         // What lies behind the owner's link is not named: the link is.
         site + "/lien leads out of what " + qui + " alone may change"},
        {"a folder of root's that anyone may write",
         [&] {
             const std::string open = root + "/ouvert";
             QDir().mkpath(QString::fromStdString(open));
             ::chmod(open.c_str(), 0777);
             return open;
         },
         "any user may change " + root + "/ouvert"},
        {"a folder of root's with an ACL entry that lets the owner write",
         [&] {
             const std::string acl = root + "/acl";
             QDir().mkpath(QString::fromStdString(acl));
             EXPECT_TRUE(tests::AjouterACL(acl, tests::EntreeACL::Utilisateur, owner.uid(), 7));
             return acl;
         },
         qui + " may change " + root + "/acl"},
        {"a folder of root's with a default ACL entry that lets the owner write what is made in it",
         [&] {
             const std::string acl = root + "/defaut";
             QDir().mkpath(QString::fromStdString(acl));
             EXPECT_TRUE(tests::AjouterACL(acl, tests::EntreeACL::Utilisateur, owner.uid(), 7, true));
             return acl;
         },
         qui + " may change " + root + "/defaut"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.lay();
        EXPECT_EQ(tests::CheminsDAutrui(root, {owner.uid()}), std::vector<std::string>{});
        const auto before = btrtest::Snapshot(rootOnly);
        r = Glimdb({"create", QString::fromStdString(folder), "--stations", "1"});
        EXPECT_NE(r.exit, 0) << r.err;
        EXPECT_EQ(r.err.rfind(debut + c.fault + "; ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(btrtest::Snapshot(rootOnly), before) << "root wrote where the owner's link leads";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/GLIM067.bt6")));
    }
}

// A member of Samba's share group may write any file of the user shares
// folder: a share named in another share's file, and a link to a pipe,
// neither hang root nor lead it into that user's folder; a share of the
// user's own is that user's folder, which root stays out of.
TEST(MachineGlimdbAsRoot, PlantedUserSharesLeadRootNowhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const tests::UtilisateurDeTest owner;
    ASSERT_TRUE(owner.Cree()) << "useradd refused to make a user";
    tests::PartagesDeTest partages;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(tests::OuvrirAuxComptes(root, {owner.uid()}));
    const std::string sienne = root + "/sienne";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sienne)));
    ASSERT_EQ(::chown(sienne.c_str(), owner.uid(), owner.gid()), 0);
    const std::string tube = root + "/tube";
    ASSERT_EQ(::mkfifo(tube.c_str(), 0666), 0);
    const std::string id = std::to_string(::getpid());
    ASSERT_NE(partages.Partager("0evil" + id, "data" + id, sienne, owner.uid(), owner.gid()), "");
    ASSERT_NE(partages.Partager("sienne" + id, "sienne" + id, sienne, owner.uid(), owner.gid()), "");
    ASSERT_TRUE(partages.Lier("pipe" + id, tube));
    const std::string host = QSysInfo::machineHostName().section('.', 0, 0).toStdString();
    const auto before = btrtest::Snapshot(sienne);
    EXPECT_EQ(tests::CheminsDAutrui(root, {owner.uid()}), std::vector<std::string>{});

    const struct {
        const char *what;
        std::string share;
        int exit;
    } cases[] = {
        {"a share named in another share's file", "data" + id, 0},
        {"the user's own share", "sienne" + id, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(root));
        p.start(TANDREL_GLIMDB, {"create", QString::fromStdString("\\\\" + host + "\\" + c.share), "--stations", "1"});
        const bool ended = p.waitForFinished(120000); // a hang, not a slow machine
        if (!ended)
            p.kill();
        p.waitForFinished();
        EXPECT_TRUE(ended) << "root's start hung";
        EXPECT_EQ(p.exitCode(), c.exit) << p.readAllStandardError().toStdString();
        EXPECT_EQ(btrtest::Snapshot(sienne), before) << "root wrote in the user's folder";
    }
}

} // namespace
