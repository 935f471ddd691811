// Target apply against bare SQLite: 10,000 received song rows (GLIM022, in
// 100 transactions of 100 rows) taken from the reception queue, journalled
// and applied by one pass of target apply (BM_PasseCible, the quiet-time
// wait of the scheduler left out), and the same record images with their key
// columns inserted by SQLite alone into the same table, one synced commit per
// received transaction (BM_SQLiteNu). Each run writes into a new data file of
// the record manager. The two run in turns, five rounds each; prints both
// medians and their ratio (goal: at most 1.3).
#include "Entrelace.h"

#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/layouts/GLIM022.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/Reception.h"
#include "engine/TargetApply.h"
#include "foundation/FormState.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/btrcall.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/EtatOuvertureBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Site.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int16_t kChansons = 22;
constexpr int kTransactions = 100;
constexpr int kLignesParTransaction = 100;
constexpr int kLignes = kTransactions * kLignesParTransaction;
constexpr int kEnregistrement = LngEnregistrementBTR(kChansons);

// Zero-pads on the left: Num(42, 8) gives "00000042". The digits of v must fit in largeur; with
// more of them the unsigned difference would wrap and the string constructor would throw.
std::string Num(long v, int largeur)
{
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(largeur) - s.size(), '0') + s;
}

// The record text of a song as a source sends it.
std::string TexteChanson(long id)
{
    std::vector<uint8_t> image(sizeof(GLIM022Record), 0);
    // Text fields are filled with blanks over their whole extent, Length times Count bytes for a
    // repeated field; other types stay zero.
    for (const codec::FieldDef &fd : codec::kGLIM022.Fields)
        if (fd.Type == codec::FieldType::String)
            std::memset(image.data() + fd.Offset, ' ', static_cast<size_t>(fd.Length) * fd.Count);
    // For id 1000 the fields become "00001000", "00003" (1000 % 997), "Titre 00019000" (7,919,000
    // % 100000) and "00014" (1000 % 29). 7919 shares no factor with 100000, so the 10,000 titles
    // all differ and come in scattered order, while the two remainders repeat.
    std::memcpy(image.data(), Num(id, 8).data(), 8);
    std::memcpy(image.data() + 8, Num(id % 997, 5).data(), 5);
    std::memcpy(image.data() + 23, ("Titre " + Num(id * 7919 % 100000, 8)).data(), 14);
    std::memcpy(image.data() + 68, Num(id % 29, 5).data(), 5);
    return codec::SerialiserRecord(codec::kGLIM022, image.data(), {}, "bench");
}

// 24 fixed characters and 12 digits make the 36 that Concatene_Entete asks for; only t tells the
// transactions apart.
std::string Guid(int t) { return "b3e1c0de-0000-4000-8000-" + Num(t, 12); }

// A transaction is 102 messages under one GUID: OP 19, then 100 rows with OP 2, then OP 20 with
// <NbMessages:100>. The ids run on from one transaction to the next, 1 to 10,000.
struct Donnees {
    std::vector<std::string> messages; // framed as the listener frames them
    std::vector<std::string> images;   // the stored image of each row
    Donnees()
    {
        const std::string reponse = "<Response:127.0.0.9:22799>";
        long id = 1;
        for (int t = 0; t < kTransactions; ++t) {
            messages.push_back(*engine::Encadrer(Concatene_Entete(2, 2, 1, -1, 19, Guid(t)) + reponse));
            for (int r = 0; r < kLignesParTransaction; ++r, ++id) {
                const std::string texte = TexteChanson(id);
                messages.push_back(*engine::Encadrer(Concatene_Entete(2, 2, 1, kChansons, 2, Guid(t)) + texte));
                // The image is decoded from the text just framed, so both benchmarks start from
                // the same row as the codec reads it.
                std::vector<uint8_t> rec(sizeof(GLIM022Record), 0);
                std::string refus;
                if (!codec::DecoderRecord(codec::kGLIM022, texte, rec.data(), refus))
                    std::abort();
                // kEnregistrement must not exceed sizeof(GLIM022Record), or this would read past
                // the end of rec.
                images.emplace_back(reinterpret_cast<const char *>(rec.data()), kEnregistrement);
            }
            messages.push_back(*engine::Encadrer(Concatene_Entete(2, 2, 1, -1, 20, Guid(t)) + reponse +
                                                 "<NbMessages:" + std::to_string(kLignesParTransaction) + ">"));
        }
    }
};

