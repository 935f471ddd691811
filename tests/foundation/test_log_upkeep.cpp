#include "FileTreeFixture.h"

#include "foundation/Clock.h"
#include "foundation/LogUpkeep.h"
#include "foundation/Pickers.h"
#include "foundation/SystemInfo.h"
#include "foundation/WindowServices.h"
#include "platform/system/System.h"
#include "tests/common/AttendreEvenements.h"
#include "tests/common/RangeesDuManuel.h"

#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The expected texts pin the order of the work: 119600 ms is 119.6 s, rounded to 120 s and then
// split into 2 Min 0 Sec. Split first, it would give 1 Min and 59.6 s, which could round to a 60
// in the seconds.
TEST(LogHeader, ElapsedTime)
{
    struct Case {
        int64_t ms;
        std::string text;
    };
    // Hours and days appear once they are reached, and from then on the smaller units stay even at
    // zero: 2 days and 7 min 59 s give "2 D 0 H 7 Min 59 Sec". Minutes and seconds are written
    // even for 0.
    const std::vector<Case> cases = {
        {245000, "4 Min 5 Sec"},
        {3 * 3600000 + 12000, "3 H 0 Min 12 Sec"},
        {2 * 86400000LL + 7 * 60000 + 59000, "2 D 0 H 7 Min 59 Sec"},
        {119600, "2 Min 0 Sec"},  // rounded before it is split
        {500, "0 Min 0 Sec"},     // a half goes to the even neighbour
        {1500, "0 Min 2 Sec"},
        {0, "0 Min 0 Sec"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DureeDepuisDemarrage(c.ms), c.text) << c.ms;
}

class LogUpkeepTest : public FileTreeFixture {
protected:
    // Overriding SetUp replaces the base's, so it has to be called by hand. The folder is created
    // too, since the tests write straight into it.
    void SetUp() override
    {
        FileTreeFixture::SetUp();
        Log_Tech_Folder = "C:\\Logs\\";
        QDir().mkpath(QString::fromStdString(onC("Logs")));
    }
    std::vector<std::string> logFiles() const
    {
        std::vector<std::string> out;
        // Hidden files are listed because the purge test writes ".20231101.log" and compares the
        // count with its number of cases. Sorting by name makes the order repeatable for the
        // comparisons with a whole list.
        for (const QString &f : QDir(QString::fromStdString(onC("Logs"))).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            out.push_back(f.toStdString());
        return out;
    }
    // The date gives the names the tests expect, 20240115.Log for the day and 20240115_140509.log
    // for a file set aside. The 245000 ms give the "4 Min 5 Sec" of the header. The clock is
    // declared before the object that installs it, so it is destroyed after it.
    foundation::ManualClock clock{QDateTime(QDate(2024, 1, 15), QTime(14, 5, 9)), 245000};
    foundation::ScopedClock scoped{clock};
};

TEST_F(LogUpkeepTest, DayHeaderLines)
{
    SourceRadioEntete = [] { return RadioEntete{7, "Radio Nord"}; };
    DossierApplication = "C:\\Prog\\";
    const auto lines = TraceLogEnteteJour();
    // The radio source is global. It is put back to an empty one before the first ASSERT, which
    // would leave the test at once and let "Radio Nord" reach later tests.
    SourceRadioEntete = [] { return RadioEntete{}; };
    ASSERT_EQ(lines.size(), 17u);
    const std::string p = "==:==:==:====:=:=:=:";
    EXPECT_EQ(lines[0], p + std::string(43, '='));
    EXPECT_EQ(lines[16], lines[0]);
    EXPECT_EQ(lines[1], p + "System started since 4 Min 5 Sec");
    EXPECT_EQ(lines[2], p + "App.Version: " + VersionApplication());
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". The program's name varies with the test binary, so just the folder before it
    // and the ending after it are compared.
    EXPECT_EQ(lines[3].rfind(p + "App.ExeName: C:\\Prog\\", 0), 0u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 4), ".exe");
    EXPECT_EQ(lines[5], p + "Computer.Name: " + ComputerName());
    EXPECT_EQ(lines[6], p + "ActiveTheme: WinClassic"); // no value in the registry stand-in
    EXPECT_EQ(lines[8], p + "IdRadio: 7: Radio Nord");
    const char *labels[] = {"Physical RAM:", "Available RAM:", "Loaded RAM:", "Page RAM:", "Available Page RAM:",
                            "Virtual RAM:", "Available Virtual RAM:"};
    for (int i = 0; i < 7; ++i) {
        const std::string &l = lines[static_cast<size_t>(9 + i)];
        EXPECT_EQ(l.rfind(p + labels[i], 0), 0u) << l;
        // The prefix is 20 characters and the longest label, "Available Virtual RAM:", has 22, so
        // column 42 is the first one free after any label. It holds a blank and the value starts
        // at column 43, which keeps the seven values aligned. A longer label would move the
        // column.
        EXPECT_EQ(l[42], ' ') << l;
        EXPECT_NE(l[43], ' ') << l;
        // The third label, the loaded share, is a percentage and ends in "%". The six others are
        // sizes and end in " Go", hence one character compared or three.
        EXPECT_EQ(l.substr(l.size() - (i == 2 ? 1 : 3)), i == 2 ? "%" : " Go") << l;
    }
}

TEST_F(LogUpkeepTest, GrownDayFileIsSetAside)
{
    // The limit is tested to the byte: 20447232 is 19.5 * 1024 * 1024. One byte less leaves the
    // day file under its name, while the limit itself is enough to have it renamed after the
    // clock's day and time.
    sparse(onC("Logs/20240115.Log"), 20447231);
    TraceLogCheckFileSize("C:\\Logs\\20240115.Log", "Test:Flush>Lib_Public:TraceLogForce");
    EXPECT_EQ(logFiles(), std::vector<std::string>{"20240115.Log"});

    sparse(onC("Logs/20240115.Log"), 20447232);
    TraceLogCheckFileSize("C:\\Logs\\20240115.Log", "Test:Flush>Lib_Public:TraceLogForce");
    EXPECT_EQ(logFiles(), std::vector<std::string>{"20240115_140509.log"});
    // The check adds its own name to the caller's chain it was given. The line is also written
    // when the file stays, so the two calls above give two lines.
    EXPECT_EQ(tracesContaining("File_Size: Start |Sub: Test:Flush>Lib_Public:TraceLogForce>Lib_Public:TraceLogCheckFileSize"), 2); // one a check
}

TEST_F(LogUpkeepTest, SettingAsideNeverDeletesAnEarlierLog)
{
    // The clock stands still, so the name for 14:05:09 is already taken when the day file is set
    // aside. The earlier file's text, read back below, shows that it was neither replaced nor
    // added to.
    writeFile(onC("Logs/20240115_140509.log"), "earlier");
    sparse(onC("Logs/20240115.Log"), 21 * 1024 * 1024);
    TraceLogCheckFileSize("C:\\Logs\\20240115.Log", "Test");
    const auto files = logFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(readFile(onC("Logs/20240115_140509.log")), "earlier");
    // The rarer form: base name, day, time and a number of 9999 or more.
    const QString other = QString::fromStdString(files[0] == "20240115_140509.log" ? files[1] : files[0]);
    // In this form the day of the month follows the date a second time: 20240115, then 15, then
    // 140509 and the number. The 15 is not an hour, since the clock says 14.
    EXPECT_TRUE(QRegularExpression("^2024011515_140509_\\d{4,8}\\.log$").match(other).hasMatch()) << other.toStdString();
}

// The files are written during the test, so their time on disk says nothing of the age in their
// names, and the purge has to go by the date in the name. At one byte apiece they stay far from
// the limit on total size, which has its own test.
TEST_F(LogUpkeepTest, PurgeDeletesOnlyTheProgramsOwnNamesPastTheLimit)
{
    struct Case {
        std::string name;
        bool purged;
    };
    // Many of the names that must stay miss an accepted form by one detail: a time of five or
    // seven digits, empty brackets, a number of three or eight digits, or a long form whose day is
    // not repeated in two digits. A looser pattern would delete an operator's file.
    const std::vector<Case> cases = {
        // The day file, its alternates and the two set-aside forms, in any case.
        {"20231201.Log", true},
        {"20231130.LOG", true},
        {"20231129.log", true},
        {"20231201(1).Log", true},
        {"20231201(12).lOg", true},
        {"20231201_235959.log", true},
        {"20231128_000000.LOG", true},
        {"2023120101_235959_9999.log", true},
        {"2023112828_101010_9999999.Log", true},
        // Not old enough.
        {"20231202.Log", false},
        {"20231202(1).Log", false},
        {"20231202_000000.log", false},
        {"2023120202_000000_12345.log", false},
        // An operator's files, whatever their date.
        {"20231001-copie-poste-B.log", false},
        {"20231201_Alt.log", false},
        {"20231201 .log", false},
        {"20231201.Log.log", false},
        {"20231201().Log", false},
        {"20231201(x).Log", false},
        {"20231201(1)b.Log", false},
        {"20231201_23595.log", false},
        {"20231201_2359599.log", false},
        {"2023120101_235959.log", false},
        {"2023120101_235959_123.log", false},
        {"2023120101_235959_12345678.log", false},
        {"20231201_235959_9999.log", false},
        {"202312010_235959_9999.log", false},
        {"Notes.log", false},
        {"1234.log", false},
        {"2023120x.log", false},
        {".20231101.log", false},
        {"20231101.txt", false},
    };
    for (const auto &c : cases)
        writeFile(onC("Logs/" + c.name), "x");
    clock.setNow(QDateTime(QDate(2024, 1, 12), QTime(23, 59, 59)));
    TraceLogSupprimeAnciens(); // the oldest day is the 45th: everything kept
    EXPECT_EQ(logFiles().size(), cases.size());

    // Forty-five days before 16 January 2024 is 2 December 2023. Names dated 20231202 are
    // therefore at the limit and stay, while those of 20231201 are one day past it and go.
    clock.setNow(QDateTime(QDate(2024, 1, 16), QTime(0, 0, 1)));
    TraceLogSupprimeAnciens();
    const auto left = logFiles();
    for (const auto &c : cases)
        EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.purged) << c.name;
}

