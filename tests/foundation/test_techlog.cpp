/*
 * Checks the technical log from the call to the bytes on disk. TraceLog stamps a line with the
 * clock, three number columns and the gap since an earlier line; until the options form is loaded
 * the line waits in Temp(), afterwards it passes through ListeLog into the day file. Lines that
 * cannot be written stay in ListeLog for the next flush. The tests drive time through clock_ and
 * steer the log through globals such as Log_Tech_Folder and FrmSetupChargee, so the order of
 * Load(), clock moves and traces decides what each one sees.
 */
#include "FoundationFixture.h"

#include "foundation/LogUpkeep.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <unistd.h>

namespace {

// Gives each test its own temporary log folder and ways to read back what was written. The log is
// not pointed at the folder by the constructor: a test calls Load(), or sets the globals itself,
// at the moment it wants writing to begin.
class TechLog : public FoundationTest {
protected:
    TechLog()
    {
        // The slash is needed because file names are appended to the folder as they are.
        folder_ = dir_.path().toStdString() + "/";
    }

    // Options form loaded, log folder known: every line goes to the day file.
    void Load()
    {
        Log_Tech_Folder = folder_;
        FrmSetupChargee = true;
    }

    std::string DayName(const QDateTime &t, const std::string &suffix = "") const
    {
        // The suffix goes before the extension: 13 December 2024 with "(1)" gives
        // "20241213(1).Log".
        return t.date().toString("yyyyMMdd").toStdString() + suffix + ".Log";
    }

    // The raw bytes of a file of the log folder.
    QByteArray Raw(const std::string &name) const
    {
        QFile f(QString::fromStdString(folder_ + name));
        // A missing file and an empty one both come back as no bytes, so a test that must tell
        // them apart has to check for existence.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // The lines of a log file (Windows-1252), day header lines left out.
    std::vector<std::string> Lines(const std::string &name) const
    {
        std::vector<std::string> out;
        const QList<QByteArray> parts = Raw(name).split('\n');
        for (const QByteArray &p : parts) {
            // The part after the last line end is empty and is no line.
            if (p.isEmpty())
                continue;
            EXPECT_TRUE(p.endsWith('\r')) << "CRLF line ends";
            // Drops the '\r' and turns the UTF-8 of the file back into Windows-1252, so that
            // results compare with the strings given to TraceLog.
            const std::string line = platform::text::fromUtf8(p.chopped(1).toStdString());
            if (line.rfind("==:==:==:====:", 0) != 0)
                out.push_back(line);
        }
        return out;
    }

    // The descriptors of this process open on a file of the log folder.
    std::vector<int> OpenOn(const std::string &name) const
    {
        // The canonical path is empty when the file does not exist, and the loop then matches
        // nothing. Links in /proc/self/fd hold resolved paths, so the name has to be resolved too.
        const std::string target = QFileInfo(QString::fromStdString(folder_ + name)).canonicalFilePath().toStdString();
        std::vector<int> fds;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            // A descriptor may be gone between the listing and this read; the error code form
            // skips it instead of throwing.
            std::error_code ec;
            const auto link = std::filesystem::read_symlink(e.path(), ec);
            if (!ec && !target.empty() && link.string() == target)
                fds.push_back(std::stoi(e.path().filename().string()));
        }
        return fds;
    }

