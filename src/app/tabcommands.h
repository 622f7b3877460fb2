#pragma once

#include <QObject>

class QAction;
class QLineEdit;
class TfrmMain;
struct MainActions;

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
    using ActionMember = QAction *MainActions::*;
    // The current tab's search box and its Find command; null on tabs without one.
    QLineEdit *searchBox() const;
    // The action of the current tab among the three given; null on the other tabs and
    // where the tab has no such command.
    QAction *tabAction(ActionMember sites, ActionMember links, ActionMember downloadList) const;

    TfrmMain &m_window;
};