const Donnees &LesDonnees()
{
    // Built once, at the first call. Both benchmarks call this ahead of their loop, where the
    // timer is not yet running.
    static const Donnees d;
    return d;
}

// A new, empty song file of station 1 in a folder of its own, opened by the program.
struct FichierNeuf {
    QTemporaryDir dossier;
    std::string chemin;
    FichierNeuf()
    {
        Data_Folder = dossier.path().toStdString() + "\\";
        // Must come before B_CREATE, which is handed PbTBtrSpecFichier as its data buffer.
        InitStructureFichierBTR(kChansons, true);
        chemin = dossier.path().toStdString() + "/" + NomFichierBTR(kChansons, 0);
        std::string cle = chemin + '\0';
        uint32_t lng = sizeof PbTBtrSpecFichier;
        char bloc[BTR_POS_BLOCK_SIZE] = {};
        if (BTRCALL(B_CREATE, bloc, &PbTBtrSpecFichier, &lng, cle.data(), BTR_KEY_BUFFER_SIZE, 0) != 0)
            std::abort();
    }
    // The body runs before the members are destroyed, so B_STOP goes out while the folder still
    // exists; QTemporaryDir removes it afterwards. PbBBtrOuvert is global and outlives the file,
    // so it is cleared for the next one.
    ~FichierNeuf()
    {
        uint32_t lng = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &lng, nullptr, 0, 0);
        PbBBtrOuvert[0][kChansons] = false;
    }
};

void BM_PasseCible(benchmark::State &state)
{
    const Donnees &d = LesDonnees();
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while the timer is paused; at the end of the
        // scope its clean-up would be timed.
        auto fichier = std::make_unique<FichierNeuf>();
        FichierPervasiveOuvrir(1, 1, kChansons, 0);
        InitGeneral_01_Tableur();
        // Each run sends the same 100 GUIDs, so nothing kept about them may carry over from the
        // run before.
        engine::OublierTransactionsCible();
        state::Frm_MainBis.ListeLogTemp.Clear();
        engine::FrmMainBis &f = engine::Frm_MainBis();
        for (const std::string &m : d.messages) {
            // Slice s of a message goes to list 4 * s. The min keeps the start within the text,
            // since substr throws beyond it; a short message thus adds empty items, and the same
            // row number means the same message in each of these lists.
            for (int s = 0; s < engine::NbTranches; ++s)
                f.ListeDataArrivalPosteCible[static_cast<size_t>(4 * s)].AddItem(
                    m.substr(std::min(m.size(), static_cast<size_t>(s * engine::LongueurTranche)),
                             engine::LongueurTranche));
            f.ListeExpediteursArrivee[0].AddItem("127.0.0.9");
        }
        state.ResumeTiming();
        engine::Timer_03_Cible_DataArrival_Timer();
        state.PauseTiming();
        // A pass that stopped early would look fast, so anything left in the queue or the journal
        // sheet marks the run as failed.
        if (f.ListeDataArrivalPosteCible[0].ListCount() != 0 || state::fpSpreadMain[2].sheet(2).rowCount() != 0)
            state.SkipWithError("the pass left messages or journal rows");
        fichier.reset();
        state.ResumeTiming();
    }
    // The library divides the count by the elapsed time: 10,000 rows in half a second show as
    // 20,000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kLignes) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

