#include "app/downloadcontrol.h"

#include "app/lastscans.h"
#include "app/linkchecks.h"
#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/listtools.h"
#include "app/mainform.h"
#include "app/outputfolder.h"
#include "app/prompts.h"
#include "download/downloadrun.h"
#include "sites/sitecredentials.h"
#include "sites/sitesmodel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>

#include <optional>

namespace {

LinksModel *linksModel(TfrmMain &Window) {
    return linksModelOf(*Window.lstLinks());
}

} // namespace

DownloadControl::DownloadControl(TfrmMain &Window)
    : QObject(&Window), m_window(Window), m_run(new TDownloadRun(Window.FetchService(), this)) {
    // A run adds its record below what the Error Log holds: the lines of the scan the
    // status bar may point at stay.
    connect(m_run, &TDownloadRun::LogLine, Window.memoErrorlog(), &QPlainTextEdit::appendPlainText);
    connect(m_run, &TDownloadRun::Progress, this, [this](const QString &Text) {
        m_window.statusText(1, Text);
        // While the bar shows the run, the panel's text is the bar's tool tip.
        if (m_run->Running()) {
            m_window.statusPanel(1)->hide();
            m_window.barDownload()->setToolTip(Text.trimmed());
        }
    });
    connect(m_run, &TDownloadRun::LineChanged, this, &DownloadControl::replaceListLine);
    // Only the rows of the Links Found list show states. Items of the Download List are
    // not its rows, even with the same URL: the rows keep what their own downloads left.
    connect(m_run, &TDownloadRun::StateChanged, this,
            [this](TDownloadRun::ItemSource Source, const QString &Url, const ItemState &State) {
                if (Source != TDownloadRun::ItemSource::LinksFound)
                    return;
                if (LinksModel *model = linksModel(m_window))
                    model->setState(Url, State);
            });
    connect(m_run, &TDownloadRun::FiguresChanged, this, [this](const RunFigures &Figures) {
        QProgressBar *bar = m_window.barDownload();
        bar->setValue(Figures.Percent);
        bar->setFormat(FormatRunFigures(Figures));
    });
    connect(m_run, &TDownloadRun::RunningChanged, this, [this](bool Running) {
        m_window.actions().actStopDownload->setEnabled(Running);
        // The bar takes the place of the download panel while a run goes; the panel
        // comes back with the run's closing text.
        // The rows' last states are shown at once, not at the list's next refresh.
        if (LinksModel *model = linksModel(m_window); model && !Running)
            model->flush();
        QProgressBar *bar = m_window.barDownload();
        if (Running) {
            bar->setValue(0);
            bar->setFormat(QStringLiteral("0 %"));
        }
        bar->setVisible(Running);
        QLabel *panel = m_window.statusPanel(1);
        panel->setVisible(!Running && !panel->text().isEmpty());
    });
    connect(m_window.lstLinks(), &QTreeView::doubleClicked, this, &DownloadControl::openRowFolder);
    // Leaving the program stops the run: the transfers end as stopped, their parts kept.
    connect(&Window, &TfrmMain::closing, m_run, &TDownloadRun::Stop);

    connect(Window.actions().actDownload, &QAction::triggered, this, &DownloadControl::actDownloadExecute);
    connect(Window.actions().actStopDownload, &QAction::triggered, this,
            &DownloadControl::actStopDownloadExecute);
}

void DownloadControl::applyOptions() {
    const UserOptions options = m_window.userOptions();
    DownloadSettings settings;
    settings.Profile = FetchProfileOf(options);
    settings.DownloadAgain = options.DownloadAgain;
    m_run->setSettings(settings);
    m_run->setParallel(options.ParallelDownloads);
}

void DownloadControl::actDownloadExecute() {
    applyOptions();
    switch (m_window.pages()->currentIndex()) {
    case TfrmMain::TabLinksFound:
        downloadLinks();
        break;
    case TfrmMain::TabDownloadList:
        downloadList();
        break;
    default: // the command has nothing to download on the other pages
        break;
    }
}

bool DownloadControl::ensureFolder(const QString &Folder) {
    switch (ensureOutputFolder(&m_window, Folder, m_window.userOptions().DefaultFolder)) {
    case FolderReady::Existed:
        return true;
    case FolderReady::Created:
        m_window.showStatusMessage(folderCreatedNote(Folder));
        return true;
    case FolderReady::NotThere:
        break;
    }
    return false;
}

