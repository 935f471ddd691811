/*
 * Stands in for the record manager behind codec::RecordStore, so that codec tests run against rows
 * held in memory. A test defines files, puts rows in directly or through Call, then reads back
 * rows, recorded calls and errors. Call logs the request, lets failWith refuse it, handles
 * transactions, lets pretendWith swallow it, and then works on the rows of one file and station.
 * Record data travels through one buffer per file, while the current row is kept per file and
 * station and links a read to the update, delete or next read after it.
 */
#pragma once
// An in-memory record store: rows per file and station, keys made of
// segments, positioning as the record manager does it, and failures on order.
#include "codec/RecordStore.h"

#include <algorithm>
#include <functional>
#include <span>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace testing_codec {

// One request as it came in: key is copied on entry, before a successful read overwrites the
// caller's key with the one found.
struct FakeCall {
    int16_t op;
    int16_t keyNo;
    int16_t noFic;
    int16_t station;
    std::string key;
};

class FakeStore : public codec::RecordStore {
public:
    // Rows stay in insertion order and are sorted by no key; reads scan them, and the index of a
    // row serves as its position.
    struct File {
        int32_t recordLength = 0;
        std::vector<std::vector<codec::KeySegment>> keys;
        std::vector<bool> unique; // per key
        std::map<int16_t, std::vector<std::string>> rows;
    };

    // The store registers itself for its lifetime, and the destructor clears the registration
    // whichever store holds it, so two of these must not overlap.
    FakeStore() { codec::SetStore(this); }
    ~FakeStore() override { codec::SetStore(nullptr); }

    File &DefineFile(int16_t noFic, int32_t recordLength, std::vector<std::vector<codec::KeySegment>> keys,
                     std::vector<bool> unique = {})
    {
        File &f = files[noFic];
        f.recordLength = recordLength;
        f.keys = std::move(keys);
        // Reads f.keys, so the keys must be moved in first. A list given by the caller needs one
        // entry per key, because Inserer indexes it without a bounds check.
        f.unique = unique.empty() ? std::vector<bool>(f.keys.size(), false) : std::move(unique);
        return f;
    }
    // Creates the file and station when absent. Fetch the reference again after a rollback, which
    // assigns the whole map.
    std::vector<std::string> &Rows(int16_t noFic, int16_t station) { return files[noFic].rows[station]; }

    // Joins the segments of a row into its key. Positions count from 1: Position 3, Length 2 on
    // "ABCDE" gives "CD". An unknown key number, or a row that ends before a segment starts,
    // throws, so rows put in by hand should have the full record length.
    std::string KeyOf(int16_t noFic, const std::string &row, int16_t keyNo)
    {
        std::string k;
        for (const codec::KeySegment &s : files[noFic].keys.at(static_cast<size_t>(keyNo))) {
            std::string part = row.substr(static_cast<size_t>(s.Position - 1), static_cast<size_t>(s.Length));
            if (s.CaseInsensitive)
                for (char &c : part)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
            k += part;
        }
        return k;
    }