// A flood sets day files aside every few minutes: the files the program
// made are kept to a total size, the oldest going first, never an
// operator's file nor the newest.
TEST_F(LogUpkeepTest, TheProgramsOwnFilesAreKeptToATotalSize)
{
    // The five files of the program add up to 5 * part + 1 bytes. With the oldest gone, 4 * part +
    // 1 is still one byte over a maximum that divides by four; with the second gone, 3 * part + 1
    // fits and the purge stops. Counting Notes.log as well would cost further files.
    const int64_t part = TraceLogTailleDossierMax / 4;
    struct Fichier {
        std::string nom;
        int64_t taille;
        int heure; // last written, that hour of 2024-01-15
        bool garde;
    };
    const std::vector<Fichier> fichiers = {
        {"20240114.Log", part, 1, false},
        {"20240115_020000.log", part, 2, false},
        {"Notes.log", 3 * part, 3, true}, // an operator's: neither counted nor deleted
        {"2024011515_030000_12345.log", part, 4, true},
        {"20240115_050000.log", part, 5, true},
        {"20240115.Log", part + 1, 6, true},
    };
    for (const Fichier &f : fichiers) {
        const QString chemin = QString::fromStdString(onC("Logs/" + f.nom));
        QFile q(chemin);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        ASSERT_TRUE(q.resize(f.taille)); // sparse: no room taken
        // The time is set after the resize, because changing the size would stamp the file with
        // the present time. Without it the files would differ by the moments between their
        // creation, not by the hours of the table.
        q.setFileTime(QDateTime(QDate(2024, 1, 15), QTime(f.heure, 0)), QFileDevice::FileModificationTime);
        q.close();
    }
    // The clock is still on 15 January 2024, so no name here is past the limit in days and a file
    // that goes does so for the total size alone.
    TraceLogSupprimeAnciens();
    const auto restes = logFiles();
    for (const Fichier &f : fichiers)
        EXPECT_EQ(std::find(restes.begin(), restes.end(), f.nom) != restes.end(), f.garde) << f.nom;
}

