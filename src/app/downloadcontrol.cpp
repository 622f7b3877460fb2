#include "app/downloadcontrol.h"

#include "app/linksmodel.h"
#include "app/listtools.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "download/downloadrun.h"
#include "sites/siterecord.h"

#include <QAction>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>
#include <QTreeWidget>

DownloadControl::DownloadControl(TfrmMain &Window)
    : QObject(&Window), m_window(Window), m_run(new TDownloadRun(Window.HttpGet(), this)) {
    QPlainTextEdit *log = Window.memoErrorlog();
    connect(m_run, &TDownloadRun::LogCleared, log, &QPlainTextEdit::clear);
    connect(m_run, &TDownloadRun::LogLine, log, &QPlainTextEdit::appendPlainText);
    connect(m_run, &TDownloadRun::Progress, this,
            [this](const QString &Text) { m_window.statusText(1, Text); });
    connect(m_run, &TDownloadRun::LineChanged, this, &DownloadControl::replaceListLine);
    connect(m_run, &TDownloadRun::RunningChanged, this, [this](bool Running) {
        if (QAction *stop = m_window.action("actStopDownload"))
            stop->setEnabled(Running);
        setBusyCursor(Running);
    });

    if (QAction *download = Window.action("actDownload"))
        connect(download, &QAction::triggered, this, &DownloadControl::actDownloadExecute);
    if (QAction *stop = Window.action("actStopDownload"))
        connect(stop, &QAction::triggered, this, &DownloadControl::actStopDownloadExecute);
}

void DownloadControl::actDownloadExecute() {
    // The command stays enabled during a run, but a second run would drive the same
    // GET client and share the run state; it is refused.
    if (m_run->Running()) {
        Prompts::error(&m_window, tr("A download is already in progress"));
        return;
    }
    switch (m_window.pages()->currentIndex()) {
    case TfrmMain::TabLinksFound:
        downloadLinks();
        break;
    case TfrmMain::TabDownloadList:
        downloadList();
        break;
    default:
        m_run->Close();
        break;
    }
}

void DownloadControl::downloadLinks() {
    QTreeView *list = m_window.lstLinks();
    QAbstractItemModel *model = list->model();
    if (auto *links = qobject_cast<LinksModel *>(model))
        links->flush();
    if (!model || model->rowCount() == 0) {
        Prompts::error(&m_window, tr("List is empty"));
        return;
    }
    const QList<QTreeWidgetItem *> selected = m_window.lstSites()->selectedItems();
    const QTreeWidgetItem *site = selected.isEmpty() ? nullptr : selected.first();
    if (!site || site->text(1).isEmpty()) {
        Prompts::error(&m_window, tr("No output folder is selected"));
        return;
    }
    const QString folder = site->text(1);
    if (!QFileInfo(folder).isDir()) {
        Prompts::error(&m_window, tr("Output folder does not exist"));
        return;
    }

    // The site's credentials belong to the site's own scheme, host and port; links on
    // other hosts are fetched without them.
    DownloadCredentials credentials;
    credentials.UserName = SiteField(site->text(2), 9);
    credentials.Password = ReadPassword(SiteField(site->text(2), 10));
    credentials.Origin = credentials.UserName.isEmpty() ? QString() : site->text(0).trimmed();

    m_busyWidget = list;
    LinkRows rows;
    rows.Count = [model] { return model->rowCount(); };
    rows.IsChecked = [model](int Row) {
        return Row < model->rowCount() &&
               model->index(Row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };
    rows.Url = [model](int Row) { return model->index(Row, 0).data(Qt::DisplayRole).toString(); };
    if (m_run->RunLinks(rows, folder, credentials) == TDownloadRun::Result::NothingChecked)
        Prompts::error(&m_window, tr("No links are checked to download"));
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
    const QString folder =
        Prompts::chooseFolder(&m_window, tr("Select download folder"), m_window.defaultOutputFolder());
    if (folder.isEmpty()) {
        m_run->Close();
        return;
    }
    m_busyWidget = memo;
    m_run->RunList(lines, folder);
}

void DownloadControl::actStopDownloadExecute() {
    m_run->Stop();
    setBusyCursor(false);
}

void DownloadControl::setBusyCursor(bool Busy) {
    if (!m_busyWidget)
        return;
    if (Busy)
        m_busyWidget->setCursor(Qt::WaitCursor);
    else
        m_busyWidget->unsetCursor();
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
    new ListTools(&Window);
}
