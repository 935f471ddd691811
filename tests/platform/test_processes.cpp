// Processes are found and ended by the path of their executable, not by a
// name two programs can share.
#include "platform/system/Processes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(ProcessesOfImage, FindsAndEndsOnlyTheGivenExecutable)
{
    // Two copies of one program under the same name in two folders.
    QTemporaryDir a, b;
    const QString exeA = a.filePath("VN3_Tools_Tandrel"), exeB = b.filePath("VN3_Tools_Tandrel");
    ASSERT_TRUE(QFile::copy("/bin/sleep", exeA));
    ASSERT_TRUE(QFile::copy("/bin/sleep", exeB));
    QProcess pa, pb;
    pa.start(exeA, {"30"});
    pb.start(exeB, {"30"});
    ASSERT_TRUE(pa.waitForStarted());
    ASSERT_TRUE(pb.waitForStarted());

    EXPECT_THAT(platform::system::ProcessesOfImage(exeA), testing::ElementsAre(pa.processId()));
    EXPECT_THAT(platform::system::ProcessesOfImage(exeB), testing::ElementsAre(pb.processId()));
    EXPECT_TRUE(platform::system::ProcessesOfImage(a.filePath("absent")).empty());

    EXPECT_EQ(platform::system::EndProcessesOfImage(exeA, 2000), 1);
    EXPECT_TRUE(pa.waitForFinished(2000));
    EXPECT_EQ(pb.state(), QProcess::Running);
    EXPECT_EQ(platform::system::EndProcessesOfImage(exeB, 2000), 1);
    EXPECT_TRUE(pb.waitForFinished(2000));
}

TEST(StartProgramIn, StartsWithAnArgumentList)
{
    QTemporaryDir d;
    EXPECT_TRUE(platform::system::StartProgramIn("/usr/bin/touch", {"x y", "$(id)"}, d.path()));
    EXPECT_FALSE(platform::system::StartProgramIn(d.filePath("absent"), {}, {}));
}

} // namespace
