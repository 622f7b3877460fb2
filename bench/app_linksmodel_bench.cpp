// Cost of one more row in the Links Found list, as the scan adds it: the row is queued
// in the model and the event loop runs (the link handler lets it run for every link), so
// the view's layout and painting are included. The list is shown in a tree view, sorted
// by its URL column, and holds N rows when the measurement starts; the rows added while
// measuring are handed to the view at least every 1000 rows (timed) and then removed
// again (not timed), so the list stays within 1000 rows of N.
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

void BM_AddRowSorted(benchmark::State &state) {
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
    long sinceTrim = 0;
    for (auto _ : state) {
        AddRow(*model, next++);
        QApplication::processEvents();
        if (++sinceTrim == 1000) {
            // Handing the queued rows to the view is part of their cost.
            model->flush();
            QApplication::processEvents();
            state.PauseTiming();
            model->removeRows(0, model->rowCount() - static_cast<int>(rows));
            QApplication::processEvents();
            sinceTrim = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRowSorted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