// What the record manager does for a row, written by hand: the record image
// and its key columns into the file's table, no journal, no codec.
void BM_SQLiteNu(benchmark::State &state)
{
    const Donnees &d = LesDonnees();
    for (auto _ : state) {
        state.PauseTiming();
        auto fichier = std::make_unique<FichierNeuf>();
        platform::btrieve::FileSpec spec;
        // The key list is read back from the file B_CREATE made, so the statement below follows
        // its table.
        if (platform::btrieve::ReadFileSpec(fichier->chemin, spec) != 0)
            std::abort();
        sqlite3 *db = nullptr;
        // In WAL mode, FULL syncs the log at each commit; with NORMAL the commits would not wait
        // for the disk.
        if (sqlite3_open(fichier->chemin.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        // With two keys this gives "data, k0, s0, k1, s1" and "?1, ?2, ?3, ?4, ?5": key n binds at
        // 2 + 2n and 3 + 2n.
        std::string colonnes = "data", valeurs = "?1";
        for (size_t n = 0; n < spec.keys.size(); ++n) {
            colonnes += ", k" + std::to_string(n) + ", s" + std::to_string(n);
            valeurs += ", ?" + std::to_string(2 + 2 * n) + ", ?" + std::to_string(3 + 2 * n);
        }
        sqlite3_stmt *insertion = nullptr;
        if (sqlite3_prepare_v2(db, ("INSERT INTO records(" + colonnes + ") VALUES(" + valeurs + ")").c_str(), -1,
                               &insertion, nullptr) != SQLITE_OK)
            std::abort();
        state.ResumeTiming();
        for (size_t i = 0; i < d.images.size(); ++i) {
            // Opens at rows 0, 100, 200 and commits after rows 99, 199, 299; kLignes is a multiple
            // of 100, so no transaction stays open at the end.
            if (i % kLignesParTransaction == 0)
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            const auto *image = reinterpret_cast<const unsigned char *>(d.images[i].data());
            sqlite3_bind_blob(insertion, 1, image, kEnregistrement, SQLITE_STATIC);
            // SQLITE_STATIC makes SQLite keep the pointers without copying, so the strings must
            // stay in place until the step is done. The vector has its full size from the start,
            // as growing it could move them.
            std::vector<std::string> cles(spec.keys.size());
            for (size_t n = 0; n < spec.keys.size(); ++n) {
                cles[n] = spec.keyOf(image, static_cast<int>(n), true);
                sqlite3_bind_blob(insertion, static_cast<int>(2 + 2 * n), cles[n].data(), static_cast<int>(cles[n].size()),
                                  SQLITE_STATIC);
                // Where a key allows duplicates, the row number from 1 tells equal values apart;
                // otherwise the column is 0.
                sqlite3_bind_int64(insertion, static_cast<int>(3 + 2 * n), spec.keys[n].duplicates ? static_cast<int64_t>(i + 1) : 0);
            }
            if (sqlite3_step(insertion) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(insertion);
            if (i % kLignesParTransaction == kLignesParTransaction - 1 &&
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                state.SkipWithError("commit failed");
        }
        state.PauseTiming();
        // sqlite3_close refuses to close while a statement is left, so finalize comes first, and
        // the folder goes last.
        sqlite3_finalize(insertion);
        sqlite3_close(db);
        fichier.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kLignes) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

// One iteration per run leaves the repeats to Entrelacer. Real time is used because CPU time would
// leave out the waits for the disk.
BENCHMARK(BM_PasseCible)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SQLiteNu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    btrseam::Defaut();
    // Replaces the wait with one that returns at once, so no pause enters the figures.
    btrseam::Attente = [](int32_t) {};
    InitGeneralData();
    // The same station number as in the headers built by Donnees.
    PbTSite.Bases[0].NbStation = 1;
    IndexBaseCourante = 0;
    benchmark::Initialize(&argc, argv);
    bench::Entrelacer({{"10,000 received rows: target apply pass against bare SQLite (a commit per transaction)",
                        "BM_PasseCible", "BM_SQLiteNu"}},
                      5, 1.3);
    benchmark::Shutdown();
    return 0;
}
