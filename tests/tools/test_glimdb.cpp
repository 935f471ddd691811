#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/platform/BtrieveFixture.h"
#include "tools/glimdb/Glimdb.h"

#include "platform/btrieve/RecordFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace btrtest;

namespace {

struct Result {
    int exit;
    std::string out, err;
};

class GlimdbTest : public BtrieveTest {
protected:
    Result run(std::vector<std::string> args, const std::string &input = "")
    {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int exit = glimdb::Run(args, in, out, err);
        return {exit, out.str(), err.str()};
    }
    // A file of the stack layout (100 bytes; key 0 at 1/8 with duplicates,
    // key 2 at 9/5 + 51/20 ignoring case in its second part).
    std::string stack()
    {
        const std::string file = path("GLIMA23.bt6");
        EXPECT_EQ(Create(file, kGlim023), 0);
        return file;
    }
};

std::string Line(const std::string &id, const std::string &cat, const std::string &title)
{
    std::string l = id;
    l.resize(8, ' ');
    l += cat;
    l.resize(50, ' ');
    return l + title;
}

} // namespace

TEST_F(GlimdbTest, InsertPadsAndReportsWhatItDidThenListFollowsTheKey)
{
    const std::string file = stack();
    const std::string input = Line("00000002", "ROCK", "Zebra") + "\n" + Line("00000001", "JAZZ", "été") + "\n" +
                              std::string(101, 'x') + "\n" + Line("00000003", "rock", "alpha") + "\n";
    Result r = run({"insert", file}, input);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "line 3: longer than the record (101 > 100 bytes)\n3 rows inserted\n");
    EXPECT_NE(r.err.find("1 line not inserted"), std::string::npos);

    r = run({"list", file});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Line("00000001", "JAZZ", "été") + "\n" + Line("00000002", "ROCK", "Zebra") + "\n" +
                         Line("00000003", "rock", "alpha") + "\n")
        << "UTF-8 in, Windows-1252 stored, UTF-8 out; trailing blanks dropped";

    r = run({"list", file, "--key", "2"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, Line("00000001", "JAZZ", "été") + "\n" + Line("00000002", "ROCK", "Zebra") + "\n" +
                         Line("00000003", "rock", "alpha") + "\n")
        << "key 2: category bytes first ('R' < 'r'), then the title";
}

// What list writes, insert reads back: the rows of a second file list the same.
TEST_F(GlimdbTest, ListedTextRowsInsertBackUnchanged)
{
    const std::string file = stack();
    ASSERT_EQ(run({"insert", file}, Line("00000001", "JAZZ", "été €") + "\n" + Line("00000002", "", "") + "\n").exit,
              0);
    const std::string listed = run({"list", file}).out;
    const std::string copy = path("GLIMB23.bt6");
    ASSERT_EQ(Create(copy, kGlim023), 0);
    const Result r = run({"insert", copy}, listed);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "2 rows inserted\n");
    EXPECT_EQ(run({"list", copy}).out, listed);
    EXPECT_NE(run({"--help"}).out.find("control byte (below 0x20, or 0x7F) as '.'"), std::string::npos);
}