TEST_F(LogUpkeepTest, LogViewerOpensTheChosenFileWithoutAShell)
{
    PickerRequest seen;
    std::optional<std::string> answer;
    // The answer is captured by reference: empty, it stands for a cancelled dialog, and once set
    // below the same picker returns a file. The request is kept so that the proposed folder,
    // filter and name can be checked.
    ScopedPickers pickers(nullptr, [&](const PickerRequest &r) { seen = r; return answer; });
    std::vector<std::vector<std::string>> started;
    // The program and its arguments are recorded as separate strings. A command line glued
    // together for a shell would show as one long string and fail the comparison below.
    platform::system::ScopedProgramStarter starter([&](const std::string &p, const std::vector<std::string> &a) {
        std::vector<std::string> call{p};
        call.insert(call.end(), a.begin(), a.end());
        started.push_back(call);
        return true;
    });
    LectureLog("C:\\Logs\\", "");
    EXPECT_EQ(seen.initialFolder, "C:\\Logs\\");
    EXPECT_EQ(seen.filter, "Logs|*.log");
    EXPECT_EQ(seen.fileName, "C:\\Logs\\20240115.Log");
    EXPECT_TRUE(started.empty()); // cancelled

    writeFile(onC("Logs/20240115.Log"), "x");
    answer = std::string("C:\\Logs\\20240115.Log");
    LectureLog("C:\\Logs\\", "");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{ProgrammeLectureLog, onC("Logs/20240115.Log")}));

    // While the application is quitting, the same choice starts nothing and the count stays at 1.
    // The flag is global and is lowered before the check.
    PbBQuitterApplication = true;
    LectureLog("C:\\Logs\\", "");
    PbBQuitterApplication = false;
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(LogUpkeepTest, NoOpenerForTheChosenFileIsSaidInABox)
{
    writeFile(onC("Logs/20240115.Log"), "x");
    ScopedPickers pickers(nullptr, [&](const PickerRequest &) { return std::optional<std::string>("C:\\Logs\\20240115.Log"); });
    // A starter that returns false stands for a program that could not be started. The failure is
    // known at once, so the box is already there when LectureLog returns and no waiting is needed.
    platform::system::ScopedProgramStarter starter([](const std::string &, const std::vector<std::string> &) {
        return false;
    });
    platform::ui::ScriptedBoxes boxes(nullptr);
    state::Frm_MainBis.ListeLogTemp.Clear();
    LectureLog("C:\\Logs\\", "");
    ASSERT_EQ(boxes.asked().size(), 1);
    const platform::ui::BoxRequest &box = boxes.asked().front();
    EXPECT_EQ(box.buttons, platform::ui::mb::Exclamation);
    EXPECT_TRUE(box.prompt.startsWith("Aucun programme ne peut ouvrir le fichier C:\\Logs\\20240115.Log"))
        << box.prompt.toStdString();
    EXPECT_TRUE(box.prompt.contains("xdg-utils")) << box.prompt.toStdString();
    EXPECT_EQ(tracesContaining("Warning: LectureLog: " + ProgrammeLectureLog + " could not open C:\\Logs\\20240115.Log"), 1);
}

