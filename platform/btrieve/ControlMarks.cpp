// The marks a data file holds (table btr_mark, and an older copy's btr_tx),
// and how a mark or a record names another file.
#include "platform/btrieve/ControlInternal.h"

#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace platform::btrieve::control::detail {

// A path with its "." and ".." taken out, as written: the folder it starts
// from is canonical, so no link stands between.
std::string Lexical(const std::string &path)
{
    std::vector<std::string> kept;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : kept)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// The path of a file that a mark of `file`, or a record of control file
// `file`, names: a name alone is a file of its own folder, and a file of
// another folder is found from `file`'s folder, wherever the two went
// together, else where it was written (`file` reached through another path,
// a bind mount say, or its folder gone elsewhere alone). A bare path is a
// name written before that.
std::string PathFrom(const std::string &file, const std::string &name)
{
    if (name.find('/') == std::string::npos)
        return FolderOf(file) + "/" + name;
    if (const size_t at = name.find(kRelativeFrom); at != std::string::npos) {
        const std::string tail = name.substr(at + std::strlen(kRelativeFrom));
        const std::string here = Lexical(FolderOf(file) + "/" + tail);
        struct stat st {};
        if (lstat(here.c_str(), &st) == 0)
            return here;
        const std::string written = Lexical(name.substr(0, at) + "/" + tail);
        return lstat(written.c_str(), &st) == 0 ? written : here;
    }
    return name;
}

// Where a file named so was when it was written: what a person is told to
// put back.
std::string WrittenPath(const std::string &file, const std::string &name)
{
    if (const size_t at = name.find(kRelativeFrom); at != std::string::npos && name.front() == '/')
        return Lexical(name.substr(0, at) + "/" + name.substr(at + std::strlen(kRelativeFrom)));
    return PathFrom(file, name);
}

// The other file a name of another folder may mean: the place it was
// written, when something else than PathFrom's choice stands there (a
// folder reached through a bind mount beside a folder of its own); ""
// otherwise.
std::string OtherPlace(const std::string &file, const std::string &name)
{
    const std::string chosen = PathFrom(file, name), written = WrittenPath(file, name);
    struct stat a {}, b {};
    if (written == chosen || lstat(written.c_str(), &b) != 0 ||
        (lstat(chosen.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino))
        return {};
    return written;
}

// Whether a failed prepare failed for want of the mark table or of a
// column (a file never marked, or marked by an older copy), not for a
// passing error.
bool NoSuchName(sqlite3 *db, int rc)
{
    const char *message = sqlite3_errmsg(db);
    return (rc & 0xFF) == SQLITE_ERROR && message &&
           (std::strstr(message, "no such table") || std::strstr(message, "no such column") ||
            std::strstr(message, "has no column"));
}

// How a file's mark (or a control file's record) names another file: by
// its name when both are in one folder, else relative to the folder (see
// kRelativeFrom), so that folders moved or copied together name their own.
std::string NameFrom(const std::string &file, const std::string &other)
{
    const std::string from = FolderOf(file), to = FolderOf(other);
    if (from == to)
        return FileName(other);
    size_t common = 0; // the folders' common head, up to a separator of both
    for (size_t i = 1; i <= std::min(from.size(), to.size()) && from[i - 1] == to[i - 1]; ++i)
        if ((i == from.size() || from[i] == '/') && (i == to.size() || to[i] == '/'))
            common = i;
    std::string up;
    for (size_t i = common; i < from.size(); ++i)
        if (from[i] == '/')
            up += "../";
    return from + kRelativeFrom + up + other.substr(common + (common < other.size() && other[common] == '/'));
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A column's text as it stands in the row (until the next step).
std::string_view View(sqlite3_stmt *st, int column)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(st, column))) : std::string_view();
}

std::string Text(sqlite3_stmt *st, int column)
{
    const unsigned char *t = sqlite3_column_text(st, column);
    return t ? reinterpret_cast<const char *>(t) : "";
}

