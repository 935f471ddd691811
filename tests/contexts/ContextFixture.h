#pragma once
// Test support of the change contexts: a recording data sender (each datagram
// split into its header fields and its text, send k failing on request as the
// real sender does, by raising Abandon), a recording journal, and the data
// files of the record manager itself with rows built field by field.
#include "codec/DataSender.h"
#include "codec/RecordStore.h"
#include "contexts/Transactions.h"
#include "contexts/Voisins.h"
#include "engine/ContextCall.h"
#include "tests/codec/RealDataFiles.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testing_contexts {

struct Datagramme {
    int16_t NoTandrel = 0;
    std::string Adresse;
    int32_t Port = 0;
    // The 47-character header.
    std::string NoTab, NoSheet, NoStation, Fic, OP, GUID;
    std::string Texte; // after the header
    std::string Appelant;

    // "OP Fic text": transaction and delete-order texts whole, record texts cut
    // to their first 30 characters with trailing blanks removed.
    std::string Resume() const;
};

// What breaks the one-copy rule in a datagram sequence: a bracket (begin to
// its end, nested brackets apart) that sends one message twice, or whose
// "<NbMessages:" is not the count of its distinct messages; "" when none does.
std::string CopiesDansLesCrochets(const std::vector<Datagramme> &envois);

class EnvoiEnregistre {
public:
    EnvoiEnregistre();
    ~EnvoiEnregistre();
    std::vector<Datagramme> envois;
    std::set<size_t> echecs; // sends (counted from 1) that fail
    std::vector<int32_t> pauses; // the pause each send was given
    // {k, v}: send k (counted from 1) raises the caller's pause to v, as the
    // data sender does on a link's 10th, 20th, 50th and 100th send.
    std::pair<size_t, int32_t> hausse{0, 0};
    std::vector<std::string> Resumes() const;
};

struct LigneJournal {
    int16_t NoTab, NoSheet, NoStation, NoFic, OP;
    std::string GUID, Timing, Data, Appelant;
};

class JournalEnregistre {
public:
    JournalEnregistre();
    ~JournalEnregistre();
    // (Re)installs the recording hooks over whatever was connected, with the defaults.
    void Installer();
    std::vector<LigneJournal> lignes;
    std::vector<std::tuple<int16_t, int16_t, std::string>> suppressions; // grid, sheet, GUID
};

// The program's store, watched: it counts the calls per file, keeps the
// error reports, and answers a status for one operation on one file when
// asked. It stands in for the program's store while it lives.
class MagasinEspion : public codec::RecordStore {
public:
    MagasinEspion(int16_t noFic = -1, int16_t op = -1, int16_t statut = 0);
    ~MagasinEspion() override;
    int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                 const std::string &context) override;
    std::span<uint8_t> Buffer(int16_t noFic) override;
    void Erreur(int16_t noFic, const std::string &key, const std::string &context) override;
    int32_t RecordLength(int16_t noFic) override;
    std::vector<codec::KeySegment> KeySegments(int16_t noFic, int16_t keyNo) override;

    std::vector<std::string> erreurs; // "GLIMnnn caller"
    std::map<int16_t, int> appels;    // calls per file

private:
    codec::RecordStore &reel();
    int16_t noFic_, op_, statut_;
};

// A row of a data file: blanks, with texts at 1-based positions.
std::string Ligne(int16_t noFic, std::initializer_list<std::pair<int, std::string>> champs);

// The texts of Datagramme::Resume for a begin, an end (n messages, reference
// "R7-" ref) and a delete order.
extern const std::string kBegin;
std::string Fin(int n, int ref = 1);
std::string Ordre(const char *fic, const std::string &cle, int noCle = 0, const std::string &suite = {});
// A delete order from the key inf to the key sup, key number 0.
std::string Plage(const char *fic, const std::string &inf, const std::string &sup);
// The texts of debut followed by those of suite.
std::vector<std::string> Avec(std::vector<std::string> debut, const std::vector<std::string> &suite);

class ContexteTest : public RealDataFilesTest {
protected:
    void SetUp() override;
    // The data files each test opens (station 1).
    virtual std::vector<int16_t> Fichiers() const;
    // The stations whose files each test opens (1 to n).
    virtual int16_t NbStations() const { return 1; }
    void TearDown() override;
    void Inserer(int16_t noFic, const std::string &ligne, int16_t station = 1);
    // A call of link 1 from station 1 to station 3.
    engine::AppelContexte Appel(int16_t operation, const std::string &cle) const;

    EnvoiEnregistre envoi;
    JournalEnregistre journal;
};

// The log lines written since the last clearing.
const std::vector<std::string> &LignesLog();
void ViderLog();
// Whether some log line contains the text.
bool LogContient(const std::string &texte);

} // namespace testing_contexts
