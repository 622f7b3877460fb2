#include "app/tabcommands.h"

#include "app/mainform.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

TabCommands::TabCommands(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("TabCommands"));
    const struct {
        const char *name;
        void (TabCommands::*handler)();
    } commands[] = {
        {"actFind", &TabCommands::actFindExecute}, {"actFindNext", &TabCommands::actFindNextExecute},
        {"actSave", &TabCommands::actSaveExecute}, {"actPrint", &TabCommands::actPrintExecute},
        {"actOpen", &TabCommands::actOpenExecute},
    };
    for (const auto &c : commands)
        connect(window.action(c.name), &QAction::triggered, this, c.handler);
    connect(window.pages(), &QTabWidget::currentChanged, this, &TabCommands::updateEnabling);
    updateEnabling();
}

QAction *TabCommands::tabAction(const char *sites, const char *links, const char *downloadList) const {
    switch (m_window.pages()->currentIndex()) {
    case TfrmMain::TabSites:
        return sites ? m_window.action(sites) : nullptr;
    case TfrmMain::TabLinksFound:
        return links ? m_window.action(links) : nullptr;
    case TfrmMain::TabDownloadList:
        return downloadList ? m_window.action(downloadList) : nullptr;
    default:
        return nullptr;
    }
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
    return m_window.findChild<QLineEdit *>(QLatin1String(name));
}

void TabCommands::updateEnabling() {
    const bool canFind = searchBox() != nullptr;
    m_window.action("actFind")->setEnabled(canFind);
    m_window.action("actFindNext")->setEnabled(canFind);
    m_window.action("actSave")->setEnabled(tabAction("actSaveSites", "actSaveLinks", "actSaveDownloadList") !=
                                           nullptr);
    m_window.action("actPrint")->setEnabled(tabAction("actPrintSites", "actPrintLinks", nullptr) != nullptr);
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
    QAction *find = tabAction("actFindSites", "actFindLinks", "actFindDownloadList");
    if (box->text().trimmed().isEmpty() || !find || !find->isEnabled()) {
        actFindExecute();
        return;
    }
    find->trigger();
}

void TabCommands::actSaveExecute() {
    if (QAction *save = tabAction("actSaveSites", "actSaveLinks", "actSaveDownloadList"))
        save->trigger();
}

void TabCommands::actPrintExecute() {
    if (QAction *print = tabAction("actPrintSites", "actPrintLinks", nullptr))
        print->trigger();
}

void TabCommands::actOpenExecute() {
    // Opening a list always fills the Download List, so it is shown first.
    m_window.pages()->setCurrentIndex(TfrmMain::TabDownloadList);
    m_window.action("actOpenDownloadList")->trigger();
}
