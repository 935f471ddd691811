// The folders the scripts make for a site are theirs: made by the script
// itself (a name another user made first is refused, also one made while
// the script runs), under folders nobody else may change or swap a name
// in; a folder given that is there already must be the user's, writable by
// nobody else.
#include "tests/common/ACLDeTest.h"
#include "tests/common/LimiteDAttente.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// Another user of the computer: the folders it "made" are given to it.
constexpr uid_t kAutre = 65534;

std::string Qui(uid_t uid)
{
    const passwd *p = ::getpwuid(uid);
    return "user " + std::string(p ? p->pw_name : std::to_string(uid)) + " (uid " + std::to_string(uid) + ")";
}

bool Donner(const QString &path) { return ::chown(QFile::encodeName(path).constData(), kAutre, kAutre) == 0; }

bool Mode(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

void Script(const QString &path, const QByteArray &body)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// What FOLDER holds, nothing when it is not there.
QStringList Tient(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

TEST(SiteFolders, AScriptMakesItsFolderItselfUnderFoldersNobodyElseMayChange)
{
    const bool root = ::geteuid() == 0;
    enum Lequel { Site, DeuxPostes };
    const char *noms[] = {"sample-site.sh", "two-computers.sh"};
    const struct {
        const char *what;
        std::vector<Lequel> scripts;
        std::function<void(const QString &above, const QString &target)> lay;
        bool needsRoot;
        // For each script: empty for a site made, else the line after "NAME: "
        // (ABOVE, TARGET and GROUP standing for theirs).
        std::vector<QString> err;
    } cases[] = {
        {"a new name in a folder of the user's", {Site}, [](const QString &, const QString &) {}, false, {""}},
        {"a new name in a folder not there yet, made the same way", {Site},
         [](const QString &above, const QString &) { ASSERT_TRUE(QDir().rmdir(above)); }, false, {""}},
        {"a new name in a sticky folder any user may write (as /tmp)", {Site},
         [](const QString &above, const QString &) { ASSERT_TRUE(Mode(above, 01777)); }, false, {""}},
        {"a new name in a folder any user may write", {Site, DeuxPostes},
         [](const QString &above, const QString &) { ASSERT_TRUE(Mode(above, 0777)); }, false,
         {"TARGET is not made, since any user may change ABOVE", "TARGET is not made, since any user may change ABOVE"}},
        // Root's group, which nobody else may join, is root's alone; a
        // user's own cannot be told so (gshadow is root's).
        {"a new name in a folder that a group of root's alone may write", {Site},
         [](const QString &above, const QString &) {
             ASSERT_EQ(::chown(QFile::encodeName(above).constData(), 0, 0), 0);
             ASSERT_TRUE(Mode(above, 0775));
         },
         true, {""}},
        // An ACL entry lets its user or group in whatever the mode shows
        // (root's group, alone, stands for the mask).
        {"a new name in a folder of root's that an ACL entry lets another user write", {Site, DeuxPostes},
         [](const QString &above, const QString &) {
             ASSERT_EQ(::chown(QFile::encodeName(above).constData(), 0, 0), 0);
             ASSERT_TRUE(tests::AjouterACL(above.toStdString(), tests::EntreeACL::Utilisateur, kAutre, 7));
         },
         true, {"TARGET is not made, since ABOVE has an ACL", "TARGET is not made, since ABOVE has an ACL"}},
        {"a new name in a folder of the user's with an ACL entry for another group", {Site, DeuxPostes},
         [](const QString &above, const QString &) {
             ASSERT_TRUE(tests::AjouterACL(above.toStdString(), tests::EntreeACL::Groupe, kAutre, 5));
         },
         false, {"TARGET is not made, since ABOVE has an ACL", "TARGET is not made, since ABOVE has an ACL"}},
        {"a new name in a folder its group may write", {Site, DeuxPostes},
         [](const QString &above, const QString &) {
             // A group nobody is in, when root (a program may take it).
             if (::geteuid() == 0)
                 ASSERT_EQ(::chown(QFile::encodeName(above).constData(), 0, kAutre), 0);
             ASSERT_TRUE(Mode(above, 0775));
         },
         false,
         {"TARGET is not made, since the members of group GROUP may change ABOVE",
          "TARGET is not made, since the members of group GROUP may change ABOVE"}},
        {"a new name in another user's folder", {Site, DeuxPostes},
         [](const QString &above, const QString &) { ASSERT_TRUE(Donner(above)); }, true,
         {"TARGET is not made, since ABOVE belongs to " + QString::fromStdString(Qui(kAutre)),
          "TARGET is not made, since ABOVE belongs to " + QString::fromStdString(Qui(kAutre))}},
        {"a folder there already, another user's", {Site, DeuxPostes},
         [](const QString &, const QString &target) {
             ASSERT_TRUE(QDir().mkdir(target));
             ASSERT_TRUE(Donner(target));
         },
         true, {"TARGET is not used, since TARGET belongs to " + QString::fromStdString(Qui(kAutre)), "TARGET exists"}},
        {"a folder there already, the user's, that any user may write", {Site, DeuxPostes},
         [](const QString &, const QString &target) {
             ASSERT_TRUE(QDir().mkdir(target));
             ASSERT_TRUE(Mode(target, 0777));
         },
         false, {"TARGET is not used, since any user may change TARGET", "TARGET exists"}},
        {"a folder there already, the user's, holding another user's", {Site},
         [](const QString &, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target + "/Settings"));
             ASSERT_TRUE(Donner(target + "/Settings"));
         },
         true, {"TARGET is not used, since TARGET/Settings belongs to " + QString::fromStdString(Qui(kAutre))}},
        {"a folder there already, the user's", {Site, DeuxPostes},
         [](const QString &, const QString &target) { ASSERT_TRUE(QDir().mkdir(target)); }, false, {"", "TARGET exists"}},
        // The first mkdir the script runs finds another user's folder made
        // at the name a moment before.
        {"another user's folder made at the name while the script runs", {Site, DeuxPostes},
         [](const QString &above, const QString &target) {
             Script(above + "/../bin/mkdir", "[ -e '" + target.toUtf8() + "' ] || { /bin/mkdir '" + target.toUtf8() +
                                                  "' && chown 65534:65534 '" + target.toUtf8() + "'; }\n"
                                                  "exec /bin/mkdir \"$@\"\n");
         },
         true, {"TARGET exists", "TARGET exists"}},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && !root)
            continue;
        for (size_t i = 0; i < c.scripts.size(); ++i) {
            const char *nom = noms[c.scripts[i]];
            SCOPED_TRACE(std::string(c.what) + ", " + nom);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString above = QFileInfo(dir.path()).canonicalFilePath() + "/above";
            const QString target = above + "/site";
            ASSERT_TRUE(QDir().mkdir(above));
            ASSERT_TRUE(Mode(above, 0755));
            // Stand-ins of the built programs: the refusals come before them.
            const QString build = dir.path() + "/build";
            Script(build + "/mainwindow/VN3_Tools_Tandrel", "exit 1\n");
            Script(build + "/tools/glimdb/glimdb", "exit 1\n");
            c.lay(above, target);
            if (HasFatalFailure())
                return;
            const QStringList avant = Tient(target);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PATH", dir.path() + "/bin:" + env.value("PATH"));
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QString(TANDREL_SOURCE_DIR) + "/scripts/" + nom,
                    c.scripts[i] == Site ? QStringList{target} : QStringList{target, build});
            ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
            const std::string err = p.readAllStandardError().toStdString();
            if (c.err[i].isEmpty()) {
                EXPECT_EQ(p.exitCode(), 0) << err;
                EXPECT_EQ(p.readAllStandardOutput().toStdString(), "Sample site created in " + target.toStdString() + "\n");
                EXPECT_TRUE(QFileInfo(target + "/Settings/VN3_Config.ini").isFile());
                EXPECT_EQ(QFileInfo(target).ownerId(), ::geteuid());
                continue;
            }
            const QFileInfo au(above);
            const QString groupe = au.group() + " (gid " + QString::number(au.groupId()) + ")";
            const QString ligne = QString(c.err[i])
                                      .replace("TARGET", target)
                                      .replace("ABOVE", above)
                                      .replace("GROUP", groupe);
            EXPECT_EQ(p.exitCode(), 2) << err;
            EXPECT_EQ(err, nom + (": " + ligne).toStdString() +
                               "; give a new folder in one of your own (under your home folder, or made by mktemp -d)\n");
            // Nothing was written there.
            EXPECT_EQ(Tient(target), avant);
        }
    }
}

} // namespace
