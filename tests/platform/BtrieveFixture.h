#pragma once
// Small helpers over BTRCALL for the record manager's tests: key layouts of
// real data files, blank records with fields, one call with string buffers.
#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/btrcall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace btrtest {

using platform::btrieve::Segment;

struct Layout {
    int recordLength;
    std::vector<Segment> segments;
};

// Key layouts of the suite's files.
inline const Layout kGlim021{980, {{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}}};
inline const Layout kGlim022{900, {{1, 8, 2}, {9, 5, 3}, {19, 5, 3}, {64, 5, 3}, {69, 5, 3}, {24, 20, 1027}}};
inline const Layout kGlim023{100, {{1, 8, 3}, {9, 11, 3}, {9, 5, 19}, {51, 20, 1027}}};
inline const Layout kGlim029{100, {{1, 18, 3}, {1, 10, 1043}, {19, 20, 1027}, {11, 8, 3}}};
inline const Layout kGlim036{100, {{6, 5, 1026}, {1, 10, 1026}, {11, 8, 1027}}};

// A blank record with each text at its position (from 1).
inline std::string Rec(int length, std::initializer_list<std::pair<int, std::string>> fields)
{
    std::string r(static_cast<size_t>(length), ' ');
    for (const auto &[pos, text] : fields)
        r.replace(static_cast<size_t>(pos - 1), text.size(), text);
    return r;
}

inline int16_t Create(const std::string &path, const Layout &layout, int8_t mode = 0)
{
    std::string spec = platform::btrieve::MakeCreateSpec(layout.recordLength, 1024, layout.segments);
    uint32_t len = static_cast<uint32_t>(spec.size());
    std::string key = path + '\0';
    return BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), 255, mode);
}

struct File {
    std::array<char, BTR_POS_BLOCK_SIZE> block{};
    int recordLength = 0;
    uint32_t lastLength = 0; // data length after the last call

    File() { block.fill(' '); }

    int16_t open(const std::string &path, int recLen)
    {
        recordLength = recLen;
        std::string key = path + '\0';
        std::string data(static_cast<size_t>(recLen), ' ');
        uint32_t len = static_cast<uint32_t>(recLen);
        return BTRCALL(B_OPEN, block.data(), data.data(), &len, key.data(), 255, 0);
    }
    int16_t close()
    {
        uint32_t len = 0;
        return BTRCALL(B_CLOSE, block.data(), nullptr, &len, nullptr, 255, 0);
    }
    // One call; `data` and `key` are handed in and out as the program does
    // (key length argument 255, key buffer as long as the text).
    int16_t call(uint16_t op, std::string &data, std::string &key, int8_t keyNumber)
    {
        uint32_t len = static_cast<uint32_t>(data.size());
        const int16_t st = BTRCALL(op, block.data(), data.data(), &len, key.data(), 255, keyNumber);
        lastLength = len;
        return st;
    }
    int16_t insert(const std::string &record, int8_t keyNumber = 0)
    {
        std::string data = record, key(255, ' ');
        return call(B_INSERT, data, key, keyNumber);
    }
    // A get with a key; the found record goes to `record` on success.
    int16_t get(uint16_t op, std::string key, int8_t keyNumber, std::string *record = nullptr,
                std::string *foundKey = nullptr)
    {
        std::string data(static_cast<size_t>(recordLength), '\0');
        const int16_t st = call(op, data, key, keyNumber);
        if (record)
            *record = data;
        if (foundKey)
            *foundKey = key;
        return st;
    }
    // Walks the key path from `first` (get first/last) with next/previous;
    // returns the records' text at [pos, pos+len).
    std::vector<std::string> walk(int8_t keyNumber, int pos, int len, bool backward = false, int keyLength = 255)
    {
        std::vector<std::string> out;
        std::string rec;
        int16_t st = get(backward ? B_GET_LAST : B_GET_FIRST, std::string(static_cast<size_t>(keyLength), ' '),
                         keyNumber, &rec);
        while (st == 0) {
            out.push_back(rec.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len)));
            st = get(backward ? B_GET_PREVIOUS : B_GET_NEXT, std::string(static_cast<size_t>(keyLength), ' '),
                     keyNumber, &rec);
        }
        EXPECT_EQ(st, BTR_END_OF_FILE);
        return out;
    }
};

// A fresh folder per test; every file of the process is closed after.
class BtrieveTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    }
    std::string path(const std::string &name) const { return dir.path().toStdString() + "/" + name; }
    // Creates and opens a file of the layout.
    void make(File &f, const Layout &layout, const std::string &name = "GLIMA00.bt6")
    {
        ASSERT_EQ(Create(path(name), layout), 0);
        ASSERT_EQ(f.open(path(name), layout.recordLength), 0);
    }
    QTemporaryDir dir;
};

// A transaction call (begin, end, abort): no position block.
inline int16_t Transaction(uint16_t op)
{
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

// Ends the process's session: every file of it closes.
inline void Stop()
{
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
}

// An 8-byte key of a text, padded with blanks.
inline std::string Key8(const std::string &text)
{
    std::string k = text;
    k.resize(8, ' ');
    return k;
}

// The notices the record manager has not handed out yet.
inline std::vector<std::string> Notices()
{
    std::vector<std::string> out;
    for (std::string text; BTRTakeNotice(text);)
        out.push_back(text);
    return out;
}

// Every name of a folder with what it is: a link's target, a file's bytes
// (their digest).
inline std::map<std::string, std::string> Snapshot(const std::string &folder)
{
    std::map<std::string, std::string> seen;
    for (const QString &name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const std::string p = folder + "/" + name.toStdString();
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(p.c_str(), target, sizeof target);
            seen[name.toStdString()] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            continue;
        }
        QFile f(QString::fromStdString(p));
        seen[name.toStdString()] =
            f.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString()
                : "unreadable";
    }
    return seen;
}

// Rows of a file as a connection of another program sees them, -1 when it cannot.
inline int RowsSeenFromOutside(const std::string &file)
{
    sqlite3 *db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, "SELECT count(*) FROM records",
            [](void *out, int, char **v, char **) {
                *static_cast<int *>(out) = std::atoi(v[0]);
                return 0;
            },
            &n, nullptr);
    sqlite3_close(db);
    return n;
}

inline bool IsLinkTo(const std::string &link, const std::string &target)
{
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

} // namespace btrtest
