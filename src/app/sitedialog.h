#pragma once

#include "sites/siteoptions.h"
#include "sites/sitestore.h"

#include <QDialog>
#include <QString>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The site editor: starting URL, output folder, login, file types, keywords, links to
// retrieve and search depth of one site. Created once and reused; its controls keep
// their values between uses except where the opening steps set them.
class TfrmSite : public QDialog {
    Q_OBJECT
public:
    // One of the type boxes: object name, caption, sub-group and the extensions it
    // adds to the type list (its first extension also decides its state when editing),
    // and whether New Site checks it.
    struct TypeBox {
        const char *Name;
        const char *Caption;
        const char *Group;
        const char *Extensions;
        bool OnForNewSite = true;
    };
    static const std::vector<TypeBox> &typeBoxes();

    explicit TfrmSite(QWidget *parent = nullptr);

    enum class Mode { Adding, Editing };
    // Set by the calling command before FormActivate.
    Mode EditMode = Mode::Adding;
    // The settings text: loaded from the site when editing, built by OK.
    QString SiteSettings;
    // The options kept beside the sites file (cookies, modern markup, politeness and
    // limits, sitemaps): loaded from the site when editing, built by OK.
    SiteOptions Options;

    // The opening steps for EditMode. When editing, the fields come from Site; when field
    // 1, 7 or 8 of its settings is not a whole number, SiteSettingsError is thrown before
    // any control is changed.
    // A new site starts with NewSiteOptions(); an edited one shows Stored.
    void FormActivate(const SiteRow &Site = SiteRow(), const SiteOptions &Stored = {});

    // Index of the chosen item of the two radio groups.
    int includeIndex() const;
    void setIncludeIndex(int index);
    int retrieveIndex() const;
    void setRetrieveIndex(int index);

    QString url() const;
    QString outputFolder() const;
    void setOutputFolder(const QString &folder);
    // The program's own default folder: OK makes it without asking when it is missing.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

signals:
    // OK made the output folder.
    void outputFolderCreated(const QString &folder);

public slots:
    // Checks the URL and the folder, builds SiteSettings and closes with OK; a failed
    // check shows its message and keeps the dialog open.
    void cmdOKClick();
    void cmdSelectAllClick();
    void cmdDeselectAllClick();
    // Cookies: import a cookies.txt file (asks for it), or forget every cookie.
    void cmdImportCookiesClick();
    void cmdClearCookiesClick();

private:
    void browseOutputFolder();
    QWidget *buildOptionsColumn();
    void showOptions(const SiteOptions &Shown);
    void showCookieState();

    QLineEdit *m_txtURL = nullptr;
    QLineEdit *m_txtOutputFolder = nullptr;
    QLineEdit *m_txtUserName = nullptr;
    QLineEdit *m_txtPassword = nullptr;
    QButtonGroup *m_grpInclude = nullptr;
    QButtonGroup *m_grpRetrieve = nullptr;
    std::vector<QCheckBox *> m_typeBoxes;
    QCheckBox *m_chkKeywordsInclude = nullptr;
    QCheckBox *m_chkKeywordsExclude = nullptr;
    QPlainTextEdit *m_memoKeywordsInclude = nullptr;
    QPlainTextEdit *m_memoKeywordsExclude = nullptr;
    QSpinBox *m_spinDepth = nullptr;
    QLabel *m_lblCookies = nullptr;
    QLineEdit *m_txtCookieHeader = nullptr;
    QCheckBox *m_chkModernMarkup = nullptr;
    QSpinBox *m_spinDelay = nullptr;
    QSpinBox *m_spinMaxPages = nullptr;
    QSpinBox *m_spinMaxMinutes = nullptr;
    QCheckBox *m_chkSitemaps = nullptr;
    QCheckBox *m_chkRenderPages = nullptr;
    QSpinBox *m_spinRenderTabs = nullptr;
    QLabel *m_lblRenderer = nullptr; // how to install the browser, when it is missing
    // The imported cookies.txt lines and file name, until OK stores them.
    QStringList m_cookieLines;
    QString m_cookieFileName;
    QString m_programFolder;
};
