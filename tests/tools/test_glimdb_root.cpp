// glimdb run by root: it writes a folder of an ordinary user as that user,
// and stays out of a folder that another user can change.
#include "tests/common/GroupeDeTest.h"
#include "tests/platform/BtrieveFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

struct Outcome {
    int exit;
    std::string err;
};

Outcome Glimdb(const QStringList &args)
{
    QProcess p;
    p.start(TANDREL_GLIMDB, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) // a hang, not a slow machine
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError().toStdString()};
}

uid_t OwnerOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(GlimdbAsRoot, WritesAUsersFolderAsThatUserAndStaysOutOfWhatAnotherUserCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const tests::UtilisateurDeTest owner;
    ASSERT_TRUE(owner.Cree()) << "useradd refused to make a user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    const std::string rootOnly = root + "/racine";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(rootOnly)));
    const std::string site = root + "/site";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    ASSERT_EQ(::chown(site.c_str(), owner.uid(), owner.gid()), 0);
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs a site only when all its "
                              "folders are one user's and no other user can change them, and ";

    // The owner's folder: made and written as the owner.
    const std::string own = site + "/own";
    Outcome r = Glimdb({"create", QString::fromStdString(own), "--stations", "1"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(OwnerOf(own + "/GLIM067.bt6"), owner.uid()) << r.err;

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
         rootOnly + " belongs to user root (uid 0)"},
        {"a folder of root's that anyone may write",
         [&] {
             const std::string open = root + "/ouvert";
             QDir().mkpath(QString::fromStdString(open));
             ::chmod(open.c_str(), 0777);
             return open;
         },
         "any user may change " + root + "/ouvert"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.lay();
        const auto before = btrtest::Snapshot(rootOnly);
        r = Glimdb({"create", QString::fromStdString(folder), "--stations", "1"});
        EXPECT_NE(r.exit, 0) << r.err;
        EXPECT_EQ(r.err.rfind(debut + c.fault + "; ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(btrtest::Snapshot(rootOnly), before) << "root wrote where the owner's link leads";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/GLIM067.bt6")));
    }
}

} // namespace
