/*
 * Runs the main window's find, print, save, open and browse commands on the sites list, the links
 * list and the download list editor, with the text helpers they use. ListTools gets its widgets
 * from the window by accessor or object name and connects each action to its handler; a widget not
 * found stays null, and the handlers skip it. Finding, printing and saving the links list first
 * flush its model, so that queued rows are included. Searches wrap around and report through the
 * status bar. Saves write UTF-8 lines ending in CRLF, and opening puts a file's lines into the
 * editor.
 */
#include "app/listtools.h"

#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/listprinter.h"
#include "app/mainform.h"
#include "app/prompts.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {

// The save dialog offers only text files; the open dialog also offers all files.
const QString TextFilter = QStringLiteral("Text files (*.txt)");
const QString OpenFilter = QStringLiteral("Text files (*.txt);;All files (*)");

// Finding, saving and browsing read only column 0, which for the links list is the URL.
QString rowText(const QAbstractItemModel &model, int row) {
    return model.index(row, 0).data(Qt::DisplayRole).toString();
}

// The selected row of a single-selection list, or -1.
int selectedRow(const QTreeView &list) {
    // A view without a selection model counts as having nothing selected.
    const QItemSelectionModel *selection = list.selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace

// Searches column 0 for text, ignoring case, from startRow and wrapping past the last row to the
// first, so that each row is checked once. With 5 rows and startRow 3, the order is 3, 4, 0, 1, 2.
// Empty text or an empty model gives -1.
int findRowFrom(const QAbstractItemModel &model, int startRow, const QString &text) {
    const int rows = model.rowCount();
    if (text.isEmpty() || rows == 0)
        return -1;
    // The clamp allows rows itself, not rows - 1. A start after the last row (the last row
    // selected, plus one) becomes row 0 through the modulo.
    const int first = std::clamp(startRow, 0, rows);
    for (int n = 0; n < rows; ++n) {
        const int row = (first + n) % rows;
        if (rowText(model, row).contains(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

// Only a to z are raised, by the fixed distance between the two cases ('q' becomes 'Q'). Every
// other character, accented letters included, is kept as it is.
QString upperAscii(QString text) {
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return text;
}

FindResult findInPlainText(QPlainTextEdit &edit, const QString &text) {
    if (text.isEmpty())
        return FindResult::NotFound;
    QTextCursor cursor = edit.textCursor();
    const QTextDocument *document = edit.document();
    const QTextBlock start = cursor.block();
    // From is an offset within the caret's line. After a selection on that line, the search starts
    // past it, so a repeated Find moves on to the next match. Otherwise the whole caret line is
    // searched, from its start rather than from the caret.
    int from = 0;
    if (cursor.hasSelection() && document->findBlock(cursor.selectionStart()) == start &&
        document->findBlock(cursor.selectionEnd()) == start)
        from = cursor.selectionEnd() - start.position();

    // Each line from the caret's to the last, then from the first back to the caret's
    // (whole, so a match before the caret on its own line is found too).
    const auto select = [&](const QTextBlock &block, int at) {
        cursor.setPosition(block.position() + at);
        // The match is selected with the caret at its end, which is where the next Find starts.
        cursor.setPosition(block.position() + at + int(text.size()), QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
    };
    // From is reset to 0 after the first line, so every later line is searched whole.
    for (QTextBlock block = start; block.isValid(); block = block.next(), from = 0) {
        const int at = block.text().indexOf(text, from, Qt::CaseInsensitive);
        if (at >= 0) {
            select(block, at);
            return FindResult::Found;
        }
    }
    // The wrapped pass searches again up to and including the caret's line, this time whole. A
    // match there that lies before the caret is reported as FoundFromTop.
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        const int at = block.text().indexOf(text, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            select(block, at);
            return FindResult::FoundFromTop;
        }
        if (block == start)
            break;
    }
    // Nothing found: the selection is dropped but the caret stays, so the next Find starts from
    // the same line.
    cursor.clearSelection();
    edit.setTextCursor(cursor);
    return FindResult::NotFound;
}

// Every line ends with CRLF, the last one included; an empty list gives empty data.
QByteArray joinLinesCrLf(const QStringList &lines) {
    QByteArray data;
    for (const QString &line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    return data;
}

// Tabs are dropped, and CRLF and lone CR both become LF before the split. For example,
// "a\r\nb\rc\n" gives "a", "b", "c".
QStringList splitTextLines(const QByteArray &data) {
    QString text = QString::fromUtf8(data);
    text.remove(u'\t');
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return editorLines(text);
}

// A final newline ends the last line rather than starting an empty one. "a\nb\n" gives two lines,
// and "a\n\n" gives "a" and "". Empty text gives no lines, where a split would give one empty
// string.
QStringList editorLines(const QString &plainText) {
    if (plainText.isEmpty())
        return {};
    QStringList lines = plainText.split(u'\n');
    if (plainText.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

ListTools::ListTools(TfrmMain &window) : QObject(&window), m_window(window) {
    m_lstSites = window.lstSites();
    m_lstLinks = window.lstLinks();
    m_txtSearchSites = window.findChild<QLineEdit *>(QStringLiteral("txtSearchSites"));
    m_txtSearchLinks = window.findChild<QLineEdit *>(QStringLiteral("txtSearchLinks"));
    m_txtSearchList = window.findChild<QLineEdit *>(QStringLiteral("txtSearchList"));
    m_memoDownloadList = window.memoDownloadList();
    m_lblLinkSiteName = window.findChild<QLabel *>(QStringLiteral("lblLinkSiteName"));

    // Each command action is connected to its member handler through this table, with this as the
    // receiver.
    const MainActions &a = window.actions();
    const struct {
        QAction *action;
        void (ListTools::*handler)();
    } commands[] = {
        {a.actFindSites, &ListTools::actFindSitesExecute},
        {a.actFindLinks, &ListTools::actFindLinksExecute},
        {a.actFindDownloadList, &ListTools::actFindDownloadListExecute},
        {a.actPrintSites, &ListTools::actPrintSitesExecute},
        {a.actPrintLinks, &ListTools::actPrintLinksExecute},
        {a.actSaveSites, &ListTools::actSaveSitesExecute},
        {a.actSaveLinks, &ListTools::actSaveLinksExecute},
        {a.actSaveDownloadList, &ListTools::actSaveDownloadListExecute},
        {a.actOpenDownloadList, &ListTools::actOpenDownloadListExecute},
        {a.actBrowseSite, &ListTools::actBrowseSiteExecute},
        {a.actBrowseLink, &ListTools::actBrowseLinkExecute},
    };
    for (const auto &c : commands)
        connect(c.action, &QAction::triggered, this, c.handler);

    connectFindEnabling(m_txtSearchSites, a.actFindSites);
    connectFindEnabling(m_txtSearchLinks, a.actFindLinks);
}

// Find is enabled only while the box holds more than spaces. The action's state is set only when
// the text changes, so until then it keeps the state it had.
void ListTools::connectFindEnabling(QLineEdit *box, QAction *find) {
    if (!box)
        return;
    connect(box, &QLineEdit::textChanged, find,
            [find](const QString &text) { find->setEnabled(!text.trimmed().isEmpty()); });
}

// Rows reported in the last moments of a scan wait in the model for a batched hand-over
// to the view; every command that reads or changes the whole links list takes them in
// first, so it never misses a row.
void ListTools::takeInPendingLinks() {
    if (m_lstLinks)
        if (LinksModel *links = linksModelOf(*m_lstLinks))
            links->flush();
}

void ListTools::reportFind(FindResult result, const QString &text) {
    switch (result) {
    case FindResult::NotFound:
        m_window.showStatusMessage(tr("\"%1\" not found").arg(text));
        break;
    case FindResult::FoundFromTop:
        m_window.showStatusMessage(tr("Search continued from the top"));
        break;
    case FindResult::Found:
        m_window.showStatusMessage(QString());
        break;
    }
}

// Start is the row after the selection, or 0 when nothing is selected. A match before start means
// the search wrapped. With row 7 selected and the only match in row 7, start is 8 and the result
// is FoundFromTop.
void ListTools::findInList(QTreeView *list, QLineEdit *searchBox) {
    if (!list || !list->model() || !searchBox)
        return;
    QAbstractItemModel &model = *list->model();
    const QString text = searchBox->text().trimmed();
    const int start = selectedRow(*list) + 1;
    const int row = findRowFrom(model, start, text);
    if (row < 0) {
        reportFind(FindResult::NotFound, text);
        return;
    }
    reportFind(row < start ? FindResult::FoundFromTop : FindResult::Found, text);
    const QModelIndex index = model.index(row, 0);
    list->setCurrentIndex(index);
    // The found row replaces any other selection, whole rows at a time.
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

void ListTools::actFindSitesExecute() {
    findInList(m_lstSites, m_txtSearchSites);
}

void ListTools::actFindLinksExecute() {
    takeInPendingLinks();
    findInList(m_lstLinks, m_txtSearchLinks);
}

void ListTools::actFindDownloadListExecute() {
    if (!m_memoDownloadList)
        return;
    // Unlike the list searches, the text is not trimmed. Focus goes to the editor either way, so
    // that its selection shows.
    if (m_txtSearchList && !m_txtSearchList->text().isEmpty())
        reportFind(findInPlainText(*m_memoDownloadList, m_txtSearchList->text()), m_txtSearchList->text());
    m_memoDownloadList->setFocus();
}

void ListTools::actPrintSitesExecute() {
    // Both of the sites list's first two columns may be shortened on paper.
    if (m_lstSites)
        previewList(&m_window, snapshotList(*m_lstSites, false, {{0, Qt::ElideMiddle}, {1, Qt::ElideMiddle}}),
                    tr("Sites"));
}

void ListTools::actPrintLinksExecute() {
    takeInPendingLinks();
    if (m_lstLinks)
        // The URL and the state's words may be shortened on paper; types and sizes never.
        previewList(&m_window,
                    snapshotList(*m_lstLinks, true,
                                 {{LinksModel::UrlColumn, Qt::ElideMiddle},
                                  {LinksModel::StateColumn, Qt::ElideRight}}),
                    tr("Links Found"));
}

void ListTools::saveLines(const QStringList &lines) {
    // The folder last saved to or opened from is where the next dialog opens.
    const QString path = Prompts::saveFileName(&m_window, QString(), m_lastFolder, TextFilter);
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(joinLinesCrLf(lines)) < 0 || !file.commit())
        Prompts::error(&m_window, tr("Cannot write file %1: %2").arg(path, file.errorString()));
}

void ListTools::actSaveSitesExecute() {
    QStringList lines;
    if (m_lstSites && m_lstSites->model())
        for (int row = 0; row < m_lstSites->model()->rowCount(); ++row)
            lines.append(rowText(*m_lstSites->model(), row));
    saveLines(lines);
}

void ListTools::actSaveLinksExecute() {
    takeInPendingLinks();
    QStringList lines;
    // The file starts with the site heading from the label and a blank line, then one URL per
    // line.
    lines.append(m_lblLinkSiteName ? m_lblLinkSiteName->text() : QStringLiteral("Links from: "));
    lines.append(QString());
    if (m_lstLinks && m_lstLinks->model())
        for (int row = 0; row < m_lstLinks->model()->rowCount(); ++row)
            lines.append(rowText(*m_lstLinks->model(), row));
    saveLines(lines);
}

void ListTools::actSaveDownloadListExecute() {
    if (m_memoDownloadList)
        saveLines(editorLines(m_memoDownloadList->toPlainText()));
}

void ListTools::actOpenDownloadListExecute() {
    if (!m_memoDownloadList)
        return;
    const QString path =
        Prompts::openFileName(&m_window, tr("Retrieve links from file"), m_lastFolder, OpenFilter);
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Prompts::error(&m_window, tr("Cannot open file %1: %2").arg(path, file.errorString()));
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Prompts::error(&m_window, tr("Cannot read file %1: %2").arg(path, file.errorString()));
        return;
    }
    // Lines are joined with LF, so the editor shows one entry per line.
    m_memoDownloadList->setPlainText(splitTextLines(data).join(u'\n'));
    m_memoDownloadList->setFocus();
}

void ListTools::browseSelected(QTreeView *list) {
    if (!list || !list->model())
        return;
    const int row = selectedRow(*list);
    if (row < 0)
        return;
    // QUrl::fromUserInput also takes text without a scheme; empty text opens nothing.
    const QString text = rowText(*list->model(), row).trimmed();
    if (!text.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(text));
}

void ListTools::actBrowseSiteExecute() {
    browseSelected(m_lstSites);
}

void ListTools::actBrowseLinkExecute() {
    browseSelected(m_lstLinks);
}
