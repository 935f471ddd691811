// What a call answers when the disk under a data file fails: a full disk is
// named as one (18) wherever SQLite reports it, also where SQLite calls it
// an I/O error (opening or growing a WAL or its index); other I/O errors
// stay 2.
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"

#include <QDir>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <map>

using namespace btrtest;

namespace {

class DiskFaults : public BtrieveTest {};

TEST_F(DiskFaults, AFullDiskIsNamedAsOne)
{
    struct Case {
        const char *name;
        IoCall call;
        IoFault fault;
        int16_t status;
    };
    int n = 0;
    for (const Case &c : {Case{"a write finds no room", IoCall::Write, IoFault::Fail, BTR_DISK_FULL},
                          Case{"a sync fails otherwise", IoCall::Sync, IoFault::Fail, BTR_IO_ERROR}}) {
        SCOPED_TRACE(c.name);
        const std::string name = "GLIMA0" + std::to_string(n++) + ".bt6";
        ASSERT_EQ(Create(path(name), kGlim023), 0);
        FaultVfs vfs(NthCall(c.call, "-wal", 1, c.fault, 1000));
        File f;
        ASSERT_EQ(f.open(path(name), 100), 0);
        EXPECT_EQ(f.insert(Rec(100, {{1, "ROW1"}})), c.status) << "a write on its own";
        uint32_t len = 0;
        ASSERT_EQ(BTRCALL(B_BEGIN_TRANSACTION, nullptr, nullptr, &len, nullptr, 0, 0), 0);
        EXPECT_EQ(f.insert(Rec(100, {{1, "ROW2"}})), 0);
        EXPECT_EQ(BTRCALL(B_END_TRANSACTION, nullptr, nullptr, &len, nullptr, 0, 0), c.status) << "at the end";
        vfs.SetRule({});
        EXPECT_EQ(f.walk(0, 1, 4), std::vector<std::string>{}) << "nothing kept";
        f.close();
    }
}

// A file whose content is damaged (cut short here) answers 2 as a failing
// disk does; the record manager tells the two apart, so that nobody takes
// a damaged file for a failing disk, or the other way round.
TEST_F(DiskFaults, ADamagedFileIsToldApartFromAFailingDisk)
{
    {
        SCOPED_TRACE("a sync fails");
        ASSERT_EQ(Create(path("GLIMA01.bt6"), kGlim023), 0);
        FaultVfs vfs(NthCall(IoCall::Sync, "-wal", 1, IoFault::Fail, 1000));
        File f;
        ASSERT_EQ(f.open(path("GLIMA01.bt6"), 100), 0);
        EXPECT_EQ(f.insert(Rec(100, {{1, "ROW1"}})), BTR_IO_ERROR);
        EXPECT_EQ(BTRDamaged(), 0);
        vfs.SetRule({});
        f.close();
    }
    {
        SCOPED_TRACE("the file cut short");
        const std::string name = path("GLIMA02.bt6");
        ASSERT_EQ(Create(name, kGlim023), 0);
        File f;
        ASSERT_EQ(f.open(name, 100), 0);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(f.insert(Rec(100, {{1, "R" + std::to_string(100000 + i)}})), 0);
        f.close();
        ASSERT_EQ(truncate(name.c_str(), 40 * 1024), 0);
        int16_t st = f.open(name, 100);
        std::string rec;
        for (int16_t op = B_GET_FIRST; st == 0; op = B_GET_NEXT)
            st = f.get(op, std::string(255, ' '), 0, &rec);
        EXPECT_EQ(st, BTR_IO_ERROR);
        EXPECT_EQ(BTRDamaged(), 1);
        f.close();
        EXPECT_EQ(BTRDamaged(), 1) << "the last 2 it answered";
    }
}

} // namespace

// On a real full disk (a small tmpfs, filled up), every call that fails
// says 18, reads and writes alike, in a transaction or not; once there is
// room again, the same calls go through.
TEST_F(DiskFaults, ARealFullDiskIsNamedAsOneByEveryCall)
{
    const std::string small = path("small");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(small)));
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "needs to mount a small tmpfs";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    std::vector<std::string> names;
    for (const char *n : {"GLIM065.bt6", "GLIM066.bt6"}) {
        names.push_back(small + "/" + n);
        ASSERT_EQ(Create(names.back(), kGlim023), 0);
    }
    const std::string filler = small + "/filler";
    FILE *fill = fopen(filler.c_str(), "wb");
    ASSERT_TRUE(fill);
    const std::string block(4096, 'x');
    while (fwrite(block.data(), 1, block.size(), fill) == block.size() && fflush(fill) == 0) {
    }
    fclose(fill);
    std::map<int, int> statuses;
    File a, b;
    ASSERT_EQ(a.open(names[0], 100), 0);
    ASSERT_EQ(b.open(names[1], 100), 0);
    uint32_t len = 0;
    for (int i = 0; i < 50; ++i) {
        const std::string key = "ROW" + std::to_string(i);
        ++statuses[a.insert(Rec(100, {{1, key}, {20, std::string(60, 'y')}}))];
        ++statuses[a.get(B_GET_GT_OR_EQ, "ROW", 0)];
        BTRCALL(B_BEGIN_TRANSACTION, nullptr, nullptr, &len, nullptr, 0, 0);
        const int16_t wa = a.insert(Rec(100, {{1, "T" + key}}));
        const int16_t wb = b.insert(Rec(100, {{1, "T" + key}}));
        ++statuses[wa];
        ++statuses[wb];
        ++statuses[BTRCALL(wa == 0 && wb == 0 ? B_END_TRANSACTION : B_ABORT_TRANSACTION, nullptr, nullptr, &len,
                           nullptr, 0, 0)];
    }
    for (const auto &[status, count] : statuses)
        EXPECT_TRUE(status == 0 || status == BTR_DISK_FULL || status == BTR_END_OF_FILE ||
                    status == BTR_KEY_NOT_FOUND)
            << "status " << status << " answered " << count << " time(s)";
    EXPECT_GT(statuses[BTR_DISK_FULL], 0) << "the disk was full";
    ASSERT_EQ(unlink(filler.c_str()), 0);
    EXPECT_EQ(a.insert(Rec(100, {{1, "AFTER"}})), 0) << "room again";
}
