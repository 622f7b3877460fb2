// Keeping a site's last scan of 100,000 rows, as the window does it: the real main window
// offscreen, on its Links Found tab, with the store of last scans in a folder of its own.
//
// BM_SaveLastScan: the list's rows taken out of the model and written to the store in one
// transaction, replacing the site's previous 100,000 (LastScans::saveShown after a check
// mark changed).
// BM_ShowLastScan: selecting a site on the Sites tab shows its saved rows: read from the
// store, put into the model and laid out and painted by the list (LastScans::showSaved and
// the event loop until the view is idle). Two sites of 100,000 rows take turns.
//
//   QT_QPA_PLATFORM=offscreen build/bench/app_scanstore_bench

#include "app/lastscans.h"
#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/scancontrol.h"
#include "engine/crawl/appstate.h"
#include "sites/sitesmodel.h"
#include "sites/sitestore.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Rows = 100000;

// Rows as a scan of a large documentation site leaves them: several folders and types,
// some checked, some downloaded, some sizes unknown.
std::vector<LinksModel::RowData> ScanRows(const QString &Site) {
    static const char *const types[][2] = {{"zip", "Zip archive"},
                                           {"pdf", "PDF document"},
                                           {"png", "PNG image"},
                                           {"txt", "plain text document"}};
    std::vector<LinksModel::RowData> rows;
    rows.reserve(Rows);
    for (int i = 0; i < Rows; ++i) {
        const auto &type = types[i % 4];
        const double size = i % 7 == 0 ? -1 : 1000.0 * (i % 5000);
        LinksModel::RowData row;
        row.Url = QStringLiteral("%1docs/section-%2/chapter-%3/file-%4.%5")
                      .arg(Site)
                      .arg(i % 97)
                      .arg(i % 13)
                      .arg(i)
                      .arg(QLatin1String(type[0]));
        row.Type = QString::fromLatin1(type[1]);
        row.SizeText = size < 0 ? QString() : FormatLinkSize(size);
        row.Size = size;
        row.Checked = i % 3 == 0;
        row.State = i % 11 == 0 ? ItemState(DownloadState::Done) : ItemState();
        row.LinkType = QString::fromLatin1(type[0]);
        row.From = QStringLiteral("%1docs/section-%2/index.html").arg(Site).arg(i % 97);
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> window;
    LastScans *scans = nullptr;

    Fixture() {
        const QString a = QStringLiteral("https://docs.example.org/");
        const QString b = QStringLiteral("https://other.example.org/");
        SaveSites(dir.filePath(QStringLiteral("sites.dat")),
                  {{a, dir.path(), QString(), {}}, {b, dir.path(), QString(), {}}});
        window = std::make_unique<TfrmMain>(nullptr, dir.filePath(QStringLiteral("sites.dat")));
        window->resize(1000, 700);
        window->show();
        window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
        scans = window->findChild<LastScans *>();
        LinksModel &model = window->findChild<ScanControl *>()->linksModel();
        // Both sites get a last scan of their own, saved as the end of a scan saves it.
        for (const QString &site : {b, a}) {
            window->LinksSiteUrl = site;
            model.clear();
            model.setRowsData(ScanRows(site));
            model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole);
            if (!scans->saveShown())
                qFatal("the last scan of %s was not saved", qPrintable(site));
        }
        QApplication::processEvents();
    }
    ~Fixture() {
        window.reset();
        SetApplicationShuttingDown(false);
    }
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_SaveLastScan(benchmark::State &state) {
    Fixture &f = Shared();
    LinksModel &model = f.window->findChild<ScanControl *>()->linksModel();
    bool checked = true;
    for (auto _ : state) {
        state.PauseTiming();
        checked = !checked;
        model.setData(model.index(1, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        state.ResumeTiming();
        if (!f.scans->saveShown())
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_ShowLastScan(benchmark::State &state) {
    Fixture &f = Shared();
    const SitesModel &sites = *f.window->sitesModel();
    for (auto _ : state) {
        // The site whose rows are not on view.
        const int row = f.scans->shownSite() == sites.site(0).Url ? 1 : 0;
        if (!f.scans->showSaved(row))
            state.SkipWithError("the saved scan was not shown");
        QApplication::processEvents(); // the view's layout and paint
        QApplication::processEvents();
        if (f.window->lstLinks()->model()->rowCount() != Rows)
            state.SkipWithError("the list does not hold the saved rows");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

BENCHMARK(BM_SaveLastScan)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_ShowLastScan)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char **argv) {
    // The store, sites and settings of this run live in a folder of their own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