    // Removes the folder and its content when the test ends.
    QTemporaryDir dir_;
    std::string folder_;
};

TEST_F(TechLog, LineLayoutAndGapColumn)
{
    struct Step {
        int64_t advance;
        int16_t c1, c2, c3;
        std::string text, expected;
    };
    // The clock starts at 14:05:09.000.
    const Step steps[] = {
        {0, -1, -1, -1, "Start", "14:05:09:000 : : : :    :Start"}, // first line of the run
        {20, 5, 12, -1, "a", "14:05:09:020 :5:12: :    :a"},         // 20 ms: blanks, reference kept
        {1, 0, 20, -32768, "b", "14:05:09:021 :0:20: :  21:b"},      // 21 ms
        {8, -1, -1, -1, "c", "14:05:09:029 : : : :    :c"},
        {8, -1, -1, -1, "d", "14:05:09:037 : : : :    :d"},
        {8, -1, -1, -1, "e", "14:05:09:045 : : : :  24:e"},          // measured from the line that showed 21
        {9999, -1, -1, -1, "f", "14:05:19:044 : : : :9999:f"},
        {10000, -1, -1, -1, "g", "14:05:29:044 : : : :xxxx:g"},
        {1234, 32767, -1, 1, " kept as is ", "14:05:30:278 :32767: :1:1234: kept as is "},
    };
    // The options form is not loaded here, so the lines pile up in Temp() and can be compared one
    // at a time.
    for (const Step &s : steps) {
        clock_.advance(s.advance);
        TraceLog(s.c1, s.c2, s.c3, s.text);
        ASSERT_FALSE(Temp().empty());
        EXPECT_EQ(Temp().back(), s.expected);
    }
    EXPECT_EQ(Temp().size(), std::size(steps));
}

TEST_F(TechLog, BlankTextWritesNothing)
{
    Load();
    for (const std::string text : {"", " ", "     "})
        TraceLog(-1, -1, -1, text + "");
    // Blanks before the text do not make it blank, nor do they hide "Err:" from the incident list.
    TraceLog(-1, -1, -1, "   Err: only blanks before");
    EXPECT_EQ(Lines(DayName(clock_.now())).size(), 1u);
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 1);
}

TEST_F(TechLog, ErrorLinesReachTheIncidentList)
{
    // What counts is "err:" in any case and at any place in the text. "Error 5" and "Err :" fail
    // because the colon has to follow directly.
    const std::pair<std::string, bool> cases[] = {
        {"err: disk full", true},
        {"Open failed xERR:y", true},
        {"Error 5 happened", false},
        {"Warning: Err : not quite", false},
    };
    const std::string day = clock_.now().date().toString("yyyy-MM-dd").toStdString();
    for (const auto &[text, incident] : cases) {
        const int before = state::Frm_Main.ListeIncidents.ListCount();
        clock_.advance(100);
        TraceLog(1, -1, -1, text);
        if (incident) {
            ASSERT_EQ(state::Frm_Main.ListeIncidents.ListCount(), before + 1) << text;
            // The incident is the log line with its date in front, since the line itself carries
            // only the time.
            EXPECT_EQ(state::Frm_Main.ListeIncidents.items().back(), day + " " + Temp().back());
        } else {
            EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), before) << text;
        }
    }
    EXPECT_TRUE(state::Frm_Main.IncidentTabMark);
}

TEST_F(TechLog, LinesWaitUntilTheOptionsFormIsLoaded)
{
    TraceLog(-1, -1, -1, "one");
    clock_.advance(30);
    // 0xE9 is an accented e in Windows-1252; in the file it has to become the two bytes C3 A9.
    TraceLog(-1, -1, -1, "two \xE9t\xE9");
    EXPECT_EQ(Temp().size(), 2u);
    EXPECT_TRUE(QDir(dir_.path()).isEmpty()) << "nothing on disk before the options form";
    // Copied now, because the first flush empties Temp().
    const std::vector<std::string> early = Temp();

    clock_.advance(1000);
    Load();
    // This one call writes the two waiting lines before its own, with the times they were given
    // when traced.
    TraceLog(-1, -1, -1, "three");
    EXPECT_TRUE(Temp().empty());
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 0) << "flushed at once";
    const std::vector<std::string> lines = Lines(DayName(clock_.now()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], early[0]);
    EXPECT_EQ(lines[1], early[1]);
    EXPECT_EQ(lines[2], "14:05:10:030 : : : :1000:three");
    EXPECT_TRUE(Raw(DayName(clock_.now())).contains("two \xC3\xA9t\xC3\xA9\r\n")) << "UTF-8";
    // The day header, when there is one, comes first.
    const QByteArray raw = Raw(DayName(clock_.now()));
    // With no header lastIndexOf gives -1, so the check holds in both cases.
    EXPECT_LT(raw.lastIndexOf("==:==:==:====:"), raw.indexOf("one\r\n"));

    clock_.advance(5);
    TraceLog(-1, -1, -1, "four");
    EXPECT_EQ(Lines(DayName(clock_.now())).back(), "14:05:10:035 : : : :    :four");
}

