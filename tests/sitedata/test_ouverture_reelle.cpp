// Opening and closing the set against the record manager itself.
#ifndef TANDREL_SANS_BTRIEVE
#include "FauxBtrieve.h"

#include "platform/btrieve/btrcall.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>

#include <unistd.h>

#include <sqlite3.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int NbStations = 3;

std::vector<const void *> g_arrets; // the buffers handed to each stop

int16_t AppelTrace(uint16_t op, void *bloc, void *data, uint32_t *lng, void *cle, uint8_t lngCle, int8_t noCle)
{
    if (op == B_STOP)
        g_arrets.push_back(data);
    return BTRCALL(op, bloc, data, lng, cle, lngCle, noCle);
}

class OuvertureReelle : public ::testing::Test {
protected:
    // The base as the maintenance command creates it, once for the suite,
    // but GLIMB22 missing and GLIMC05 empty.
    static void SetUpTestSuite()
    {
        dossier = new QTemporaryDir;
        ASSERT_TRUE(dossier->isValid());
        PbTBtrFichiers = {};
        InitGeneralData();
        const std::string base = dossier->path().toStdString() + "\\";
        for (int16_t n : FichiersOuvertsBTR) {
            if (n == 8)
                continue;
            InitStructureFichierBTR(n, true);
            for (int16_t s = 0; s < NbStations; ++s) {
                const std::string nom = NomFichierBTR(n, s);
                if (nom == "GLIMB22.bt6" || nom == "GLIMC05.bt6")
                    continue;
                std::string chemin = base + nom;
                char bloc[BTR_POS_BLOCK_SIZE] = {};
                uint32_t lng = sizeof PbTBtrSpecFichier;
                chemin.push_back('\0');
                ASSERT_EQ(BTRCALL(B_CREATE, bloc, &PbTBtrSpecFichier, &lng, chemin.data(), BTR_KEY_BUFFER_SIZE, 0), 0)
                    << nom;
            }
        }
        QFile vide(dossier->path() + "/GLIMC05.bt6");
        ASSERT_TRUE(vide.open(QIODevice::WriteOnly));
    }
    static void TearDownTestSuite()
    {
        delete dossier;
        dossier = nullptr;
    }
    void SetUp() override
    {
        faux::RemiseAZero();
        btrseam::Defaut();
        btrseam::Attente = [](int32_t) {};
        btrseam::Appel = &AppelTrace;
        g_arrets.clear();
        PbBFichiersOuverts = false;
        Data_Folder = dossier->path().toStdString() + "\\";
    }
    void TearDown() override
    {
        char bloc[BTR_POS_BLOCK_SIZE] = {};
        uint32_t lng = 0;
        BTRCALL(B_STOP, bloc, nullptr, &lng, nullptr, 0, 0);
        btrseam::Defaut();
        Data_Folder.clear();
    }
    static bool Ouvert(int station, int fic)
    {
        return PbBBtrOuvert[static_cast<size_t>(station - 1)][static_cast<size_t>(fic)];
    }
    static void Appeler(int16_t op, const std::string &cle, int16_t fic, int station)
    {
        PbSBtrCle = cle;
        BTRieve(op, PbSBtrCle, 0, fic, station, "Test:Reel");
    }

    static QTemporaryDir *dossier;
};

QTemporaryDir *OuvertureReelle::dossier = nullptr;

TEST_F(OuvertureReelle, OpenUseAndCloseForThreeStations)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    ASSERT_TRUE(PbBFichiersOuverts);
    for (int16_t n : FichiersOuvertsBTR)
        for (int s = 1; s <= NbStations; ++s)
            EXPECT_EQ(Ouvert(s, n), n != 8 && !(n == 22 && s == 2) && !(n == 5 && s == 3)) << n << "/" << s;
    // The missing and the empty file are named; nothing else went wrong.
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: Pervasive Files: Not opened: "), 2);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err:"), 2);

    // A per-station file is the station's own; a per-base file is shared.
    PbTBtrBuf022.fill(' ');
    std::memcpy(PbTBtrBuf022.data(), "SONG0001", 8);
    Appeler(B_INSERT, "", 22, 3);
    EXPECT_EQ(PbIBtrS, 0);
    Appeler(B_GET_EQUAL, "SONG0001", 22, 1);
    EXPECT_EQ(PbIBtrS, 4);
    Appeler(B_GET_EQUAL, "SONG0001", 22, 3);
    EXPECT_EQ(PbIBtrS, 0);
    PbTBtrBuf067.fill(' ');
    std::memcpy(PbTBtrBuf067.data(), "HISTO", 5);
    Appeler(B_INSERT, "", 67, 1);
    EXPECT_EQ(PbIBtrS, 0);
    PbTBtrBuf067.fill('?');
    Appeler(B_GET_EQUAL, "HISTO", 67, 2);
    EXPECT_EQ(PbIBtrS, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(PbTBtrBuf067.data()), 6), "HISTO ");
    // The missing file stays closed and is refused.
    Appeler(B_GET_EQUAL, "SONG0001", 22, 2);
    EXPECT_EQ(PbIBtrS, 20);

    state::Frm_MainBis.ListeLogTemp.Clear();
    PervasiveFermetureFichiers(1, NbStations, -1);
    EXPECT_FALSE(PbBFichiersOuverts);
    for (int16_t n : FichiersOuvertsBTR)
        for (int s = 1; s <= NbStations; ++s)
            EXPECT_FALSE(Ouvert(s, n)) << n << "/" << s;
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr("Pervasive Files: Closed"));
    EXPECT_THAT(j, Not(HasSubstr("Err:")));
    // One stop per pair that was open, the files in reverse order.
    std::vector<int> fichiers;
    for (const void *b : g_arrets)
        for (int n = 0; n < NbFichiersBTR; ++n)
            if (!BufferBTR(n).empty() && BufferBTR(n).data() == b && (fichiers.empty() || fichiers.back() != n))
                fichiers.push_back(n);
    std::vector<int> attendu;
    for (auto n = FichiersOuvertsBTR.rbegin(); n != FichiersOuvertsBTR.rend(); ++n)
        if (*n != 8)
            attendu.push_back(*n);
    EXPECT_EQ(fichiers, attendu);
    EXPECT_EQ(g_arrets.size(), 3u * 48u - 2u);

    // Everything is closed now.
    Appeler(B_GET_EQUAL, "SONG0001", 22, 3);
    EXPECT_EQ(PbIBtrS, 20);
}