    int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t station,
                 const std::string &) override
    {
        // Logged before anything can refuse it, so failed and pretended calls are counted too and
        // the callbacks can look at calls.back().
        calls.push_back({op, keyNo, noFic, station, key});
        if (failWith)
            if (int16_t st = failWith(calls.back())) {
                // The exchange empties beforeTransaction while handing over the saved rows, so the
                // transaction is closed and the next begin is not answered 37.
                if (op == btrop::FinTransaction && beforeTransaction) // a failed commit rolls back
                    files = *std::exchange(beforeTransaction, std::nullopt);
                return st;
            }
        // One transaction at a time over every file: begin keeps the rows,
        // abort puts them back.
        switch (op) {
        case btrop::DebutTransaction:
            if (beforeTransaction)
                return 37;
            // Copies the definitions and rows of every file. Positions, buffers and row numbers
            // are outside the copy, and a rollback does not touch them.
            beforeTransaction = files;
            return 0;
        case btrop::FinTransaction:
        case btrop::AnnulerTransaction:
            if (!beforeTransaction)
                return 39;
            if (op == btrop::AnnulerTransaction)
                files = *beforeTransaction;
            beforeTransaction.reset();
            return 0;
        default:
            break;
        }
        // Comes after the transaction switch, so begin, commit and abort are really carried out,
        // and before the file lookup, so even an undefined file answers 0.
        if (pretendWith && pretendWith(calls.back()))
            return 0;
        auto fit = files.find(noFic);
        if (fit == files.end())
            return 12;
        File &f = fit->second;
        std::vector<std::string> &rows = f.rows[station];
        long &pos = position[{noFic, station}];
        std::string buf = BufferText(noFic);
        // Compares bytes as unsigned: where char is signed, byte 0xE9 would otherwise sort before
        // "A" instead of after "z".
        auto moins = [](const std::string &a, const std::string &b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        };
        switch (op) {
        case btrop::LireEgal:
        case btrop::LireSuperieur:
        case btrop::LireSupOuEgal:
        case btrop::LireInferieur:
        case btrop::LireInfOuEgal: {
            // A negative key number becomes a huge size_t, so this one test refuses both ends of
            // the range.
            if (static_cast<size_t>(keyNo) >= f.keys.size())
                return 6;
            // The key of a blank record gives the full key length. A shorter search key is filled
            // with zero bytes: "AB" on a 4-byte key sorts before "AB" and two spaces, so
            // LireSupOuEgal finds that row and LireEgal does not.
            size_t len = KeyOf(noFic, std::string(static_cast<size_t>(f.recordLength), ' '), keyNo).size();
            std::string k = key;
            k.resize(len, '\0');
            // Upwards the first row of the lowest key found, downwards the
            // last row of the highest.
            const bool basVersHaut = op != btrop::LireInferieur && op != btrop::LireInfOuEgal;
            long best = -1;
            for (size_t i = 0; i < rows.size(); ++i) {
                const std::string rk = KeyOf(noFic, rows[i], keyNo);
                const bool match = op == btrop::LireEgal       ? rk == k
                                   : op == btrop::LireSuperieur ? moins(k, rk)
                                   : op == btrop::LireSupOuEgal ? !moins(rk, k)
                                   : op == btrop::LireInferieur ? moins(rk, k)
                                                                : !moins(k, rk);
                if (!match)
                    continue;
                const std::string bk = best < 0 ? std::string() : KeyOf(noFic, rows[static_cast<size_t>(best)], keyNo);
                // With keys B, A, A in rows 0 to 2, LireSupOuEgal on "A" keeps row 1, since an
                // equal key does not replace it, and LireInfOuEgal moves on to row 2.
                if (best < 0 || (basVersHaut ? moins(rk, bk) : !moins(rk, bk)))
                    best = static_cast<long>(i);
            }
            // A miss leaves the position, the buffer and the caller's key as they were.
            if (best < 0)
                return op == btrop::LireEgal ? 4 : 9;
            pos = best;
            SetBuffer(noFic, rows[static_cast<size_t>(best)]);
            key = KeyOf(noFic, rows[static_cast<size_t>(best)], keyNo);
            return 0;
        }
        case btrop::LireSuivant: {
            // Rows of equal keys follow in the order they were inserted.
            if (static_cast<size_t>(keyNo) >= f.keys.size())
                return 6;
            if (pos < 0 || static_cast<size_t>(pos) >= rows.size())
                return 8;
            // Row i comes before row j in the key's order.
            auto avant = [&](long i, long j) {
                const std::string ki = KeyOf(noFic, rows[static_cast<size_t>(i)], keyNo);
                const std::string kj = KeyOf(noFic, rows[static_cast<size_t>(j)], keyNo);
                return moins(ki, kj) || (ki == kj && i < j);
            };
            // Looks for the nearest row after the current one. With keys B, A, B and the position
            // on row 0, row 1 sorts before it and row 2 is taken.
            long best = -1;
            for (long i = 0; i < static_cast<long>(rows.size()); ++i)
                if (avant(pos, i) && (best < 0 || avant(i, best)))
                    best = i;
            if (best < 0)
                return 9;
            pos = best;
            SetBuffer(noFic, rows[static_cast<size_t>(best)]);
            key = KeyOf(noFic, rows[static_cast<size_t>(best)], keyNo);
            return 0;
        }
        case btrop::LirePosition:
            if (pos < 0 || static_cast<size_t>(pos) >= rows.size())
                return 8;
            // Writes the row's number low byte first, 258 as 2, 1, 0, 0, so the record length must
            // be at least 4.
            for (size_t i = 0; i < 4; ++i)
                Buffer(noFic)[i] = static_cast<uint8_t>(Ids(noFic, station)[static_cast<size_t>(pos)] >> (8 * i));
            return 0;
        case btrop::Inserer: {
            std::string row = buf;
            row.resize(static_cast<size_t>(f.recordLength), '\0');
            // Every unique key is checked before anything changes, so a duplicate leaves rows and
            // position alone.
            for (size_t k = 0; k < f.keys.size(); ++k)
                if (f.unique[k])
                    for (const std::string &r : rows)
                        if (KeyOf(noFic, r, static_cast<int16_t>(k)) == KeyOf(noFic, row, static_cast<int16_t>(k)))
                            return 5;
            // Brings the numbers into step before the row is added. If a test had cut three
            // numbered rows to two, the new row would otherwise inherit the old third number
            // instead of a fresh one.
            Ids(noFic, station);
            rows.push_back(row);
            Ids(noFic, station);
            pos = static_cast<long>(rows.size() - 1);
            return 0;
        }
        case btrop::MettreAJour:
            if (pos < 0 || static_cast<size_t>(pos) >= rows.size())
                return 8;
            // The row keeps its index and number even if its key changes; a following LireSuivant
            // goes on from the new key.
            rows[static_cast<size_t>(pos)] = buf;
            rows[static_cast<size_t>(pos)].resize(static_cast<size_t>(f.recordLength), '\0');
            return 0;
        case btrop::Supprimer:
            if (pos < 0 || static_cast<size_t>(pos) >= rows.size())
                return 8;
            // The number goes before the row. Were the row erased first, Ids would trim the last
            // number to match, and a second one would then be lost.
            Ids(noFic, station).erase(Ids(noFic, station).begin() + pos);
            rows.erase(rows.begin() + pos);
            // No current row is left: next, position, update and delete answer 8 until a read or
            // an insert sets one.
            pos = -1;
            return 0;
        }
        return 1;
    }
    // Shared by all stations of the file and sized to its record length at each call; an undefined
    // file gets an empty span.
    std::span<uint8_t> Buffer(int16_t noFic) override
    {
        std::vector<uint8_t> &b = buffers[noFic];
        b.resize(static_cast<size_t>(RecordLength(noFic)), 0);
        return b;
    }
    void SetBuffer(int16_t noFic, const std::string &image)
    {
        std::span<uint8_t> b = Buffer(noFic);
        // Cleared first, so that a short image leaves no bytes of the previous record behind it.
        std::fill(b.begin(), b.end(), uint8_t(0));
        std::copy_n(image.begin(), std::min(image.size(), b.size()), b.begin());
    }
    std::string BufferText(int16_t noFic)
    {
        std::span<uint8_t> b = Buffer(noFic);
        return std::string(b.begin(), b.end());
    }
    void Erreur(int16_t noFic, const std::string &key, const std::string &context) override
    {
        errors.push_back(context + " GLIM" + std::to_string(noFic) + " " + key);
    }
    bool StatusToldBefore() override { return toldBefore && !calls.empty() && toldBefore(calls.back()); }
    // Tests with count because indexing the map would create the file, and Call would then stop
    // answering 12 for it.
    int32_t RecordLength(int16_t noFic) override { return files.count(noFic) ? files[noFic].recordLength : 0; }
    // The rows themselves, put straight into Rows() too.
    uint64_t Version(int16_t noFic) override
    {
        // Hashes the contents, so rows restored by a rollback give their earlier value again. The
        // newline closes each row: "AB", "C" and "A", "BC" differ.
        uint64_t h = 1469598103934665603ull;
        for (const auto &[station, rows] : files[noFic].rows)
            for (const std::string &r : rows)
                for (const char c : r + '\n')
                    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    std::vector<codec::KeySegment> KeySegments(int16_t noFic, int16_t keyNo) override
    {
        auto it = files.find(noFic);
        if (it == files.end() || keyNo < 0 || static_cast<size_t>(keyNo) >= it->second.keys.size())
            return {};
        return it->second.keys[static_cast<size_t>(keyNo)];
    }

    // The record manager's numbers of a file's rows, in file order: numbered
    // as they are inserted, kept by an update. A row put straight into Rows()
    // takes the next number when the store first sees it; one taken straight
    // out leaves the numbers out of step.
    std::vector<uint32_t> &Ids(int16_t noFic, int16_t station)
    {
        std::vector<uint32_t> &v = ids[{noFic, station}];
        const size_t n = files[noFic].rows[station].size();
        // The counter is shared by all files and stations and starts at 1, so a number is not
        // handed out twice.
        while (v.size() < n)
            v.push_back(++lastId);
        v.resize(n);
        return v;
    }

    int Count(int16_t op) const
    {
        int n = 0;
        for (const FakeCall &c : calls)
            n += c.op == op;
        return n;
    }

    std::map<int16_t, File> files;
    std::map<int16_t, std::vector<uint8_t>> buffers;
    // Index into the rows of that file and station, whichever key was used to get there; -1 after
    // a delete.
    std::map<std::pair<int16_t, int16_t>, long> position;
    std::map<std::pair<int16_t, int16_t>, std::vector<uint32_t>> ids;
    uint32_t lastId = 0;
    std::vector<FakeCall> calls;
    std::optional<std::map<int16_t, File>> beforeTransaction; // while a transaction is open
    std::vector<std::string> errors;
    // A non-zero answer becomes the status of the call and stops it; 0 lets it go on.
    std::function<int16_t(const FakeCall &)> failWith;
    // Whether the status of the call was told before it, as the wrapper
    // tells a lasting condition once.
    std::function<bool(const FakeCall &)> toldBefore;
    // True: the call answers 0 and changes nothing (a wrapper that gave up
    // and hands back 0).
    std::function<bool(const FakeCall &)> pretendWith;
};

// Texts of the log lines written since the fixture cleared the buffer.
std::vector<std::string> LignesLog();
// Empties both lists, since LignesLog reads one or the other depending on whether FrmSetup is
// loaded.
void ViderLog();

} // namespace testing_codec
