#pragma once

#include <QObject>

class QAction;
class QLineEdit;
class TfrmMain;

// The menu bar's and keyboard's Find (Ctrl+F), Find Next (F3), Save (Ctrl+S), Print
// (Ctrl+P) and Open (Ctrl+O): each runs the command of that name on the current tab's
// list, and is enabled only on the tabs that have one.
class TabCommands : public QObject {
    Q_OBJECT
public:
    explicit TabCommands(TfrmMain &window);

    void actFindExecute();
    void actFindNextExecute();
    void actSaveExecute();
    void actPrintExecute();
    void actOpenExecute();
    // Follows a change of the current tab.
    void updateEnabling();

private:
    // The current tab's search box and its Find command; null on tabs without one.
    QLineEdit *searchBox() const;
    QAction *tabAction(const char *sites, const char *links, const char *downloadList) const;

    TfrmMain &m_window;
};
