#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;
class TfrmMain;

// The first row at or after startRow whose column-0 text contains text, ignoring case;
// past the last row the search goes on from the top up to the row before startRow.
// -1 when no row matches or text is empty.
int findRowFrom(const QAbstractItemModel &model, int startRow, const QString &text);

// The letters a to z turned into A to Z; every other character stays.
QString upperAscii(QString text);

// Looks for text from the caret's line onwards, ignoring case; on the caret's line the
// search starts after the selection when the selection lies on that line. Past the end
// it goes on from the top up to where it started. Selects the match, or clears the
// selection when there is none.
enum class FindResult { NotFound, Found, FoundFromTop };
FindResult findInPlainText(QPlainTextEdit &edit, const QString &text);

// Text file contents: every line followed by CR LF, in UTF-8.
QByteArray joinLinesCrLf(const QStringList &lines);
// UTF-8 file contents split at CR, LF or CR LF, tab characters dropped. A final line
// break does not start another line.
QStringList splitTextLines(const QByteArray &data);
// The lines of an editor's text; a final line break does not start another line.
QStringList editorLines(const QString &plainText);

// The commands that search, print, save, load and browse the three lists of the main
// window (checking rows is LinkChecks'). Connects to the window's actions; it is a child
// of the window.
class ListTools : public QObject {
    Q_OBJECT
public:
    explicit ListTools(TfrmMain &window);

    void actFindSitesExecute();
    void actFindLinksExecute();
    void actFindDownloadListExecute();
    void actPrintSitesExecute();
    void actPrintLinksExecute();
    void actSaveSitesExecute();
    void actSaveLinksExecute();
    void actSaveDownloadListExecute();
    void actOpenDownloadListExecute();
    void actBrowseSiteExecute();
    void actBrowseLinkExecute();

private:
    void takeInPendingLinks();
    // Find is on while its search box holds more than blanks.
    void connectFindEnabling(QLineEdit *box, QAction *find);
    void findInList(QTreeView *list, QLineEdit *searchBox);
    // Says in the status bar how a search ended; nothing for a plain match.
    void reportFind(FindResult result, const QString &text);
    void saveLines(const QStringList &lines);
    void browseSelected(QTreeView *list);

    TfrmMain &m_window;
    QPointer<QTreeView> m_lstSites;
    QPointer<QTreeView> m_lstLinks;
    QPointer<QLineEdit> m_txtSearchSites;
    QPointer<QLineEdit> m_txtSearchLinks;
    QPointer<QLineEdit> m_txtSearchList;
    QPointer<QPlainTextEdit> m_memoDownloadList;
    QPointer<QLabel> m_lblLinkSiteName;
    QString m_lastFolder; // where the save and open dialogs start
};