TEST_F(GlimdbTest, DeleteTakesEveryRowOfTheKey)
{
    const std::string file = stack();
    ASSERT_EQ(run({"insert", file},
                  Line("A", "x", "") + "\n" + Line("B", "y", "") + "\n" + Line("B", "z", "") + "\n")
                  .exit,
              0);
    Result r = run({"delete", file, "--key", "0", "B"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "2 rows deleted\n");
    EXPECT_EQ(run({"list", file}).out, "A       x\n");

    r = run({"delete", file, "--key", "0", "B"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("no row with key 0 = \"B       \""), std::string::npos) << r.err;
}

TEST_F(GlimdbTest, ErrorsExitNonZeroWithAMessage)
{
    const std::string file = stack();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("empty"))));
    std::ofstream(path("empty/notes.txt")) << "not a data file\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "a command and a file are needed"},
        {{"frobnicate", file}, "unknown command \"frobnicate\""},
        {{"list", file, "--key"}, "--key needs a value"},
        {{"list", file, "--key", "x"}, "--key wants a key number"},
        {{"list", file, "--key", "3"}, "no key 3, the file has 3 keys (0 to 2)"},
        {{"list", file, "--verbose"}, "unknown option --verbose"},
        {{"list", path("none.bt6")}, "status 12 (file not found)"},
        {{"delete", file, "B"}, "delete wants FILE --key N VALUE"},
        {{"delete", file, "--key", "0", "123456789"}, "longer than key 0 (9 > 8 bytes)"},
        {{"check", path("empty/notes.txt")}, "status 30"},
        {{"check", path("empty")}, "no data file"},
        {{"accept", path("none.bt6")}, "status 12 (file not found)"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.args);
        EXPECT_NE(r.exit, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A data file cut short (a copy that stopped half way) is said damaged,
// not an I/O error, which would send the operator to the disk.
TEST_F(GlimdbTest, AFileCutShortIsSaidDamaged)
{
    const std::string file = stack();
    std::string rows;
    for (int i = 0; i < 2000; ++i)
        rows += Line(std::to_string(10000000 + i), "ROCK", "Titre " + std::to_string(i)) + "\n";
    ASSERT_EQ(run({"insert", file}, rows).exit, 0);
    ASSERT_EQ(truncate(file.c_str(), 40 * 1024), 0);
    const Result r = run({"list", file});
    EXPECT_NE(r.exit, 0);
    EXPECT_NE(r.err.find("status 2 (damaged file: cut short or overwritten in part, not a failing disk)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("I/O error"), std::string::npos) << r.err;
}

TEST_F(GlimdbTest, HelpPrintsTheUsageAndExitsZero)
{
    for (const char *option : {"--help", "-h"}) {
        const Result r = run({option});
        EXPECT_EQ(r.exit, 0) << option;
        EXPECT_TRUE(r.err.empty()) << r.err;
        for (const char *verb : {"glimdb create DIR", "glimdb list FILE", "glimdb insert FILE", "glimdb delete FILE",
                                 "glimdb check FILE", "glimdb accept FILE", "glimdb --help"})
            EXPECT_NE(r.out.find(verb), std::string::npos) << option << ": " << verb;
    }
    // Among other words it is an unknown option, as before.
    const Result r = run({"list", stack(), "--help"});
    EXPECT_NE(r.exit, 0);
    EXPECT_NE(r.err.find("unknown option --help"), std::string::npos) << r.err;
}

// A file put back alone from a backup that holds the mark of a transaction
// proven whole since: check says so (exit 1) until accept takes it out.
TEST_F(GlimdbTest, AcceptTakesOutTheMarkOfAFilePutBackAlone)
{
    std::vector<std::string> files;
    for (const char *name : {"GLIM065.bt6", "GLIM066.bt6", "GLIM067.bt6", "GLIM068.bt6"}) {
        files.push_back(path(name));
        ASSERT_EQ(Create(files.back(), kGlim023), 0);
    }
    const auto both = [&](size_t first, size_t second, const std::string &key) {
        File f, g;
        ASSERT_EQ(f.open(files[first], 100), 0);
        ASSERT_EQ(g.open(files[second], 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        ASSERT_EQ(f.insert(Rec(100, {{1, Key8(key)}})), 0);
        ASSERT_EQ(g.insert(Rec(100, {{1, Key8(key)}})), 0);
        ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
        Stop();
    };
    both(0, 1, "T1");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(files[1]), QString::fromStdString(path("backup"))));
    both(2, 1, "T2"); // C decides: B's mark of T2 goes with the backup
    both(0, 3, "T3");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(files[1])));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path("backup")), QString::fromStdString(files[1])));

    Result r = run({"check", files[1]});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("put back alone from an older copy"), std::string::npos) << r.out;
    r = run({"accept", files[1]});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("1 mark(s) taken out"), std::string::npos) << r.out;
    r = run({"check", files[1]});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    r = run({"accept", files[1]});
    EXPECT_NE(r.out.find("0 mark(s) taken out"), std::string::npos) << r.out;
}