// The box's command reads the file pasted as written into a shell, from any
// folder, on a site whose path holds a blank and a quote.
TEST_F(LogUpkeepTest, TheBoxsLessCommandWorksPastedAsWritten)
{
    // Yesterday's file: what the box's failure reports goes to today's.
    const std::string site = root + "/mon site/l'essai";
    // C: now points inside the site, so the path shown in the box contains the blank and the
    // apostrophe. Unquoted, the shell would split it at the blank and take the apostrophe for the
    // start of a string.
    driveC(site + "/C");
    writeFile(site + "/C/Logs/20240114.Log", "la ligne du jour\n");
    ScopedPickers pickers(nullptr, [&](const PickerRequest &) { return std::optional<std::string>("C:\\Logs\\20240114.Log"); });
    platform::system::ScopedProgramStarter starter([](const std::string &, const std::vector<std::string> &) {
        return false;
    });
    platform::ui::ScriptedBoxes boxes(nullptr);
    LectureLog("C:\\Logs\\", "");
    ASSERT_EQ(boxes.asked().size(), 1);
    const QString prompt = boxes.asked().front().prompt;
    // The command ends the prompt, so the last "less " is the one to take, and what follows its
    // five characters is the argument as the box wrote it. The shell gets it after "cat ", which
    // prints the file and ends without a pager.
    const qsizetype less = prompt.lastIndexOf(QLatin1String("less "));
    ASSERT_GE(less, 0) << prompt.toStdString();
    QProcess sh;
    // Started from the root folder, the command works with an absolute path and fails with one
    // relative to the site.
    sh.setWorkingDirectory(QStringLiteral("/"));
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat ") + prompt.mid(less + 5)});
    ASSERT_TRUE(sh.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(sh.readAllStandardOutput().toStdString(), "la ligne du jour\n") << prompt.toStdString();
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
}

// The real opener, started for the chosen file: one that is missing, or that
// ends in failure because nothing can open the file (xdg-open's status 3
// without a desktop or an application), is said in a box that tells how to
// read the file and in a line that holds what the opener said (a line the
// handbook has a row for), never on this program's own error output; one
// that opened the file, not. The opener runs in a session of its own, with
// no terminal: what it starts (an editor, without a desktop) cannot take
// this program's.
TEST_F(LogUpkeepTest, AnOpenerThatCannotOpenTheFileIsSaidInABox)
{
    writeFile(onC("Logs/20240115.Log"), "x");
    ScopedPickers pickers(nullptr, [&](const PickerRequest &) { return std::optional<std::string>("C:\\Logs\\20240115.Log"); });
    const std::string ancien = ProgrammeLectureLog;
    const auto rangees = tests::LignesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md");
    const struct {
        const char *nom;
        const char *corps; // nullptr: no such program
        const char *texte; // in the box; nullptr: no box
        const char *ligne;
    } cas[] = {
        {"missing", nullptr, "manque: paquet xdg-utils", "could not open C:\\Logs\\20240115.Log"},
        {"nothing for the file", "exit 3", "a fini en erreur 3", "could not open C:\\Logs\\20240115.Log: exit status 3"},
        {"says why", "echo \"xdg-open: no method available\" >&2; exit 4", "a fini en erreur 4",
         "could not open C:\\Logs\\20240115.Log: exit status 4: xdg-open: no method available"},
        {"opened", "exit 0", nullptr, nullptr},
    };
    // This program's error output, read after.
    const std::string sortieErreur = root + "/stderr.txt";
    // Text still in the buffer is written out first, or it would land in the file that replaces
    // the error output. The copy made by dup is what lets the real output be put back after the
    // loop.
    std::fflush(stderr);
    const int ancienneSortie = ::dup(2);
    const int fichierSortie = ::open(sortieErreur.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fichierSortie, 0);
    ::dup2(fichierSortie, 2);
    ::close(fichierSortie);
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // The case's index in the table makes the name, so the cases share neither a script nor a
        // session file, and the first one names a program that does not exist. The name must hold
        // no blank: it is a field of /proc's stat line, where cut counts fields by blanks.
        ProgrammeLectureLog = root + "/opener-" + std::to_string(&c - cas);
        const std::string session = ProgrammeLectureLog + ".session";
        if (c.corps) {
            // Its session, then its pid.
            writeFile(ProgrammeLectureLog, std::string("#!/bin/sh\n{ cut -d' ' -f6 /proc/$$/stat; echo $$; } >\"$0.session\"\n") +
                                               c.corps + "\n");
            // A script needs both rights: execute for the system to start it, and read for sh to
            // read its lines.
            QFile::setPermissions(QString::fromStdString(ProgrammeLectureLog), QFile::ReadOwner | QFile::ExeOwner);
        }
        platform::ui::ScriptedBoxes boxes(nullptr);
        state::Frm_MainBis.ListeLogTemp.Clear();
        LectureLog("C:\\Logs\\", "");
        if (c.texte) {
            // An exit status arrives after LectureLog has returned, so the box has to be waited
            // for, unlike with a starter that refuses at once.
            ASSERT_TRUE(testwait::Attendre([&] { return !boxes.asked().isEmpty(); }));
            const platform::ui::BoxRequest &box = boxes.asked().front();
            EXPECT_EQ(box.buttons, platform::ui::mb::Exclamation);
            EXPECT_TRUE(box.prompt.startsWith("Aucun programme ne peut ouvrir le fichier C:\\Logs\\20240115.Log"))
                << box.prompt.toStdString();
            EXPECT_TRUE(box.prompt.contains(c.texte)) << box.prompt.toStdString();
            EXPECT_TRUE(box.prompt.endsWith(QString::fromStdString("less " + onC("Logs/20240115.Log"))))
                << box.prompt.toStdString();
            EXPECT_EQ(tracesContaining("Warning: LectureLog: " + ProgrammeLectureLog + " " + c.ligne), 1);
            std::string lignes;
            for (const std::string &l : traces())
                lignes += l + "\n";
            // The warnings traced in this case are compared with the rows read from
            // docs/operating.md. A new or reworded warning therefore fails here until the handbook
            // has a row that fits it.
            for (const std::string &l : tests::SansRangee(rangees, lignes, [](const std::string &l) {
                     return l.find("Warning:") != std::string::npos;
                 }))
                ADD_FAILURE() << "no row in the handbook: " << l;
        } else {
            // Its end is heard before the check that no box came.
            testwait::LaisserPasser(500);
            EXPECT_TRUE(boxes.asked().isEmpty());
            EXPECT_EQ(tracesContaining("Warning: LectureLog:"), 0);
        }
        if (c.corps) {
            // The shell creates the session file before anything is written into it, so its
            // existence is not enough and the wait is for content.
            ASSERT_TRUE(testwait::Attendre([&] { return readFile(session).size() > 2; }));
            std::istringstream lu(readFile(session));
            std::string sid, pid;
            lu >> sid >> pid;
            // A process whose pid equals its session number leads that session. Had the opener
            // stayed in the program's session, the first number would be that of another process.
            EXPECT_EQ(sid, pid) << "the opener runs in the program's session";
        }
        // Objects handed to deleteLater wait for the event loop. They are destroyed here so that
        // nothing left by one opener lives on into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The buffer is emptied into the file before the real output returns. The third script's
    // message must be in the trace line and absent from this file, which shows that the opener's
    // error output was captured and not inherited.
    std::fflush(stderr);
    ::dup2(ancienneSortie, 2);
    ::close(ancienneSortie);
    EXPECT_EQ(readFile(sortieErreur).find("no method available"), std::string::npos) << readFile(sortieErreur);
    ProgrammeLectureLog = ancien;
}

TEST_F(LogUpkeepTest, LogViewerOpensOnlyAFileOfTheLogFolder)
{
    writeFile(onC("Logs/20240115.Log"), "x");
    writeFile(onC("Logs/Old/20240101.Log"), "x");
    writeFile(onC("Other/secret.log"), "x");
    writeFile(onC("LogsX/20240115.Log"), "x");
    // By its path this link is a file of the log folder. Its target shows only once the link is
    // resolved, so comparing the text of the paths would let it through.
    ASSERT_EQ(::symlink(onC("Other/secret.log").c_str(), onC("Logs/lien.log").c_str()), 0);
    struct Case {
        std::string choisi;
        bool ouvert;
    };
    // A file in a subfolder counts as one of the log folder, but the folder itself does not, as it
    // is no file. The path with ".." begins like the folder and leaves it once worked out.
    const std::vector<Case> cases = {
        {"C:\\Logs\\20240115.Log", true},
        {"C:\\Logs\\Old\\20240101.Log", true},
        {"C:\\Other\\secret.log", false},
        {"C:\\Logs\\..\\Other\\secret.log", false},
        {"C:\\LogsX\\20240115.Log", false},   // a folder that only begins like it
        {"C:\\Logs\\lien.log", false},        // a link leading out
        {"C:\\Logs\\absent.log", false},
        {"C:\\Logs", false},
    };
    for (const Case &c : cases) {
        ScopedPickers pickers(nullptr, [&](const PickerRequest &) { return std::optional<std::string>(c.choisi); });
        std::vector<std::string> ouverts;
        platform::system::ScopedProgramStarter starter([&](const std::string &, const std::vector<std::string> &a) {
            ouverts.insert(ouverts.end(), a.begin(), a.end());
            return true;
        });
        state::Frm_MainBis.ListeLogTemp.Clear();
        LectureLog("C:\\Logs\\", "");
        EXPECT_EQ(ouverts.size(), c.ouvert ? 1u : 0u) << c.choisi;
        EXPECT_EQ(tracesContaining("Warning: LectureLog: not a file of the log folder: " + c.choisi), c.ouvert ? 0 : 1)
            << c.choisi;
    }
}

TEST_F(LogUpkeepTest, TopmostWindowsStepBackWhileTheLogDialogIsUp)
{
    QWidget topmost;
    topmost.show();
    AfficherAuDessus(&topmost, true);
    const auto isTop = [&] { return bool(topmost.windowFlags() & Qt::WindowStaysOnTopHint); };
    for (const bool choose : {false, true}) {
        // It starts as true so that a picker that is never called fails the check below, instead
        // of passing on a default value.
        bool topDuringDialog = true;
        QString tagDuringDialog;
        ScopedPickers pickers(nullptr, [&](const PickerRequest &) -> std::optional<std::string> {
            topDuringDialog = isTop();
            tagDuringDialog = topmost.property("Tag").toString();
            if (!choose)
                return std::nullopt;
            return std::string("C:\\Logs\\20240115.Log");
        });
        platform::system::ScopedProgramStarter starter([](const std::string &, const std::vector<std::string> &) {
            return true;
        });
        LectureLog("C:\\Logs\\", "");
        EXPECT_FALSE(topDuringDialog) << choose;
        EXPECT_EQ(tagDuringDialog, "-1") << choose;
        // The flag and the Tag go together: taken away and "-1" while the dialog is up, back and
        // "1" afterwards. Both ways out of the dialog are tried, since a cancelled one must give
        // the window its place back too.
        EXPECT_TRUE(isTop()) << choose; // given back, chosen or cancelled
        EXPECT_EQ(topmost.property("Tag").toString(), "1") << choose;
    }
}

} // namespace
