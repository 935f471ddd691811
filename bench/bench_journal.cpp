// The journal: 10,000 and 100,000 rows appended to one sheet and removed
// change by change (5 rows a GUID, in the order they were sent, as
// acknowledgements come back), through the program's journal procedures over
// the store (BM_Store) and through a QStandardItemModel with the same GUID
// index, a hash from each GUID to its rows' items (BM_ItemModelIndexed); then
// the ratio of the two at each size. And 100,000 rows appended under a
// journal view that then catches up once (BM_StoreWithView).
// Run with QT_QPA_PLATFORM=offscreen.
#include "codec/Tableur.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "platform/ui/SpreadView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QStandardItemModel>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr int kRowsPerGuid = 5;
constexpr int16_t kGrid = journal::GrilleEnvoiMusique;
constexpr int16_t kSheet = journal::FeuilleMorceau;

std::string Guid(int n)
{
    std::string s = std::to_string(n);
    return "6F9619FF-8B86-D011-B42D-" + std::string(12 - s.size(), '0') + s;
}

std::string Data(int row)
{
    return std::string(8 - std::to_string(row).size(), '0') + std::to_string(row) + std::string(600, 'x');
}

void AppendThroughTheJournal(int rows)
{
    for (int r = 0; r < rows; ++r)
        TableurAjoutLigne(kGrid, kSheet, 1, 22, 3, Guid(r / kRowsPerGuid), "20261214090000", Data(r), "bench");
}

void BM_Store(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        InitGeneral_01_Tableur();
        AppendThroughTheJournal(rows);
        for (int g = 0; g < rows / kRowsPerGuid; ++g)
            TableurSupprimerLignes(kGrid, kSheet, Guid(g), "bench");
        if (state::fpSpreadMain[kGrid].sheet(kSheet).rowCount() != 0)
            state.SkipWithError("rows left");
    }
}

void BM_ItemModelIndexed(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QStandardItemModel model(0, journal::NbColonnes);
        QHash<QString, QList<QStandardItem *>> parGuid; // the first item of each row of a GUID
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem *> items;
            for (const std::string &t : {std::string("1"), std::string("22"), std::string("3"),
                                         Guid(r / kRowsPerGuid), std::string("20261214090000"), Data(r)})
                items.append(new QStandardItem(QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()))));
            parGuid[items[journal::ColGUID - 1]->text()].append(items.front());
            model.appendRow(items);
        }
        for (int g = 0; g < rows / kRowsPerGuid; ++g) {
            const QList<QStandardItem *> lignes = parGuid.take(QString::fromStdString(Guid(g)));
            for (auto it = lignes.rbegin(); it != lignes.rend(); ++it)
                model.removeRow((*it)->row());
        }
        if (model.rowCount() != 0)
            state.SkipWithError("rows left");
    }
}

void BM_StoreWithView(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        InitGeneral_01_Tableur();
        platform::ui::SpreadView view(state::fpSpreadMain[kGrid]);
        view.syncNow();
        AppendThroughTheJournal(rows);
        view.syncNow();
        if (view.model(kSheet)->rowCount() != rows)
            state.SkipWithError("rows not shown");
    }
}

} // namespace

BENCHMARK(BM_Store)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ItemModelIndexed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StoreWithView)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// Keeps each run's time so that the ratio can be printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &[rows, goal] : {std::pair{10000, 3}, std::pair{100000, 20}}) {
        const auto store = reporter.ms.find("BM_Store/" + std::to_string(rows) + "/iterations:1");
        const auto model = reporter.ms.find("BM_ItemModelIndexed/" + std::to_string(rows) + "/iterations:1");
        if (store != reporter.ms.end() && model != reporter.ms.end() && store->second > 0)
            std::printf("%d rows removed change by change: store %.1f ms, indexed item model %.1f ms, "
                        "the store %.1f times faster (goal: at least %d)\n",
                        rows, store->second, model->second, model->second / store->second, goal);
    }
    benchmark::Shutdown();
    return 0;
}