// Every mark of a file; false without a mark table. The fence row (no
// identity) is no mark. Marks in `skip` are counted in `skipped`, not read.
// With `chunk`, only the next rows in their order (an older copy's marks
// come with the last): a file put back from an older copy may hold
// thousands, and memory first touched is dear in a process just started.
bool MarksOf(sqlite3 *db, std::vector<MarkRow> &marks, bool numberedToo, const KnownMarks *skip, size_t *skipped,
             MarkChunk *chunk)
{
    size_t filled = 0; // rows of `marks` filled
    if (!chunk)
        marks.clear();
    bool tables = false;
    sqlite3_stmt *st = nullptr;
    if (chunk)
        chunk->done = true;
    if (skip && skip->Size() == 0)
        skip = nullptr; // a first look: nothing known to pass over
    const auto kept = [&](std::string_view id) {
        if (!skip || !skip->Knows(id))
            return true;
        ++*skipped;
        return false;
    };
    // A chunk's statement is made once and used again for the next chunk.
    sqlite3_stmt *&rows = chunk ? chunk->st : st;
    int rc = SQLITE_OK;
    if (!rows)
        rc = sqlite3_prepare_v2(db,
                                chunk ? "SELECT id, control, decider, parts, rowid FROM btr_mark WHERE rowid > ?1 "
                                        "ORDER BY rowid LIMIT ?2"
                                      : "SELECT id, control, decider, parts, rowid FROM btr_mark WHERE id <> ''",
                                -1, &rows, nullptr);
    if (rc == SQLITE_OK) {
        tables = true;
        size_t read = 0;
        if (chunk) {
            marks.reserve(chunk->most);
            sqlite3_bind_int64(rows, 1, chunk->after);
            // One row more than is taken tells whether another chunk follows.
            sqlite3_bind_int64(rows, 2, static_cast<int64_t>(chunk->most) + 1);
        }
        for (; sqlite3_step(rows) == SQLITE_ROW; ++read) {
            if (chunk && read == chunk->most) {
                chunk->done = false;
                break;
            }
            const int64_t row = sqlite3_column_int64(rows, 4);
            if (chunk)
                chunk->after = row;
            // The fence row is no mark. A mark already known costs no copy of
            // it, and a chunk's rows take the place of the last one's, their
            // memory with them.
            if (const std::string_view id = View(rows, 0); !id.empty() && kept(id)) {
                MarkRow &m = filled < marks.size() ? marks[filled] : marks.emplace_back();
                ++filled;
                m.id.assign(id);
                m.control.assign(View(rows, 1));
                m.decider.assign(View(rows, 2));
                m.parts.clear();
                if (const std::string_view parts = View(rows, 3); !parts.empty())
                    m.parts = SplitLines(std::string(parts));
                m.numbered = false;
                m.number = 0;
                m.row = row;
            }
        }
        if (chunk)
            sqlite3_reset(rows); // its read ends here, as a finalize would end it
    }
    marks.resize(filled);
    sqlite3_finalize(st);
    if (!numberedToo || (chunk && !chunk->done))
        return tables;
    st = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT journal, tx, decider FROM btr_tx WHERE tx <> 0", -1, &st, nullptr);
    if (rc != SQLITE_OK) { // the oldest table names no deciding file
        sqlite3_finalize(st);
        st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT journal, tx, NULL FROM btr_tx WHERE tx <> 0", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        tables = true;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int64_t n = sqlite3_column_int64(st, 1);
            if (std::string id = "#" + std::to_string(n); kept(id))
                marks.push_back({std::move(id), Text(st, 0), Text(st, 2), {}, true, n});
        }
    }
    sqlite3_finalize(st);
    return tables;
}

// Prepares a statement on a file's mark, bound to it: `numberedSql` for an
// older copy's mark (?1 its number, ?2-?4 the ways it may name its control
// file), `sql` for a mark (?1 its identity).
int OnMark(sqlite3 *db, const std::string &path, const MarkRow &mark, const char *numberedSql, const char *sql,
           sqlite3_stmt *&st)
{
    st = nullptr;
    const int rc = sqlite3_prepare_v2(db, mark.numbered ? numberedSql : sql, -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    if (mark.numbered) {
        const std::string control = PathFrom(path, mark.control);
        const std::string name = NameFrom(path, control);
        sqlite3_bind_int64(st, 1, mark.number);
        sqlite3_bind_text(st, 2, mark.control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

// Whether `db` (the file at `path`) holds the mark: 1, 0, or -1 when it
// cannot be told. As proof from a deciding file, a mark of the previous
// format counts as held when that file's mark of the same control file is
// of that transaction or a later one: that format kept one mark per control
// file, whose numbers rise, and a later transaction of it began only once
// this one was finished (an undo takes out the marks it undoes).
int Holds(sqlite3 *db, const std::string &path, const MarkRow &mark, bool asProof)
{
    sqlite3_stmt *st = nullptr;
    int rc = OnMark(db, path, mark,
                    asProof ? "SELECT 1 FROM btr_tx WHERE tx >= ?1 AND journal IN (?2, ?3, ?4)"
                            : "SELECT 1 FROM btr_tx WHERE tx = ?1 AND journal IN (?2, ?3, ?4)",
                    "SELECT 1 FROM btr_mark WHERE id = ?1", st);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return NoSuchName(db, rc) ? 0 : -1; // no table: never marked
    }
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

int Drop(sqlite3 *db, const std::string &path, const MarkRow &mark)
{
    sqlite3_stmt *st = nullptr;
    int rc = OnMark(db, path, mark, "DELETE FROM btr_tx WHERE tx = ?1 AND journal IN (?2, ?3, ?4)",
                    "DELETE FROM btr_mark WHERE id = ?1", st);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    sqlite3_finalize(st);
    return rc == SQLITE_OK || NoSuchName(db, rc) ? static_cast<int>(BTR_OK) : StatusOf(rc);
}

// The mark table inside the file's open write transaction.
int MarkTable(sqlite3 *db) { return StatusOf(ExecSql(db, kMarkTableSql)); }

// Writes the file's fence row inside the open transaction, so that its
// commit writes the WAL past whatever a failed commit left there.
int Fence(sqlite3 *db)
{
    int status = MarkTable(db);
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "INSERT OR REPLACE INTO btr_mark(id, control, decider, parts) "
                                      "VALUES('', '', '', hex(randomblob(8)))"));
    return status;
}

// The mark of transaction `id` as a record's finisher looks for it.
MarkRow MarkOfRecord(const std::string &id, const std::string &controlFile)
{
    MarkRow m;
    m.id = id;
    m.control = controlFile;
    if (id.size() > 1 && id[0] == '#') {
        m.numbered = true;
        m.number = std::stoll(id.substr(1));
    }
    return m;
}

} // namespace platform::btrieve::control::detail
