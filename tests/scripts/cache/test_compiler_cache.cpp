// Two checkouts of one machine at different paths share the compiler cache:
// the second builds a small library wholly from what the first left in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

namespace {

// Copies the source tree into two folders in turn, configures and builds one target in each with
// cmake, and reads ccache's counters after each build. Every command goes through Lancer, whose
// exit code and merged output decide whether the test goes on. Both rounds share one environment
// and so one cache folder, but the counters are zeroed at the start of each round, so the figures
// kept at the end describe the second build alone. The limit of 900000 ms holds for each command,
// not for the whole test.
constexpr int kLimiteMs = 15 * 60 * 1000;

struct Sortie {
    int status = -1;
    QString texte;
};

Sortie Lancer(const QString &dossier, const QProcessEnvironment &env, const QString &programme, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dossier);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programme, args);
    // Also false when the program could not start, so that too comes back as -1 with this text.
    // After a timeout, p's destructor kills the process.
    if (!p.waitForFinished(kLimiteMs))
        return {-1, "did not end: " + programme + " " + args.join(' ')};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The checkout's files as git knows them (what a clone holds), into TO.
::testing::AssertionResult Copier(const QString &to)
{
    const Sortie liste = Lancer(TANDREL_SOURCE_DIR, QProcessEnvironment::systemEnvironment(), "git",
                                {"ls-files", "--cached", "--others", "--exclude-standard"});
    if (liste.status != 0)
        return ::testing::AssertionFailure() << "git ls-files: " << liste.texte.toStdString();
    for (const QString &f : liste.texte.split('\n', Qt::SkipEmptyParts)) {
        const QString from = QString(TANDREL_SOURCE_DIR) + "/" + f;
        if (!QFileInfo(from).isFile())
            continue; // deleted, not yet committed
        // QFile::copy neither makes folders nor overwrites, so the folder comes first and TO must
        // not hold these files yet.
        if (!QDir().mkpath(QFileInfo(to + "/" + f).path()) || !QFile::copy(from, to + "/" + f))
            return ::testing::AssertionFailure() << "cannot copy " << f.toStdString();
    }
    return ::testing::AssertionSuccess();
}

std::map<QString, long> Compteurs(const QString &stats)
{
    std::map<QString, long> c;
    for (const QString &l : stats.split('\n', Qt::SkipEmptyParts)) {
        // "cache_miss", a tab and "0" give c["cache_miss"] = 0; a line without exactly two fields
        // is skipped.
        const QStringList champs = l.split('\t');
        if (champs.size() == 2)
            c[champs[0]] = champs[1].toLong();
    }
    return c;
}

TEST(CompilerCache, ASecondCheckoutElsewhereBuildsFromTheFirstOnesCache)
{
    const QString ccache = QStandardPaths::findExecutable("ccache");
    if (ccache.isEmpty() || QStandardPaths::findExecutable("git").isEmpty())
        GTEST_SKIP() << "needs ccache and git";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The caller's own ccache settings could change the result; they go before CCACHE_DIR is set,
    // or this loop would remove it too.
    for (const QString &k : env.keys())
        if (k.startsWith("CCACHE_"))
            env.remove(k);
    env.insert("CCACHE_DIR", dir.path() + "/ccache");
    // Other paths, of other lengths and depths.
    const QStringList checkouts = {dir.path() + "/one/checkout", dir.path() + "/another/folder/checkout"};
    std::map<QString, long> second;
    for (const QString &checkout : checkouts) {
        SCOPED_TRACE(checkout.toStdString());
        ASSERT_TRUE(Copier(checkout));
        ASSERT_EQ(Lancer(checkout, env, ccache, {"--zero-stats"}).status, 0);
        for (const QStringList &etape :
             {QStringList{"--preset", "default", "-DTANDREL_BUILD_TESTS=OFF", "-DTANDREL_BUILD_BENCH=OFF"},
              QStringList{"--build", "--preset", "default", "--target", "platform_text"}}) {
            const Sortie s = Lancer(checkout, env, "cmake", etape);
            ASSERT_EQ(s.status, 0) << s.texte.toStdString();
        }
        const Sortie stats = Lancer(checkout, env, ccache, {"--print-stats"});
        ASSERT_EQ(stats.status, 0) << stats.texte.toStdString();
        second = Compteurs(stats.texte);
    }
    // A counter that is absent reads as 0, so the miss check alone would pass if ccache had never
    // been called; requiring hits rules that out.
    const long hits = second["direct_cache_hit"] + second["preprocessed_cache_hit"];
    EXPECT_GE(hits, 2) << "the second checkout's compiles found nothing of the first's";
    EXPECT_EQ(second["cache_miss"], 0);
}

} // namespace