TEST_F(TechLog, LinesBufferedBeforeMidnightGoToTheNewDay)
{
    // 23:59:59.990 plus 20 ms is 00:00:00.010 of the next day. The file is chosen by the day of
    // the flush, not by the day of the line, so the first line lands in the new file with its old
    // time.
    const QDateTime late(QDate::currentDate(), QTime(23, 59, 59, 990));
    clock_.setNow(late);
    TraceLog(-1, -1, -1, "before midnight");
    clock_.advance(20);
    Load();
    TraceLog(-1, -1, -1, "after midnight");
    // No file is expected for the old day: nothing was flushed before midnight.
    EXPECT_TRUE(Raw(DayName(late)).isEmpty());
    const std::vector<std::string> lines = Lines(DayName(clock_.now()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "23:59:59:990 : : : :    :before midnight");
    EXPECT_EQ(lines[1], "00:00:00:010 : : : :    :after midnight");
}

TEST_F(TechLog, FramedTraceRepeatsTheColumns)
{
    // The frame is the first character of the last argument, repeated to the length of the text:
    // ten characters give ten '='. The text line alone holds "Err:", so the frame adds no
    // incident.
    TraceLogEncadre(3, -1, -1, "Err: 9 (x)", "=");
    ASSERT_EQ(Temp().size(), 3u);
    EXPECT_EQ(Temp()[0], "14:05:09:000 :3: : :    :==========");
    EXPECT_EQ(Temp()[1], "14:05:09:000 :3: : :    :Err: 9 (x)");
    EXPECT_EQ(Temp()[2], Temp()[0]);
    // Only '*' of "*x" is used, and the accented letter counts as one character, hence three
    // stars.
    TraceLogEncadre(-1, -1, -1, "ab\xE9", "*x");
    EXPECT_EQ(Temp().back(), "14:05:09:000 : : : :    :***");
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 1);
}

TEST_F(TechLog, WhileClosingLinesGoStraightToTheDayFile)
{
    // Load() is left out on purpose: while closing, the line reaches the file even though the
    // options form is not loaded.
    Log_Tech_Folder = folder_;
    PbBFermetureApplication = true;
    TraceLog(-1, -1, -1, "Err: closing");
    EXPECT_TRUE(Temp().empty());
    // An "Err:" line is no longer listed as an incident once the application is closing.
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 0);
    EXPECT_EQ(Lines(DayName(clock_.now())), std::vector<std::string>{"14:05:09:000 : : : :    :Err: closing"});
    // No folder: the line is dropped.
    Log_Tech_Folder = "  ";
    TraceLog(-1, -1, -1, "lost");
    EXPECT_EQ(Lines(DayName(clock_.now())).size(), 1u);
    // A flush does nothing while closing.
    state::FrmSetup.ListeLog.AddItem("waiting");
    TraceLogForce(state::FrmSetup.ListeLog, "");
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 1);
}

TEST_F(TechLog, AHeldDayFileSendsLinesToAlternateNames)
{
    Load();
    // A folder in place of the day file refuses it, as a file held by another program.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_ + DayName(clock_.now()))));
    TraceLog(-1, -1, -1, "first");
    TraceLog(-1, -1, -1, "second");
    // Both lines and the warning that names the alternate file, once.
    EXPECT_EQ(Lines(DayName(clock_.now(), "(1)")).size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder_ + DayName(clock_.now(), "(2)"))));
    // Frees the plain name; rmdir succeeds only on an empty folder, so it also shows that nothing
    // was put inside.
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(folder_ + DayName(clock_.now()))));
    TraceLog(-1, -1, -1, "third");
    EXPECT_EQ(Lines(DayName(clock_.now())).size(), 1u) << "the plain name is tried first again";
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 0);
}