TEST_F(GlimdbTest, CheckFindsKeyColumnsThatDisagreeWithTheRecord)
{
    const std::string file = stack();
    ASSERT_EQ(run({"insert", file}, Line("A", "x", "t") + "\n" + Line("B", "y", "u") + "\n").exit, 0);
    Result r = run({"check", file});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "ok: record length 100, 3 key(s)\n");

    // Rows sharing a place in their group, as an older copy of the record
    // manager beside a newer one could leave them: listed each, no fault.
    ASSERT_EQ(run({"insert", file}, Line("C", "x", "T") + "\n").exit, 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET s2 = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    r = run({"check", file});
    EXPECT_EQ(r.exit, 0) << r.out;
    r = run({"list", file, "--key", "2"});
    EXPECT_EQ(r.out, Line("A", "x", "t") + "\n" + Line("C", "x", "T") + "\n" + Line("B", "y", "u") + "\n");

    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET k1 = x'00' WHERE id = 2; DROP INDEX key2", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    r = run({"check", file});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "key 2: index missing\nrow 2: key 1 column disagrees with the record\n");
    EXPECT_NE(r.err.find("2 fault(s)"), std::string::npos);
}


TEST_F(GlimdbTest, CreateMakesEveryFileOfABaseOnce)
{
    const std::string base = path("base");
    Result r = run({"create", base, "--stations", "2"});
    ASSERT_EQ(r.exit, 0) << r.err << r.out;
    // 25 files once per base, 41 once per station.
    EXPECT_EQ(r.out, "107 file(s) created, 0 left as they were\n");
    EXPECT_EQ(QDir(QString::fromStdString(base)).entryList(QDir::Files).size(), 107);

    struct Case {
        const char *name;
        int recordLength;
        size_t keys;
    };
    for (const Case &c : {Case{"GLIMA22.bt6", 900, 6}, Case{"GLIMB22.bt6", 900, 6}, Case{"GLIMB07.bt6", 100, 4},
                          Case{"GLIM065.bt6", 500, 2}, Case{"GLIM067.bt6", 200, 1}, Case{"GLIMA47.bt6", 4082, 1}}) {
        platform::btrieve::FileSpec spec;
        ASSERT_EQ(platform::btrieve::ReadFileSpec(base + "/" + c.name, spec), 0) << c.name;
        EXPECT_EQ(spec.recordLength, c.recordLength) << c.name;
        EXPECT_EQ(spec.keys.size(), c.keys) << c.name;
    }
    for (const char *absent : {"GLIMC22.bt6", "GLIMA65.bt6", ".bt6", "GLIM008.bt6"})
        EXPECT_FALSE(QFile::exists(QString::fromStdString(base + "/" + absent))) << absent;

    // A file already there keeps its rows; a missing one is made. The files
    // left are counted, not listed.
    ASSERT_EQ(run({"insert", base + "/GLIM067.bt6"}, "kept\n").exit, 0);
    r = run({"create", base, "--stations", "2"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "0 file(s) created, 107 left as they were\n");
    EXPECT_EQ(run({"list", base + "/GLIM067.bt6"}).out, "kept\n");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(base + "/GLIM066.bt6")));
    r = run({"create", base, "--stations", "2"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "1 file(s) created, 106 left as they were\n");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(base + "/GLIM066.bt6")));

    for (const char *count : {"0", "21", "x"})
        EXPECT_NE(run({"create", base, "--stations", count}).exit, 0) << count;

    // The current folder, however it is written.
    const QString ici = QDir::currentPath();
    for (const char *dossier : {".", "./"}) {
        const std::string autre = path(std::string("ici") + (dossier[1] ? "2" : "1"));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(autre)));
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(autre)));
        r = run({"create", dossier, "--stations", "2"});
        QDir::setCurrent(ici);
        EXPECT_EQ(r.out, "107 file(s) created, 0 left as they were\n") << dossier << ": " << r.err;
    }
}

