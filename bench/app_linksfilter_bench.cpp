// Cost of the type filter of the Links Found list with tens of thousands of rows, the
// list shown in a tree view and sorted by its URL column:
//  - one more row as the scan adds it (queued, the event loop run, handed over by the
//    model's timer), with the list shown through the filter: all types (no filter), or
//    one type of two shown;
//  - changing the chosen types;
//  - checking the rows shown (Select Shown) and every row (Select All), with one type
//    of two shown.
//
//   QT_QPA_PLATFORM=offscreen build/bench/app_linksfilter_bench

#include "app/linksfilter.h"
#include "app/linksmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>

namespace {

QString UrlOf(long i) {
    // Spread over the sort order, as links of many folders and names are.
    const long key = (i * 2654435761L) % 1000003L;
    return QStringLiteral("http://www.example.com/files/%1/document-%2.%3")
        .arg(key % 97)
        .arg(key)
        .arg(i % 2 ? QStringLiteral("zip") : QStringLiteral("pdf"));
}

void AddRow(LinksModel &model, long i) {
    model.addLink(UrlOf(i), QStringLiteral("Zip archive"), QStringLiteral("           0"), 0,
                  i % 2 ? QStringLiteral("zip") : QStringLiteral("pdf"));
}

// A sorted list of Rows rows, shown through the filter in a view.
struct Fixture {
    QTreeView view;
    LinksModel model;
    LinksTypeFilter filter;

    Fixture(long Rows, bool Filtering) {
        filter.setSourceModel(&model);
        view.setModel(&filter);
        view.setUniformRowHeights(true);
        view.setRootIsDecorated(false);
        view.header()->setSortIndicatorShown(true);
        QObject::connect(view.header(), &QHeaderView::sortIndicatorChanged, &filter,
                         [this](int section, Qt::SortOrder order) { filter.sort(section, order); });
        view.header()->setSortIndicator(LinksModel::UrlColumn, Qt::AscendingOrder);
        view.resize(700, 400);
        view.show();
        if (Filtering)
            filter.setTypes({QStringLiteral("pdf")}, false);
        for (long i = 0; i < Rows; ++i)
            AddRow(model, i);
        model.flush();
        QApplication::processEvents();
    }
};

void AddRow(benchmark::State &state, bool filtering) {
    const long rows = state.range(0);
    Fixture f(rows, filtering);
    long next = rows;
    for (auto _ : state) {
        AddRow(f.model, next++);
        QApplication::processEvents();
        // After each hand-over the list goes back to N rows (not timed).
        if (f.model.pendingCount() == 0 && f.model.rowCount() > rows) {
            state.PauseTiming();
            f.model.removeRows(0, f.model.rowCount() - static_cast<int>(rows));
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AddRowAllTypes(benchmark::State &state) {
    AddRow(state, false);
}
void BM_AddRowOneTypeOfTwo(benchmark::State &state) {
    AddRow(state, true);
}
BENCHMARK(BM_AddRowAllTypes)->Arg(1000)->Arg(35000)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_AddRowOneTypeOfTwo)->Arg(1000)->Arg(35000)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_ChooseTypes(benchmark::State &state) {
    Fixture f(state.range(0), false);
    bool pdf = true;
    for (auto _ : state) {
        f.filter.setTypes({pdf ? QStringLiteral("pdf") : QStringLiteral("zip")}, false);
        QApplication::processEvents();
        pdf = !pdf;
    }
}
BENCHMARK(BM_ChooseTypes)->Arg(35000)->Unit(benchmark::kMillisecond);

// As Select Shown does: the shown rows' places in the model, then one change for all.
void BM_CheckShownRows(benchmark::State &state) {
    Fixture f(state.range(0), true);
    bool on = true;
    for (auto _ : state) {
        std::vector<int> rows;
        rows.reserve(size_t(f.filter.rowCount()));
        for (int row = 0; row < f.filter.rowCount(); ++row)
            rows.push_back(f.filter.mapToSource(f.filter.index(row, 0)).row());
        benchmark::DoNotOptimize(f.model.setChecked(rows, on));
        QApplication::processEvents();
        on = !on;
    }
}
BENCHMARK(BM_CheckShownRows)->Arg(35000)->Unit(benchmark::kMillisecond);

void BM_CheckAllRows(benchmark::State &state) {
    Fixture f(state.range(0), true);
    std::vector<int> rows(size_t(f.model.rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    bool on = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.model.setChecked(rows, on));
        QApplication::processEvents();
        on = !on;
    }
}
BENCHMARK(BM_CheckAllRows)->Arg(35000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