void DownloadControl::downloadLinks() {
    LinksModel *model = linksModel(m_window);
    if (model)
        model->flush();
    if (!model || model->rowCount() == 0) {
        Prompts::error(&m_window, tr("List is empty"));
        return;
    }
    // The links belong to the site that was scanned, whichever site is selected now.
    const SitesModel &sites = *m_window.sitesModel();
    int row = -1;
    QString folder;
    if (!m_window.LinksSiteUrl.isEmpty()) {
        row = sites.findUrl(m_window.LinksSiteUrl);
        if (row < 0) {
            folder = Prompts::chooseFolder(
                &m_window, tr("The site of these links is no longer in the list: select download folder"),
                m_window.userOptions().DefaultFolder);
            if (folder.isEmpty())
                return;
        }
    } else {
        row = m_window.selectedSiteRow();
    }
    // A copy: the questions below give the user the event loop.
    const std::optional<SiteRow> site = row < 0 ? std::nullopt : std::optional<SiteRow>(sites.site(row));
    if (site)
        folder = site->OutputFolder;
    if (folder.isEmpty()) {
        Prompts::error(&m_window, tr("No output folder is selected"));
        return;
    }
    if (!ensureFolder(folder))
        return;

    // The site's credentials belong to the site's own scheme, host and port; links on
    // other hosts are fetched without them.
    const FetchCredentials credentials = site ? SiteCredentials(*site) : FetchCredentials();
    QStringList checked;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, LinksModel::UrlColumn);
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            checked << index.data(Qt::DisplayRole).toString();
    }
    m_linksFolder = folder;
    switch (m_run->RunLinks(checked, folder, credentials)) {
    case TDownloadRun::Result::NothingChecked:
        Prompts::error(&m_window, tr("No links are checked to download"));
        break;
    case TDownloadRun::Result::NothingNew:
        m_window.statusBar()->showMessage(tr("Every checked link is in the download queue already"), 4000);
        break;
    default:
        break;
    }
}

void DownloadControl::downloadList() {
    QPlainTextEdit *memo = m_window.memoDownloadList();
    const QString text = memo->toPlainText();
    const QString trimmed = TDownloadRun::TrimListText(text);
    if (trimmed != text) {
        // Through the cursor, so that the user can undo it.
        QTextCursor cursor(memo->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(trimmed);
    }
    const QStringList lines = editorLines(trimmed);
    if (lines.isEmpty()) {
        Prompts::error(&m_window, tr("List is empty"));
        return;
    }
    // The list's own folder; the first time, the folder picker asks for it.
    QLineEdit *folderBox = m_window.txtListFolder();
    QString folder = folderBox->text().trimmed();
    if (folder.isEmpty()) {
        folder = Prompts::chooseFolder(&m_window, tr("Select download folder"),
                                       m_window.userOptions().DefaultFolder);
        if (folder.isEmpty())
            return;
        folderBox->setText(QDir::toNativeSeparators(folder));
    }
    if (!ensureFolder(folder))
        return;
    if (m_run->RunList(lines, folder) == TDownloadRun::Result::NothingNew)
        m_window.statusBar()->showMessage(tr("Every line is in the download queue already"), 4000);
}

void DownloadControl::actStopDownloadExecute() {
    m_run->Stop();
}

void DownloadControl::openRowFolder(const QModelIndex &Index) {
    LinksModel *model = linksModel(m_window);
    if (!model || !Index.isValid() || m_linksFolder.isEmpty())
        return;
    const int row = linksRowOf(Index);
    if (!model->state(row).hasFile())
        return;
    const QString url = model->index(row, LinksModel::UrlColumn).data().toString();
    Prompts::openFolder(QFileInfo(TargetPath(m_linksFolder, url, TargetMode::LinksFound)).absolutePath());
}

void DownloadControl::replaceListLine(int Index, const QString &Line) {
    QTextBlock block = m_window.memoDownloadList()->document()->findBlockByNumber(Index);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(Line);
}

void AttachDownloadAndListTools(TfrmMain &Window) {
    new DownloadControl(Window);
    new ListTools(Window);
    new LinkChecks(Window);
    AttachLastScans(Window);
}