TEST_F(OuvertureReelle, ReopeningTheSet)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_TRUE(Ouvert(1, 22));
    EXPECT_TRUE(Ouvert(3, 65));
    Appeler(B_GET_GT_OR_EQ, std::string(18, ' '), 65, 3);
    EXPECT_EQ(PbIBtrS, 9);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err:"),
              faux::CompteDans(faux::Journal(), "Err: Pervasive Files: Not opened: "));
    PervasiveFermetureFichiers(1, NbStations, -1);
}

// A file that cannot be written would refuse every received row: it is an
// "Err:" at start-up, and opens at a later try once it can be written.
TEST_F(OuvertureReelle, ReadOnlyFileIsReportedAtStartUpAndOpensOnceWritable)
{
    const QString natif = dossier->path() + "/GLIMA20.bt6";
    const std::string chemin = Data_Folder + "GLIMA20.bt6";
    QFile::setPermissions(natif, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_FALSE(Ouvert(1, 20));
    EXPECT_TRUE(Ouvert(2, 20));
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: 46: Unable to open: " + chemin), 1);

    state::Frm_MainBis.ListeLogTemp.Clear();
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 0);
    QFile::setPermissions(natif, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 1);
    EXPECT_TRUE(Ouvert(1, 20));
    Appeler(B_GET_GT_OR_EQ, std::string(5, ' '), 20, 1);
    EXPECT_EQ(PbIBtrS, 9);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Pervasive File: Opened after a failure: " + chemin + " Station:1"), 1);
    EXPECT_THAT(faux::Journal(), Not(HasSubstr("Err:")));
    PervasiveFermetureFichiers(1, NbStations, -1);
}

// A data file put elsewhere and a link left at its name is not opened
// through the link: the open is an "Err:" at start-up that names the link,
// what the link leads to is left alone, and the file opens at a later try
// once it is back at its name.
TEST_F(OuvertureReelle, ADataFileWhoseNameIsALinkIsNotOpenedThroughIt)
{
    const std::string natif = dossier->path().toStdString() + "/GLIMA20.bt6";
    const std::string ailleurs = dossier->path().toStdString() + "/ailleurs.bt6";
    const std::string chemin = Data_Folder + "GLIMA20.bt6";
    ASSERT_EQ(rename(natif.c_str(), ailleurs.c_str()), 0);
    ASSERT_EQ(symlink(ailleurs.c_str(), natif.c_str()), 0);
    QFile cible(QString::fromStdString(ailleurs));
    ASSERT_TRUE(cible.open(QIODevice::ReadOnly));
    const QByteArray avant = cible.readAll();
    cible.close();

    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_FALSE(Ouvert(1, 20));
    EXPECT_TRUE(Ouvert(2, 20));
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: BTRieve: " + natif + " is a symbolic link: the record manager "
                                                "never creates, opens or replaces a data file, nor its -wal, -shm or "
                                                "-journal, through a link at its name (status 46)"),
              1)
        << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: 46: Unable to open: " + chemin), 1);
    ASSERT_TRUE(cible.open(QIODevice::ReadOnly));
    EXPECT_EQ(cible.readAll(), avant);
    cible.close();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ailleurs + "-wal")));

    state::Frm_MainBis.ListeLogTemp.Clear();
    ASSERT_EQ(rename(ailleurs.c_str(), natif.c_str()), 0);
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 1);
    EXPECT_TRUE(Ouvert(1, 20));
    PervasiveFermetureFichiers(1, NbStations, -1);
}

// A data file holding part of a transaction that a program which died left
// half committed, and whose control file is gone: the program's log says
// so once, naming the file and the transaction, and the file is still read.
TEST_F(OuvertureReelle, AHalfTransactionThatCannotBeFinishedIsSaidOnce)
{
    const std::string natif = dossier->path().toStdString() + "/GLIMA20.bt6";
    const std::string controle = dossier->path().toStdString() + "/gone/.btrtx-0";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(natif.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           ("CREATE TABLE IF NOT EXISTS btr_tx(journal TEXT PRIMARY KEY, tx INTEGER NOT NULL);"
                            "INSERT OR REPLACE INTO btr_tx(journal, tx) VALUES('" + controle + "', 42)")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    PervasiveOuvertureFichiers(1, NbStations, -1);
    for (int i = 0; i < 2; ++i) {
        Appeler(B_GET_GT_OR_EQ, std::string(5, ' '), 20, 1);
        EXPECT_EQ(PbIBtrS, 9);
    }
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: BTRieve: GLIMA20.bt6 holds part of transaction 42, which cannot be "
                                                "finished: its control file " + controle + " is missing"),
              1)
        << faux::Journal();
    PervasiveFermetureFichiers(1, NbStations, -1);
    ASSERT_EQ(sqlite3_open(natif.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DELETE FROM btr_tx", nullptr, nullptr, nullptr); // the suite's other cases read it too
    sqlite3_close(db);
}

} // namespace
#endif
