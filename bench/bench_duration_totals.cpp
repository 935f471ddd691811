// The daily duration totals over a library of 50,000 songs on one station
// (20 categories, 10 subjects, 5,000 artists), beside one full read of the
// song file by key 0 through the same wrapper. The files are built once in a
// temporary data folder; the progress lines of the totals are printed after.
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "engine/MAJDureesMoyennes.h"
#include "foundation/FormState.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Site.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSongs = 50000;
constexpr int kCategories = 20;
constexpr int kSubjects = 10;
constexpr int kArtists = 5000;

// Pads on the left with zeros: Num(7, 5) gives "00007". The number must have no more digits than
// the width, since the unsigned subtraction would otherwise wrap to a huge length and the string
// constructor would throw.
std::string Num(long v, int width)
{
    const std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

// Fills the store's shared buffer for the file, then inserts from there. The image is padded with
// spaces, or cut, to exactly the buffer's size, so the copy stays in bounds and nothing from the
// previous row remains.
void Insert(int16_t noFic, std::string image)
{
    codec::RecordStore &store = codec::Store();
    const std::span<uint8_t> b = store.Buffer(noFic);
    image.resize(b.size(), ' ');
    std::copy(image.begin(), image.end(), b.begin());
    std::string key(255, ' ');
    if (store.Call(btrop::Inserer, key, 0, noFic, 1, "Bench") != 0)
        std::abort();
}

struct Library {
    QTemporaryDir dir;

    Library()
    {
        InitGeneralData();
        Data_Folder = dir.path().toStdString() + "\\";
        IndexBaseCourante = 0;
        PbTSite.Bases[0].NbStation = 1;
        // Each file is created on disk before the wrapper opens it; the position block here serves
        // the create call alone.
        for (int16_t fic : {int16_t(20), int16_t(21), int16_t(22)}) {
            InitStructureFichierBTR(fic, true);
            std::string path = dir.path().toStdString() + "/" + NomFichierBTR(fic, 0) + '\0';
            char block[BTR_POS_BLOCK_SIZE] = {};
            uint32_t len = sizeof PbTBtrSpecFichier;
            if (BTRCALL(B_CREATE, block, &PbTBtrSpecFichier, &len, path.data(), BTR_KEY_BUFFER_SIZE, 0) != 0)
                std::abort();
            FichierPervasiveOuvrir(1, 1, fic, 0);
        }
        // Categories and subjects share file 21, told apart by their five-letter prefix.
        for (int c = 1; c <= kCategories; ++c)
            Insert(21, "CATEG" + Num(c, 5));
        for (int s = 1; s <= kSubjects; ++s)
            Insert(21, "THEME" + Num(s, 5));
        for (int a = 1; a <= kArtists; ++a)
            Insert(20, "A" + Num(a, 4));
        // The remainders plus one stay within the numbers inserted above: song 5000 gets artist
        // A0001 and category 00001. As 5,000 is a multiple of 20, an artist's ten songs all fall
        // in one category.
        for (long i = 1; i <= kSongs; ++i) {
            std::string song(900, ' ');
            song.replace(0, 8, Num(i, 8));
            song.replace(8, 5, "A" + Num(i % kArtists + 1, 4));
            song.replace(68, 5, Num(i % kCategories + 1, 5));
            // One to three consecutive subjects in five-character slots: song 5 gets 00006, 00007
            // and 00008 at offsets 113, 118 and 123. Unused slots stay blank.
            for (int k = 0; k <= i % 3; ++k)
                song.replace(113 + 5 * static_cast<size_t>(k), 5, Num((i + k) % kSubjects + 1, 5));
            song.replace(103, 4, Num(i % 600, 4));
            song.replace(465, 2, "00");
            Insert(22, song);
        }
    }
};

// Built at the first call and shared by both benchmarks, which call it before their timed loop so
// that the building isn't measured.
Library &TheLibrary()
{
    static Library library;
    return library;
}

void BM_MAJDureesMoyennes(benchmark::State &state)
{
    TheLibrary();
    for (auto _ : state)
        MAJDureesMoyennes();
}
BENCHMARK(BM_MAJDureesMoyennes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FullReadOfTheSongFile(benchmark::State &state)
{
    TheLibrary();
    codec::RecordStore &store = codec::Store();
    for (auto _ : state) {
        long rows = 0;
        std::string key(8, '\0');
        // Any nonzero status ends the loop, a failure as well as the end of the file; the row
        // count below tells them apart.
        for (int16_t op = btrop::LireSupOuEgal; store.Call(op, key, 0, 22, 1, "Bench") == 0; op = btrop::LireSuivant)
            ++rows;
        if (rows != kSongs)
            state.SkipWithError("the song file is not whole");
    }
}
BENCHMARK(BM_FullReadOfTheSongFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &line : state::Frm_MainBis.ListeLogTemp.items())
        if (line.find("Songs read") != std::string::npos || line.find(": Start") != std::string::npos ||
            line.find(": End") != std::string::npos)
            std::printf("%s\n", platform::text::toUtf8(line).c_str());
    // Stops the engine before the static library is destroyed, after main returns, and its
    // temporary folder removed.
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 0, 0);
    return 0;
}