namespace {

// The command run by root, or by the site's owner (a test user), on a site
// of that user's whose data file names hold links planted to files of root.
class GlimdbThroughLinks : public GlimdbTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: a site of a test user, files of root";
        ASSERT_TRUE(owner.Cree());
        // Reached by the test user alone; a root-only folder and one anyone
        // who reaches it may write (sticky, as /tmp is), each with a data
        // file of root's.
        ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {owner.uid()}));
        rootOnly = path("racine");
        shared = path("commun");
        site = path("site");
        for (const auto &[folder, mode] : {std::pair{rootOnly, 0700}, std::pair{shared, 01777}, std::pair{site, 0755}}) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
            ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        }
        ASSERT_EQ(chown(site.c_str(), owner.uid(), owner.gid()), 0);
        for (const std::string &folder : {rootOnly, shared}) {
            const std::string file = folder + "/GLIM067.bt6";
            ASSERT_EQ(Create(file, kGlim023), 0);
            File f;
            ASSERT_EQ(f.open(file, 100), 0);
            ASSERT_EQ(f.insert(Rec(100, {{1, Key8("SECRET")}})), 0);
            Stop();
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        }
        rootsBefore = Roots();
        EXPECT_EQ(tests::CheminsDAutrui(dir.path().toStdString(), {owner.uid()}), std::vector<std::string>{});
    }

    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> Roots() const
    {
        return {Snapshot(rootOnly), Snapshot(shared)};
    }

    // glimdb run as root or as the owner; the input goes to its standard input.
    Result Glimdb(bool asOwner, const QStringList &args, const std::string &input = "")
    {
        QProcess p;
        QStringList all = args;
        if (asOwner) {
            all.prepend(TANDREL_GLIMDB);
            all = QStringList{"--reuid=" + QString::number(owner.uid()), "--regid=" + QString::number(owner.gid()),
                              "--clear-groups"} + all;
            p.start("setpriv", all);
        } else {
            p.start(TANDREL_GLIMDB, all);
        }
        p.write(input.data(), static_cast<qint64>(input.size()));
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) // a hang, not a slow machine
            p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    tests::UtilisateurDeTest owner;
    std::string rootOnly, shared, site;
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> rootsBefore;
};

} // namespace

// create, insert, delete and accept through a link at a data file's name
// (dangling, or to a data file of root's) or at its -wal: each refuses with
// one line that says so, as the owner (root stays out of the owner's site),
// and nothing appears or changes where the link leads.
TEST_F(GlimdbThroughLinks, NoCommandCreatesOrWritesThroughALinkAtADataFileName)
{
    struct Target {
        const char *what;
        std::string leadsTo;
    };
    const std::vector<Target> targets = {
        {"dangling into a folder of root's", rootOnly + "/GLIMB67.bt6"},
        {"dangling into a folder anyone may write", shared + "/GLIMB67.bt6"},
        {"a data file of root's", rootOnly + "/GLIM067.bt6"},
        {"a data file of root's anyone may write", shared + "/GLIM067.bt6"},
    };
    struct Command {
        const char *verb;
        QStringList args; // after the file or folder
        std::string input;
    };
    const std::vector<Command> commands = {
        {"create", {"--stations", "1"}, ""},
        {"insert", {}, Line("PLANTED", "x", "y") + "\n"},
        {"delete", {"--key", "0", "SECRET"}, ""},
        {"accept", {}, ""},
    };
    int n = 0;
    for (const bool asOwner : {false, true})
        for (const char *suffix : {"", "-wal"})
            for (const Target &t : targets)
                for (const Command &c : commands) {
                    const std::string folder = site + "/" + std::to_string(n++);
                    SCOPED_TRACE(std::string(c.verb) + " as " + (asOwner ? "the owner" : "root") + ", link at the " +
                                 (*suffix ? suffix : "name") + " to " + t.what + " (" + folder + ")");
                    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
                    const std::string file = folder + "/GLIM067.bt6", link = file + suffix;
                    if (*suffix && std::string(c.verb) != "create") {
                        ASSERT_EQ(Create(file, kGlim023), 0);
                        Stop();
                        ASSERT_EQ(chown(file.c_str(), owner.uid(), owner.gid()), 0);
                    }
                    ASSERT_EQ(symlink(t.leadsTo.c_str(), link.c_str()), 0);
                    ASSERT_EQ(lchown(link.c_str(), owner.uid(), owner.gid()), 0);
                    ASSERT_EQ(chown(folder.c_str(), owner.uid(), owner.gid()), 0);

                    const QString named = QString::fromStdString(std::string(c.verb) == "create" ? folder : file);
                    const Result r = Glimdb(asOwner, QStringList{c.verb, named} + c.args, c.input);
                    EXPECT_NE(r.exit, 0) << r.out << r.err;
                    const QStringList lines = QString::fromStdString(r.err).split('\n', Qt::SkipEmptyParts);
                    if (!asOwner) {
                        // Root opens nothing of the owner's site.
                        EXPECT_EQ(lines.size(), 1) << r.err;
                        EXPECT_TRUE(r.err.rfind("Err: Instance: this copy, started by root, stops: ", 0) == 0) << r.err;
                    } else {
                        // create also says how many files it could not make.
                        EXPECT_EQ(lines.size(), std::string(c.verb) == "create" ? 2 : 1) << r.err;
                        EXPECT_EQ(lines.filter(QString::fromStdString("glimdb: " + link + " is a symbolic link: ")).size(),
                                  1)
                            << "one line says it: " << r.err;
                    }
                    EXPECT_TRUE(IsLinkTo(link, t.leadsTo)) << "the link stays";
                    EXPECT_EQ(Roots(), rootsBefore) << "nothing appears or changes where the link leads";
                }
}