// The log folder is the site owner's: a name there that leads to another
// file (a link, a second name of a file kept elsewhere) is passed over like
// a held file, and the file it leads to is neither written nor made.
TEST_F(TechLog, ADayFileNameLeadingElsewhereIsNotWritten)
{
    Load();
    const std::string ailleurs = folder_ + "ailleurs/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ailleurs)));
    // The three rows are a symbolic link to an existing file, a symbolic link whose target does
    // not exist, and a hard link, which looks like an ordinary file and cannot be told by
    // isSymLink().
    const struct {
        const char *nom;
        const char *cible; // in ailleurs/
        bool existe;
        bool lienDur;
    } cas[] = {
        {"a link to a file kept elsewhere", "garde.txt", true, false},
        {"a link to a new name elsewhere", "nouveau.txt", false, false},
        {"a second name of a file kept elsewhere", "second.txt", true, true},
    };
    int n = 0;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // A folder for each case, so that alternate files of one are not counted in the next.
        const std::string dossier = folder_ + "cas" + std::to_string(++n) + "/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dossier)));
        const std::string cible = ailleurs + c.cible, jour = dossier + DayName(clock_.now());
        if (c.existe) {
            QFile f(QString::fromStdString(cible));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept\n");
        }
        ASSERT_EQ(c.lienDur ? ::link(cible.c_str(), jour.c_str()) : ::symlink(cible.c_str(), jour.c_str()), 0);
        Log_Tech_Folder = dossier;
        TraceLog(-1, -1, -1, "a line");
        TraceLog(-1, -1, -1, "another line");
        // An existing target has to keep its exact content; a missing one must not come into being
        // through the link.
        if (c.existe)
            EXPECT_EQ(Raw("ailleurs/" + std::string(c.cible)), "kept\n");
        else
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(cible)));
        // The lines went to a file of the folder's own, under another name.
        std::string ecrit;
        // Links are left out by type, but the hard link passes as a plain file, so the day name is
        // left out by name as well. What remains was created by the log itself.
        for (const QFileInfo &i : QDir(QString::fromStdString(dossier)).entryInfoList(QDir::Files | QDir::System))
            if (!i.isSymLink() && i.fileName().toStdString() != DayName(clock_.now()))
                ecrit += Raw("cas" + std::to_string(n) + "/" + i.fileName().toStdString()).toStdString();
        EXPECT_NE(ecrit.find("another line"), std::string::npos) << ecrit;
        EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 0);
    }
}

// A refused day file name sends the day's lines to one alternate file, not
// to a new one at every flush, and the log says once where they went.
TEST_F(TechLog, ARefusedDayFileNameSendsTheDaysLinesToOneAlternateFile)
{
    Load();
    const std::string jour = DayName(clock_.now());
    // The target does not exist, so opening the day file through this link would create it; the
    // last check makes sure that it did not.
    ASSERT_EQ(::symlink((folder_ + "ailleurs.txt").c_str(), (folder_ + jour).c_str()), 0);
    // Each call is a flush of its own. With three times the limit on alternate names, a log that
    // took a new name each time would leave several files, or run out of names.
    for (int n = 0; n < 3 * TraceLogEssaisNomsAlternatifsMax; ++n) {
        clock_.advance(300);
        TraceLog(-1, -1, -1, "line " + std::to_string(n));
    }
    std::vector<std::string> fichiers;
    for (const QFileInfo &i : QDir(QString::fromStdString(folder_)).entryInfoList(QDir::Files | QDir::System))
        if (!i.isSymLink())
            fichiers.push_back(i.fileName().toStdString());
    ASSERT_EQ(fichiers, std::vector<std::string>{DayName(clock_.now(), "(1)")});
    const std::vector<std::string> lignes = Lines(fichiers[0]);
    // One line per call, plus the single warning.
    EXPECT_EQ(lignes.size(), 3u * TraceLogEssaisNomsAlternatifsMax + 1);
    int avertissements = 0;
    for (const std::string &l : lignes)
        if (l.find("Warning:") != std::string::npos) {
            ++avertissements;
            // The warning has to give both full paths, the refused name and the one used instead.
            EXPECT_NE(l.find(folder_ + jour), std::string::npos) << l;
            EXPECT_NE(l.find(folder_ + fichiers[0]), std::string::npos) << l;
        }
    EXPECT_EQ(avertissements, 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder_ + "ailleurs.txt")));
}

