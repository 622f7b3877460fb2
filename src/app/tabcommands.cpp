/*
 * Sends the main window's shared Find, Find Next, Save, Print and Open commands to the action or
 * search box of whichever tab is showing. The constructor links each shared action to its handler
 * and reruns updateEnabling on every tab change, so each shared action is enabled only when the
 * shown tab has a target for it. tabAction and searchBox both switch on the current tab index and
 * return null for any other tab, and each handler then does nothing.
 */
#include "app/tabcommands.h"

#include "app/mainform.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

// Parenting to the window makes Qt delete this object along with the window.
TabCommands::TabCommands(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("TabCommands"));
    const MainActions &a = window.actions();
    const struct {
        QAction *action;
        void (TabCommands::*handler)();
    } commands[] = {
        {a.actFind, &TabCommands::actFindExecute}, {a.actFindNext, &TabCommands::actFindNextExecute},
        {a.actSave, &TabCommands::actSaveExecute}, {a.actPrint, &TabCommands::actPrintExecute},
        {a.actOpen, &TabCommands::actOpenExecute},
    };
    for (const auto &c : commands)
        connect(c.action, &QAction::triggered, this, c.handler);
    connect(window.pages(), &QTabWidget::currentChanged, this, &TabCommands::updateEnabling);
    // currentChanged fires only on later changes, so the first tab's enabling is set here.
    updateEnabling();
}

// Picks one of three pointers-to-member by tab and reads it from the window's actions. A null
// member, as Print passes for the Download List, yields null even on that tab.
QAction *TabCommands::tabAction(ActionMember sites, ActionMember links, ActionMember downloadList) const {
    ActionMember member = nullptr;
    switch (m_window.pages()->currentIndex()) {
    case TfrmMain::TabSites:
        member = sites;
        break;
    case TfrmMain::TabLinksFound:
        member = links;
        break;
    case TfrmMain::TabDownloadList:
        member = downloadList;
        break;
    default:
        break;
    }
    return member ? m_window.actions().*member : nullptr;
}

QLineEdit *TabCommands::searchBox() const {
    const char *name = nullptr;
    switch (m_window.pages()->currentIndex()) {
    case TfrmMain::TabSites:
        name = "txtSearchSites";
        break;
    case TfrmMain::TabLinksFound:
        name = "txtSearchLinks";
        break;
    case TfrmMain::TabDownloadList:
        name = "txtSearchList";
        break;
    default:
        return nullptr;
    }
    // Found by object name on every call, so a renamed search box makes Find unavailable on its
    // tab.
    return m_window.findChild<QLineEdit *>(QLatin1String(name));
}

void TabCommands::updateEnabling() {
    const MainActions &a = m_window.actions();
    const bool canFind = searchBox() != nullptr;
    a.actFind->setEnabled(canFind);
    a.actFindNext->setEnabled(canFind);
    a.actSave->setEnabled(tabAction(&MainActions::actSaveSites, &MainActions::actSaveLinks,
                                    &MainActions::actSaveDownloadList) != nullptr);
    a.actPrint->setEnabled(tabAction(&MainActions::actPrintSites, &MainActions::actPrintLinks, nullptr) !=
                           nullptr);
}

void TabCommands::actFindExecute() {
    if (QLineEdit *box = searchBox()) {
        box->setFocus(Qt::ShortcutFocusReason);
        box->selectAll();
    }
}

void TabCommands::actFindNextExecute() {
    QLineEdit *box = searchBox();
    if (!box)
        return;
    // With nothing to look for yet, Find Next asks for the text first.
    QAction *find =
        tabAction(&MainActions::actFindSites, &MainActions::actFindLinks, &MainActions::actFindDownloadList);
    // Also falls back to focusing the box when the tab's own find action is missing or disabled,
    // so a disabled action is not triggered.
    if (box->text().trimmed().isEmpty() || !find || !find->isEnabled()) {
        actFindExecute();
        return;
    }
    find->trigger();
}

void TabCommands::actSaveExecute() {
    if (QAction *save = tabAction(&MainActions::actSaveSites, &MainActions::actSaveLinks,
                                  &MainActions::actSaveDownloadList))
        save->trigger();
}

void TabCommands::actPrintExecute() {
    if (QAction *print = tabAction(&MainActions::actPrintSites, &MainActions::actPrintLinks, nullptr))
        print->trigger();
}

void TabCommands::actOpenExecute() {
    // Opening a list always fills the Download List, so it is shown first.
    m_window.pages()->setCurrentIndex(TfrmMain::TabDownloadList);
    m_window.actions().actOpenDownloadList->trigger();
}
