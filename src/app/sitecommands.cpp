#include "app/sitecommands.h"

#include "app/mainform.h"
#include "app/prompts.h"
#include "app/sitedialog.h"
#include "sites/scanconfig.h"
#include "sites/siteoptions.h"

#include <QAction>
#include <QTabWidget>
#include <QTreeWidget>

#include <exception>

SiteCommands::SiteCommands(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("SiteCommands"));
    connect(window.actions().actNewSite, &QAction::triggered, this, &SiteCommands::actNewSiteExecute);
    connect(window.actions().actEditSite, &QAction::triggered, this, &SiteCommands::actEditSiteExecute);
}

TfrmSite &SiteCommands::editor() {
    if (TfrmSite *dialog = m_window.siteEditor())
        return *dialog;
    // The window creates the editor at start-up; this keeps the commands usable when a
    // window is built without it.
    auto *dialog = m_window.findChild<TfrmSite *>();
    if (!dialog)
        dialog = new TfrmSite(&m_window);
    return *dialog;
}

void SiteCommands::actNewSiteExecute() {
    m_window.pages()->setCurrentIndex(TfrmMain::TabSites);
    TfrmSite &dialog = editor();
    dialog.EditMode = QStringLiteral("A");
    dialog.setOutputFolder(m_window.defaultOutputFolder());
    dialog.FormActivate();
    if (dialog.exec() != QDialog::Accepted)
        return;

    QTreeWidget *list = m_window.lstSites();
    auto *item = new QTreeWidgetItem(QStringList{dialog.url(), dialog.outputFolder(), dialog.SiteSettings});
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    list->addTopLevelItem(item);
    saveSites();
    saveOptions(dialog.url(), dialog.Options, QString());
    list->setCurrentItem(item);
    list->clearSelection();
    item->setSelected(true);
    list->scrollToItem(item);
}

void SiteCommands::actEditSiteExecute() {
    QTreeWidget *list = m_window.lstSites();
    QTreeWidgetItem *item = list->currentItem();
    if (!item)
        return;
    TfrmSite &dialog = editor();
    dialog.EditMode = QStringLiteral("E");
    const QString previousUrl = item->text(0);
    try {
        dialog.FormActivate({item->text(0), item->text(1), item->text(2), {}}, SiteOptionsFor(previousUrl));
    } catch (const SiteSettingsError &e) {
        Prompts::standardError(&m_window, QString::fromStdString(e.what()));
        return;
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    item->setText(0, dialog.url());
    item->setText(1, dialog.outputFolder());
    item->setText(2, dialog.SiteSettings);
    saveSites();
    // The options of the old URL go when no other site has that URL.
    bool stillUsed = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        stillUsed = stillUsed || list->topLevelItem(i)->text(0) == previousUrl;
    saveOptions(dialog.url(), dialog.Options, stillUsed ? QString() : previousUrl);
}

void SiteCommands::saveOptions(const QString &Url, const SiteOptions &Options, const QString &Previous) {
    try {
        StoreSiteOptions(Url, Options, Previous);
    } catch (const std::exception &e) {
        Prompts::standardError(&m_window, QString::fromUtf8(e.what()));
    }
}

void SiteCommands::saveSites() {
    try {
        SaveSites(m_window.sitesFilePath(), m_window.sitesRows());
    } catch (const std::exception &e) {
        Prompts::standardError(&m_window, QString::fromUtf8(e.what()));
    }
}