TEST_F(TechLog, TheDayFileStaysOpenFromLineToLine)
{
    Load();
    const std::string day = DayName(clock_.now());
    TraceLog(-1, -1, -1, "one");
    TraceLog(-1, -1, -1, "two");
    const std::vector<int> fds = OpenOn(day);
    ASSERT_EQ(fds.size(), 1u) << "one descriptor, kept between lines";
    TraceLog(-1, -1, -1, "three");
    // Comparing descriptor numbers shows that the third line used the same open file.
    EXPECT_EQ(OpenOn(day), fds);
    EXPECT_EQ(Lines(day).size(), 3u);

    // Removed, or renamed (set aside by another process) meanwhile: a line a
    // second after the last look opens a new day file.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder_ + day)));
    // The log looks at most once a second whether its open file still bears the day's name.
    // Without this step "four" could go into the removed file through the old descriptor and be
    // gone.
    clock_.advance(1000);
    TraceLog(-1, -1, -1, "four");
    ASSERT_EQ(Lines(day).size(), 1u);
    EXPECT_NE(Lines(day)[0].find("four"), std::string::npos);
    ASSERT_TRUE(QFile::rename(QString::fromStdString(folder_ + day), QString::fromStdString(folder_ + "aside.log")));
    clock_.advance(1000);
    TraceLog(-1, -1, -1, "four again");
    ASSERT_EQ(Lines(day).size(), 1u) << "the line went to the file set aside";
    EXPECT_NE(Lines(day)[0].find("four again"), std::string::npos);
    // Holds "four" alone: nothing was added after the rename.
    EXPECT_EQ(Lines("aside.log").size(), 1u);

    // A failed write: the descriptor was closed behind the log's back.
    ASSERT_EQ(OpenOn(day).size(), 1u);
    ::close(OpenOn(day)[0]);
    // The clock stands still here, so the file is opened again because of the failed write, not
    // because of the look made each second. Only "six" is checked; "five" is the line that meets
    // the closed descriptor.
    TraceLog(-1, -1, -1, "five");
    TraceLog(-1, -1, -1, "six");
    EXPECT_NE(Lines(day).back().find("six"), std::string::npos) << "opened again after the failure";

    // The day's change: the new day's file takes the lines, the old one is closed.
    clock_.advance(24LL * 3600 * 1000);
    TraceLog(-1, -1, -1, "next day");
    EXPECT_TRUE(OpenOn(day).empty());
    EXPECT_EQ(OpenOn(DayName(clock_.now())).size(), 1u);
    EXPECT_NE(Lines(DayName(clock_.now())).back().find("next day"), std::string::npos);
}

