#pragma once
// A data file as this process has it open: one SQLite connection shared by
// every handle on its path, its prepared statements, and what the process
// knows of the file's transaction marks.
#include "platform/btrieve/ControlFile.h"
#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/Statements.h"

#include <sqlite3.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::btrieve {

// Resets a statement when the call is done with it, so no read transaction
// outlives the call (other processes' writes stay visible, checkpoints run).
struct StmtUse {
    sqlite3_stmt *s;
    ~StmtUse()
    {
        if (s)
            sqlite3_reset(s);
    }
};


// One open database, shared by every handle on its path.
struct Db {
    sqlite3 *db = nullptr;
    std::string path;
    FileSpec spec;
    int refs = 0;
    bool inTransaction = false; // written since the begin: BEGIN IMMEDIATE held
    bool writing = false;        // BEGIN IMMEDIATE held for one write outside a transaction
    sqlite3_session *session = nullptr; // the transaction's writes, for their undo
    bool hasDuplicates = false;  // some key allows duplicates
    int64_t nextKnown = 0;       // the next number while the write lock is held, 0 when unknown
    std::vector<std::array<sqlite3_stmt *, kGetKinds>> gets;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *update = nullptr;
    sqlite3_stmt *remove = nullptr;
    sqlite3_stmt *seqs = nullptr;
    sqlite3_stmt *nextNumber = nullptr;
    sqlite3_stmt *raiseCounter = nullptr;
    sqlite3_stmt *dataVersion = nullptr;
    unsigned seenVersion = 0;    // the data version the marks were last looked at in
    bool versionSeen = false;
    int64_t othersSeen = -1;     // other connections' commits (PRAGMA data_version) then, -1 unknown
    unsigned wroteVersion = 0;   // the data version left by this process's last commit that touches no mark
    bool wrote = false;
    control::MarksSeen marks;
    control::Shape shape;        // the file as it stood at the last look, when it held marks then
    FileHold hold;               // an open's, from its answer to the last close

    ~Db()
    {
        hold.Release(); // first: the connection's close may then checkpoint and remove the WAL
        Disconnect();
    }

    void Disconnect()
    {
        EndSession();
        for (auto &a : gets)
            for (sqlite3_stmt *&s : a) {
                sqlite3_finalize(s);
                s = nullptr;
            }
        gets.clear();
        for (sqlite3_stmt **s : {&insert, &update, &remove, &seqs, &nextNumber, &raiseCounter, &dataVersion}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        sqlite3_close_v2(db);
        db = nullptr;
        versionSeen = false;
        othersSeen = -1;
        wrote = false;
        writing = false;
        marks = {};
        shape = {};
    }

    void EndSession()
    {
        if (session)
            sqlite3session_delete(session);
        session = nullptr;
    }

    // Callers make the statement's text only when the slot is empty.
    int prepare(sqlite3_stmt *&slot, const std::string &sql)
    {
        return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
    }
};

// The files this process has open, by canonical path.
extern std::map<std::string, std::unique_ptr<Db>> g_dbs;
// How long a call waits for a file held by another process.
extern int g_busyTimeoutMs;

} // namespace platform::btrieve
