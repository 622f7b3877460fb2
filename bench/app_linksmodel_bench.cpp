// Cost of one more row in the Links Found list, as the scan adds it: the row is queued
// in the model and the event loop runs (the link handler lets it run for every link), so
// the view's layout and painting are included. The list is shown in a tree view, sorted
// by its URL column, and holds N rows when the measurement starts. The rows reach the
// view when the model hands them over (its timer, or a forced hand-over every 1000 rows
// in the harsher variant), timed; after each hand-over the list is cut back to N rows,
// not timed.
//
//   QT_QPA_PLATFORM=offscreen build-bench/bench/app_linksmodel_bench

#include "app/linksmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString UrlOf(long i) {
    // Spread over the sort order, as links of many folders and names are.
    const long key = (i * 2654435761L) % 1000003L;
    return QStringLiteral("http://www.example.com/files/%1/document-%2.zip").arg(key % 97).arg(key);
}

void AddRow(LinksModel &model, long i) {
    model.addLink(UrlOf(i), QStringLiteral("Zip archive"), QStringLiteral("           0"), 0);
}

// forcedFlushEvery: 0 lets the model's own timer hand the rows over, as in the window;
// otherwise the rows are also handed over (timed) every that many rows, a harsher case.
void AddRowsSorted(benchmark::State &state, long forcedFlushEvery) {
    const long rows = state.range(0);
    QTreeView view;
    auto model = std::make_unique<LinksModel>();
    view.setModel(model.get());
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.header()->setSortIndicatorShown(true);
    QObject::connect(view.header(), &QHeaderView::sortIndicatorChanged, model.get(),
                     [&model](int section, Qt::SortOrder order) { model->sort(section, order); });
    view.header()->setSortIndicator(LinksModel::UrlColumn, Qt::AscendingOrder);
    view.resize(700, 400);
    view.show();

    for (long i = 0; i < rows; ++i)
        AddRow(*model, i);
    model->flush();
    QApplication::processEvents();

    long next = rows;
    long sinceFlush = 0;
    for (auto _ : state) {
        AddRow(*model, next++);
        QApplication::processEvents();
        if (forcedFlushEvery && ++sinceFlush == forcedFlushEvery) {
            model->flush();
            QApplication::processEvents();
            sinceFlush = 0;
        }
        // After each hand-over the list goes back to N rows (not timed).
        if (model->pendingCount() == 0 && model->rowCount() > rows) {
            state.PauseTiming();
            model->removeRows(0, model->rowCount() - static_cast<int>(rows));
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AddRowSorted(benchmark::State &state) {
    AddRowsSorted(state, 0);
}
void BM_AddRowSortedFlushEvery1000(benchmark::State &state) {
    AddRowsSorted(state, 1000);
}
BENCHMARK(BM_AddRowSorted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_AddRowSortedFlushEvery1000)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