// The write that takes the day file to its size (about 20 MB) sets it aside
// at once, whether the file was found grown or grew by the run's own lines,
// however soon after the previous one; the next line starts a new day file.
TEST_F(TechLog, TheWriteThatTakesTheDayFileToItsSizeSetsItAside)
{
    // One MiB of text, so that twenty lines bring a new file to the limit.
    const std::string grosse(1 << 20, 'x');
    const struct {
        const char *nom;
        int64_t trouvee; // the day file's size before the first line
        int lignes;      // lines of a MiB written then
    } cas[] = {
        {"found just under its size", TraceLogTailleMiseDeCote - 100, 0},
        {"grown by its own lines", 0, 20},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // The log keeps an open file from line to line; its state has to be dropped before the
        // folder is deleted for the next case.
        TraceLogResetRunState();
        QDir(QString::fromStdString(folder_)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder_));
        Load();
        const std::string day = DayName(clock_.now());
        // Taken before the clock moves on by a second: setting the file aside only at "next" would
        // give a later time in the name. At 14:05:09 the name ends in "_140509.log", with a
        // lower-case extension.
        const std::string mise = day.substr(0, 8) + "_" + clock_.now().toString("HHmmss").toStdString() + ".log";
        if (c.trouvee > 0) {
            QFile f(QString::fromStdString(folder_ + day));
            // Resizing gives the file its length without writing 20 MB.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.trouvee));
        }
        TraceLog(-1, -1, -1, "first");
        for (int i = 0; i < c.lignes; ++i)
            TraceLog(-1, -1, -1, grosse);
        clock_.advance(1000);
        TraceLog(-1, -1, -1, "next");
        std::vector<std::string> fichiers;
        for (const QString &f : QDir(QString::fromStdString(folder_)).entryList(QDir::Files, QDir::Name))
            fichiers.push_back(f.toStdString());
        // The listing is sorted by name and '.' comes before '_', so the day file is first.
        EXPECT_EQ(fichiers, std::vector<std::string>({day, mise}));
        const int64_t taille = QFileInfo(QString::fromStdString(folder_ + mise)).size();
        EXPECT_GE(taille, TraceLogTailleMiseDeCote);
        // One large line overshoots the limit by little more than 1 MiB; a file that took further
        // large lines would pass this bound.
        EXPECT_LT(taille, TraceLogTailleMiseDeCote + (2 << 20)) << "set aside at the write that took it there";
        ASSERT_FALSE(Lines(day).empty());
        EXPECT_NE(Lines(day).back().find("next"), std::string::npos);
        EXPECT_LT(Lines(day).size(), 4u);
    }
}

TEST_F(TechLog, LinesAreKeptWhenNoDayFileCanBeOpened)
{
    Load();
    const std::string plain = DayName(clock_.now());
    QDir().mkpath(QString::fromStdString(folder_ + plain));
    // Folders block twice as many alternate names as the log tries, so no name can be opened.
    for (int n = 1; n <= 2 * TraceLogEssaisNomsAlternatifsMax; ++n)
        QDir().mkpath(QString::fromStdString(folder_ + DayName(clock_.now(), "(" + std::to_string(n) + ")")));
    TraceLog(-1, -1, -1, "kept 1");
    TraceLog(-1, -1, -1, "kept 2");
    // Exactly two: no warning is added when there is no alternate file to name.
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 2) << "kept for the next flush";

    // Only the plain name is freed. The next flush then writes the kept lines first, in their
    // order, and the new one last.
    QDir(QString::fromStdString(folder_ + plain)).removeRecursively();
    TraceLog(-1, -1, -1, "written");
    const std::vector<std::string> lines = Lines(plain);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("kept 1"), std::string::npos);
    EXPECT_NE(lines[2].find("written"), std::string::npos);
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 0);
}

TEST_F(TechLog, KeptLinesAreBounded)
{
    Load();
    // The folder does not exist, so the flush can write nothing and has to keep what it was given.
    Log_Tech_Folder = folder_ + "missing/";
    // Added straight to the list, so that one flush meets all the lines at once.
    for (size_t i = 0; i < TraceLogLignesGardeesMax + 5; ++i)
        state::FrmSetup.ListeLog.AddItem("line " + std::to_string(i));
    TraceLogForce(state::FrmSetup.ListeLog, "");
    ASSERT_EQ(static_cast<size_t>(state::FrmSetup.ListeLog.ListCount()), TraceLogLignesGardeesMax);
    EXPECT_EQ(state::FrmSetup.ListeLog.List(0), "line 5");
}