// Two changes over GLIMA20 (deciding) and GLIMA32, then GLIMA20 put back
// alone from a copy taken between them: the mark nothing proves is in
// GLIMA32, whose deciding file lost it. Checked file by file, GLIMA20 is
// sound; checked as a folder, every file holding such a mark is named with
// the command that accepts it, which works pasted as written into a shell
// whatever the folder's name holds, until it is accepted.
TEST_F(GlimdbTest, CheckOfAFolderNamesEveryFileHoldingAMarkNothingProves)
{
    const std::string dossier = path("VN Data l'x");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dossier)));
    const std::string a20 = dossier + "/GLIMA20.bt6", a32 = dossier + "/GLIMA32.bt6";
    for (const std::string &f : {a20, a32})
        ASSERT_EQ(Create(f, kGlim023), 0);
    const auto change = [&](const std::string &key) {
        File f, g;
        ASSERT_EQ(f.open(a20, 100), 0);
        ASSERT_EQ(g.open(a32, 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        ASSERT_EQ(f.insert(Rec(100, {{1, Key8(key)}})), 0);
        ASSERT_EQ(g.insert(Rec(100, {{1, Key8(key)}})), 0);
        ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
        Stop();
    };
    change("T1");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(a20), QString::fromStdString(path("GLIMA20.bt6.backup"))));
    change("T2");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(a20)));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path("GLIMA20.bt6.backup")), QString::fromStdString(a20)));

    Result r = run({"check", a20});
    EXPECT_EQ(r.exit, 0) << "the file put back, alone: " << r.out << r.err;
    r = run({"check", dossier});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(a32 + ": transaction "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(a20 + ":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(a32 + ": once its rows are checked: glimdb accept "), std::string::npos) << r.out;
    // The command itself names its own path, as a word: the line works
    // pasted as written from any folder.
    QProcess commande;
    commande.setWorkingDirectory("/");
    commande.start(TANDREL_GLIMDB, {"check", QString::fromStdString(dossier)});
    ASSERT_TRUE(commande.waitForFinished(120000));
    const std::string sortie = commande.readAllStandardOutput().toStdString();
    const std::string annonce = a32 + ": once its rows are checked: ";
    const size_t c = sortie.find(annonce);
    ASSERT_NE(c, std::string::npos) << sortie;
    const size_t debut = c + annonce.size();
    QProcess sh;
    sh.setWorkingDirectory("/");
    sh.start("/bin/sh", {"-c", QString::fromStdString(sortie.substr(debut, sortie.find('\n', debut) - debut))});
    ASSERT_TRUE(sh.waitForFinished(120000));
    EXPECT_NE(sh.readAllStandardOutput().toStdString().find("1 mark(s) taken out"), std::string::npos)
        << r.out << sh.readAllStandardError().toStdString();
    r = run({"check", dossier});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ok: 2 data file(s)"), std::string::npos) << r.out;
}

// Every slot of a folder's control files holds a damaged record (a record
// of an unfinished transaction whose bytes were damaged since): new
// transactions over several files of the folder still commit, and the
// check of the folder names each one with what to do, until it is done:
// its files cannot be told, so its accept, a person's verdict.
TEST_F(GlimdbTest, DamagedControlFilesNeverBlockTransactionsAndTheCheckNamesThem)
{
    const std::string dossier = path("VN_Data");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dossier)));
    const std::string a = dossier + "/GLIMA20.bt6", b = dossier + "/GLIMA32.bt6";
    for (const std::string &f : {a, b})
        ASSERT_EQ(Create(f, kGlim023), 0);
    for (int i = 0; i < 64; ++i) {
        std::string record("TDRBTX2\0", 8);
        record += std::string("\1\0\0\0", 4) + std::string(16, static_cast<char>(i + 1)) + "\2\0\0\0damaged";
        std::ofstream(dossier + "/.btrtx2-" + std::to_string(i), std::ios::binary) << record;
    }
    {
        File f, g;
        ASSERT_EQ(f.open(a, 100), 0);
        ASSERT_EQ(g.open(b, 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        ASSERT_EQ(f.insert(Rec(100, {{1, Key8("T1")}})), 0);
        ASSERT_EQ(g.insert(Rec(100, {{1, Key8("T1")}})), 0);
        EXPECT_EQ(Transaction(B_END_TRANSACTION), 0) << "a transaction beside 64 damaged records";
        Stop();
    }
    Result r = run({"check", dossier});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    for (int i : {0, 63}) {
        const std::string control = dossier + "/.btrtx2-" + std::to_string(i);
        const size_t at = r.out.find(control + ": ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find("is damaged"), std::string::npos) << line;
        // Its record names no file: only a person can tell that no folder
        // holds its mark.
        EXPECT_EQ(line.find("rm --"), std::string::npos) << line;
        const std::string accept = "once none does: glimdb ";
        const size_t c = line.find(accept);
        ASSERT_NE(c, std::string::npos) << line;
        ASSERT_EQ(std::system((std::string(TANDREL_GLIMDB) + " " + line.substr(c + accept.size())).c_str()), 0) << line;
    }
    r = run({"check", dossier});
    EXPECT_EQ(r.exit, 1) << "62 damaged records left: " << r.out;
    for (int i = 1; i < 63; ++i)
        QFile::remove(QString::fromStdString(dossier + "/.btrtx2-" + std::to_string(i)));
    r = run({"check", dossier});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
}

// A change over GLIMA20 (deciding) and GLIMA32 whose writer died before
// GLIMA20's commit, its control file damaged since: checked as a folder,
// GLIMA32 is named with what is wrong and the command that accepts it,
// which, pasted as written into a shell, takes its mark out; the record is
// then settled and the folder checks sound.
TEST_F(GlimdbTest, CheckOfAFolderGivesTheAcceptOfAFileHeldForADamagedRecord)
{
    const std::string dossier = path("VN_Data");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dossier)));
    const std::string a20 = dossier + "/GLIMA20.bt6", a32 = dossier + "/GLIMA32.bt6", control = dossier + "/.btrtx2-0";
    for (const std::string &f : {a20, a32})
        ASSERT_EQ(Create(f, kGlim023), 0);
    {
        File f, g;
        ASSERT_EQ(f.open(a20, 100), 0);
        ASSERT_EQ(g.open(a32, 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        ASSERT_EQ(f.insert(Rec(100, {{1, Key8("T1")}})), 0);
        ASSERT_EQ(g.insert(Rec(100, {{1, Key8("T1")}})), 0);
        ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
        Stop();
    }
    // As the writer's death leaves it: GLIMA20 without its row and mark,
    // the record active; then a byte of the record flipped.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(a20.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM btr_mark; DELETE FROM records", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        std::fstream f(control, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.put(1);
        f.seekg(40);
        const char c = static_cast<char>(f.get());
        f.seekp(40);
        f.put(static_cast<char>(c ^ 0x5A));
    }
    Result r = run({"check", dossier});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(a32 + ": transaction "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is damaged"), std::string::npos) << r.out;
    const std::string commande = ": once its rows are checked: glimdb ";
    const size_t c = r.out.find(a32 + commande);
    ASSERT_NE(c, std::string::npos) << r.out;
    const size_t debut = c + a32.size() + commande.size();
    QProcess sh;
    sh.start("/bin/sh", {"-c", QString::fromStdString(std::string(TANDREL_GLIMDB) + " " +
                                                      r.out.substr(debut, r.out.find('\n', debut) - debut))});
    ASSERT_TRUE(sh.waitForFinished(120000));
    EXPECT_NE(sh.readAllStandardOutput().toStdString().find("1 mark(s) taken out"), std::string::npos)
        << r.out << sh.readAllStandardError().toStdString();
    r = run({"check", dossier});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ok: 2 data file(s)"), std::string::npos) << r.out;
}
