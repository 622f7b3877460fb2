/*
 * Wires New Site and Edit Site to the window's site editor. Each command fills the dialog and runs
 * it modally. When the dialog is accepted, the command writes the row into the sites model, saves
 * the sites file and stores the site's options under its URL. A failure while saving is shown in a
 * message box and never undoes the change already made to the model.
 */
#include "app/sitecommands.h"

#include "app/mainform.h"
#include "app/prompts.h"
#include "app/sitedialog.h"
#include "sites/scanconfig.h"
#include "sites/siteoptions.h"
#include "sites/sitesmodel.h"

#include <QAction>
#include <QTabWidget>
#include <QTreeView>

#include <exception>

SiteCommands::SiteCommands(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("SiteCommands"));
    connect(window.actions().actNewSite, &QAction::triggered, this, &SiteCommands::actNewSiteExecute);
    connect(window.actions().actEditSite, &QAction::triggered, this, &SiteCommands::actEditSiteExecute);
}

// Uses the window's editor first, then any TfrmSite child of the window, and only then makes a new
// one. The new dialog is parented to the window, so findChild finds and reuses it on later calls.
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
    // Switches to the Sites tab first, so the new row can be shown selected at the end.
    m_window.pages()->setCurrentIndex(TfrmMain::TabSites);
    TfrmSite &dialog = editor();
    dialog.EditMode = TfrmSite::Mode::Adding;
    dialog.setOutputFolder(m_window.userOptions().DefaultFolder);
    dialog.FormActivate();
    if (dialog.exec() != QDialog::Accepted)
        return;

    // A new site starts with an empty fourth field. Edit keeps the row's existing one
    // (site.Block).
    const int row =
        m_window.sitesModel()->addSite({dialog.url(), dialog.outputFolder(), dialog.SiteSettings, {}});
    saveSites();
    // An empty Previous means there are no older options to remove for a brand-new site.
    saveOptions(dialog.url(), dialog.Options, QString());
    m_window.selectSite(row);
}

void SiteCommands::actEditSiteExecute() {
    const QModelIndex current = m_window.lstSites()->currentIndex();
    if (!current.isValid())
        return;
    // The dialog is modal: the row stays where it is until it closes.
    const int row = current.row();
    SitesModel &sites = *m_window.sitesModel();
    const SiteRow site = sites.site(row);
    TfrmSite &dialog = editor();
    dialog.EditMode = TfrmSite::Mode::Editing;
    // FormActivate throws SiteSettingsError when a stored number is damaged. The error is shown
    // and the dialog is never opened, so the stored row stays as it was.
    try {
        dialog.FormActivate(site, SiteOptionsFor(site.Url));
    } catch (const SiteSettingsError &e) {
        Prompts::standardError(&m_window, QString::fromStdString(e.what()));
        return;
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    sites.replaceSite(row, {dialog.url(), dialog.outputFolder(), dialog.SiteSettings, site.Block});
    saveSites();
    // The options of the old URL go when no other site has that URL.
    const bool stillUsed = sites.findUrl(site.Url) >= 0;
    saveOptions(dialog.url(), dialog.Options, stillUsed ? QString() : site.Url);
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
        m_window.sitesModel()->save(m_window.sitesFilePath());
    } catch (const std::exception &e) {
        Prompts::standardError(&m_window, QString::fromUtf8(e.what()));
    }
}