TEST_F(TechLog, ATraceInsideATraceIsLost)
{
    Load();
    bool nested = false;
    // Called when the list changes, that is, while TraceLog is at work. The flag is set before the
    // inner call, so the hook cannot call itself without end.
    state::FrmSetup.ListeLog.onChanged = [&] {
        if (!nested) {
            nested = true;
            TraceLog(-1, -1, -1, "nested");
        }
    };
    TraceLog(-1, -1, -1, "outer");
    // The list outlives the test and the hook refers to a local variable, so it is removed before
    // any check can leave the function.
    state::FrmSetup.ListeLog.onChanged = nullptr;
    const std::vector<std::string> lines = Lines(DayName(clock_.now()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("outer"), std::string::npos);
}

TEST_F(TechLog, TimingMilliSecShowsMilliseconds)
{
    const std::pair<QTime, std::string> cases[] = {
        {QTime(0, 0, 0, 0), "00:00:00:000"},
        {QTime(9, 8, 7, 6), "09:08:07:006"},
        {QTime(23, 59, 59, 999), "23:59:59:999"},
    };
    for (const auto &[t, expected] : cases) {
        // Each part is padded with zeros, milliseconds to three digits: 9:08:07 and 6 ms gives
        // "09:08:07:006".
        clock_.setNow(QDateTime(QDate(2024, 12, 13), t));
        EXPECT_EQ(TimingMilliSec(), expected);
    }
}

// The header is a step of the flush: a failure in it is recorded, never
// reported (no framed line, no incident, no mail), and the flush goes on.
TEST_F(TechLog, AFailureInTheDayHeaderIsRecordedNotReported)
{
    int mails = 0;
    SetEnvoiDuMailHandler([&](EnvoiDuMailArgs &) { ++mails; });
    // With a recipient set, a count of zero mails cannot be put down to a missing address.
    PbSEmailsTechniques = "tech@example.org";
    const auto source = SourceRadioEntete;
    // The header calls this source while it is being written; error 9 is raised from inside that
    // step.
    SourceRadioEntete = []() -> RadioEntete { RaiseError(9, "Subscript out of range"); };
    Load();
    TraceLog(-1, -1, -1, "Start");
    // Put back before the checks, since a failed ASSERT leaves the function and would pass the
    // raising source on to later tests.
    SourceRadioEntete = source;

    // The error record is the one place where the failure shows.
    EXPECT_EQ(PbTErreur.Numero, 9);
    EXPECT_EQ(mails, 0);
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 0);
    const QByteArray raw = Raw(DayName(clock_.now()));
    EXPECT_FALSE(raw.contains("Err:"));
    EXPECT_TRUE(raw.contains("Operating System: ")); // the lines around it are written
    ASSERT_EQ(Lines(DayName(clock_.now())).size(), 1u);
    EXPECT_NE(Lines(DayName(clock_.now()))[0].find("Start"), std::string::npos);
}

} // namespace

TEST_F(TechLog, NoLogFolderKeepsTheLinesAndWritesNothing)
{
    Load();
    Log_Tech_Folder.clear();
    // With an empty folder, the folder plus the day name would be a path relative to the current
    // directory, so that is where a stray file would appear. One left by an earlier run is removed
    // first.
    const QString here = QDir::currentPath() + "/" + QString::fromStdString(DayName(clock_.now()));
    QFile::remove(here);
    state::FrmSetup.ListeLog.AddItem("waiting");
    TraceLogForce(state::FrmSetup.ListeLog, "");
    EXPECT_FALSE(QFile::exists(here));
    // The line stays for a later flush, unlike a line traced while closing, which is dropped when
    // there is no folder.
    EXPECT_EQ(state::FrmSetup.ListeLog.ListCount(), 1);
}
