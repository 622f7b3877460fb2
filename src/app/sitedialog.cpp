/*
 * Builds and runs the site editor, a fixed-size modal dialog made once and reused for adding and
 * for editing. FormActivate fills the widgets, either with new-site defaults or from a stored
 * row's settings text and its separate SiteOptions. cmdOKClick checks the URL and the output
 * folder, packs the widgets back into the public SiteSettings text (through BuildSettingsText) and
 * Options, and accepts; the caller reads those fields after exec(). The file-type check boxes come
 * from the typeBoxes() table, and m_typeBoxes keeps the same order, so index i means the same type
 * in both.
 */
#include "app/sitedialog.h"

#include "app/outputfolder.h"
#include "app/prompts.h"
#include "engine/analysis/filetypes.h"
#include "net/cookiejar.h"
#include "render/renderrequest.h"
#include "sites/scanconfig.h"
#include "sites/siterecord.h"
#include "url/urlsplit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Check boxes per row inside each type sub-group. A group's fifth box (index 4) starts row 1 at
// column 0.
constexpr int TypeColumns = 4;

// The label's mnemonic moves focus to buddy.
QLabel *label(const QString &text, QWidget *buddy, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// A radio group: a box holding the items, with a button group giving their indexes.
QButtonGroup *radioGroup(QGroupBox *box, const char *name, const QStringList &items) {
    box->setObjectName(QString::fromLatin1(name));
    auto *group = new QButtonGroup(box);
    group->setObjectName(QString::fromLatin1(name) + QStringLiteral("Buttons"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    // Button ids are 0, 1, ... in the order of items. checkedId() returns these ids, and the
    // stored settings numbers use the same values.
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        // Object names such as grpInclude0 and grpInclude1 follow the item index.
        button->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(name)).arg(i));
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // The first item starts checked, so a fresh group always has a choice.
    group->button(0)->setChecked(true);
    return group;
}

// No wrapping keeps each keyword on one visible line. Tab moves focus instead of typing a tab, so
// the dialog can still be walked with the keyboard. The box has a fixed height of 48 pixels.
QPlainTextEdit *keywordBox(const char *name, QWidget *parent) {
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setTabChangesFocus(true);
    memo->setFixedHeight(48);
    return memo;
}

} // namespace

const std::vector<TfrmSite::TypeBox> &TfrmSite::typeBoxes() {
    // A function-local static, built once on first use and shared by every dialog. Its order is
    // the order of m_typeBoxes and of the extension lists written into the settings text. Entries
    // with the same group title share one sub-group; titles are compared exactly, spaces included.
    // The last entry also gives the flag that FormActivate reads as OnForNewSite.
    static const std::vector<TypeBox> boxes = {
        {"chkJPG", "JPG/JPEG", " Images ", "jpg"},
        {"chkGIF", "GIF", " Images ", "gif"},
        {"chkPNG", "PNG", " Images ", "png"},
        {"chkMPG", "MPG/MPEG", " Audio/Video ", "mpg"},
        {"chkAVI", "AVI", " Audio/Video ", "avi"},
        {"chkWMV", "WMV", " Audio/Video ", "wmv"},
        {"chkMOV", "MOV", " Audio/Video ", "mov"},
        {"chkASF", "ASF", " Audio/Video ", "asf"},
        {"chkMP3", "MP3", " Audio/Video ", "mp3"},
        {"chkWAV", "WAV", " Audio/Video ", "wav"},
        {"chkWMA", "WMA", " Audio/Video ", "wma"},
        {"chkRAM", "RAM/RM/RA", " Audio/Video ", "ram,rm,ra"},
        {"chkMIDI", "MIDI", " Audio/Video ", "mid,midi"},
        {"chkTXT", "TXT", " Documents ", "txt"},
        {"chkDOC", "DOC", " Documents ", "doc"},
        {"chkPDF", "PDF", " Documents ", "pdf"},
        {"chkCHM", "CHM", " Documents ", "chm"},
        {"chkZIP", "ZIP", " Archives  ", "zip"},
        {"chkRAR", "RAR", " Archives  ", "rar"},
        {"chkGZ", "GZ", " Archives  ", "gz"},
        {"chkARJ", "ARJ", " Archives  ", "arj"},
        {"chkEXE", "EXE", " Archives  ", "exe"},
        {"chkSWF", "SWF", " Flash ", "swf"},
        {"chkFLA", "FLA", " Flash ", "fla"},
        // Types of today. They enter the type list after the boxes above, so that the
        // settings of a site keep the order they always had; each is shown in its group.
        {"chkWEBP", "WEBP", " Images ", "webp"},
        {"chkAVIF", "AVIF", " Images ", "avif"},
        {"chkHEIC", "HEIC/HEIF", " Images ", "heic,heif"},
        {"chkSVG", "SVG", " Images ", "svg,svgz"},
        {"chkMP4", "MP4/M4V", " Audio/Video ", "mp4,m4v"},
        {"chkWEBM", "WEBM", " Audio/Video ", "webm"},
        {"chkMKV", "MKV", " Audio/Video ", "mkv"},
        {"chkOGG", "OGG/OGV", " Audio/Video ", "ogg,oga,ogv"},
        {"chkOPUS", "OPUS", " Audio/Video ", "opus"},
        {"chkFLAC", "FLAC", " Audio/Video ", "flac"},
        {"chkM4A", "M4A/AAC", " Audio/Video ", "m4a,aac"},
        {"chkEPUB", "EPUB", " Documents ", "epub"},
        {"chkDOCX", "DOCX", " Documents ", "docx"},
        {"chkXLSX", "XLSX", " Documents ", "xlsx"},
        {"chkPPTX", "PPTX", " Documents ", "pptx"},
        {"chkODF", "ODT/ODS/ODP", " Documents ", "odt,ods,odp"},
        {"chk7Z", "7Z", " Archives  ", "7z"},
        {"chkXZ", "XZ", " Archives  ", "xz,txz"},
        {"chkZST", "ZST", " Archives  ", "zst"},
        {"chkBZ2", "BZ2", " Archives  ", "bz2,tbz2"},
        {"chkISO", "ISO", " Archives  ", "iso"},
        {"chkAPK", "APK", " Archives  ", "apk"},
        // Scripts, style sheets, fonts and icons: most pages link many of them, and few
        // people want them listed, so a new site starts without them.
        {"chkWEBPARTS", "Scripts, styles, fonts, icons", " Web page parts ", WebPagePartTypes, false},
    };
    return boxes;
}

// Builds every widget once. FormActivate refills them on each use, so nothing built here depends
// on a particular site.
TfrmSite::TfrmSite(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSite"));
    setWindowTitle(tr("Site"));
    // A fixed-size dialog hint with no maximise button. The size itself is fixed at the end of the
    // constructor.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *top = new QGridLayout;
    m_txtURL = new QLineEdit(this);
    m_txtURL->setObjectName(QStringLiteral("txtURL"));
    m_txtOutputFolder = new QLineEdit(this);
    m_txtOutputFolder->setObjectName(QStringLiteral("txtOutputFolder"));
    auto *browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("cmdBrowseOutputFolder"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(tr("Choose the output folder"));
    connect(browse, &QToolButton::clicked, this, &TfrmSite::browseOutputFolder);
    top->addWidget(label(tr("Starting URL"), m_txtURL, this), 0, 0);
    top->addWidget(m_txtURL, 0, 1, 1, 2);
    top->addWidget(label(tr("Output folder"), m_txtOutputFolder, this), 1, 0);
    top->addWidget(m_txtOutputFolder, 1, 1);
    top->addWidget(browse, 1, 2);

    // Left: the file types.
    auto *types = new QGroupBox(tr(" File types to include "), this);
    types->setObjectName(QStringLiteral("grpFileTypes"));
    auto *typesLayout = new QVBoxLayout(types);
    typesLayout->setSpacing(2);
    auto *include = new QGroupBox(types);
    // Index 0 is All files and index 1 is Only selected types. cmdOKClick turns index 1 into
    // OnlySelectedTypes.
    m_grpInclude = radioGroup(include, "grpInclude", {tr("All files"), tr("Only selected types")});
    typesLayout->addWidget(include);
    // One sub-group per group name, in the order the names first appear.
    std::vector<QGroupBox *> subGroups;
    // Sub-groups are made the first time their title appears, so the group order follows the
    // table. A type added later to an existing group joins that group's grid rather than opening a
    // new box.
    for (const TypeBox &box : typeBoxes()) {
        const QString title = QString::fromLatin1(box.Group);
        auto found = std::find_if(subGroups.begin(), subGroups.end(),
                                  [&title](const QGroupBox *g) { return g->title() == title; });
        QGroupBox *subGroup = found != subGroups.end() ? *found : nullptr;
        if (!subGroup) {
            subGroup = new QGroupBox(title, types);
            auto *subLayout = new QGridLayout(subGroup);
            subLayout->setContentsMargins(6, 2, 6, 2);
            subLayout->setVerticalSpacing(0);
            typesLayout->addWidget(subGroup);
            subGroups.push_back(subGroup);
        }
        auto *subLayout = static_cast<QGridLayout *>(subGroup->layout());
        // Counted before the new box is created, so a group's first box gets 0. The sixth box
        // (inGroup 5) lands at row 1, column 1.
        const int inGroup = static_cast<int>(subGroup->findChildren<QCheckBox *>().size());
        auto *check = new QCheckBox(QString::fromLatin1(box.Caption), subGroup);
        check->setObjectName(QString::fromLatin1(box.Name));
        // The tooltip lists the extensions with spaces after the commas: "ram,rm,ra" becomes "ram,
        // rm, ra".
        check->setToolTip(
            QString::fromLatin1(box.Extensions).replace(QLatin1Char(','), QStringLiteral(", ")));
        subLayout->addWidget(check, inGroup / TypeColumns, inGroup % TypeColumns);
        // Appended in table order, which keeps m_typeBoxes[i] paired with typeBoxes()[i].
        m_typeBoxes.push_back(check);
    }
    auto *selectButtons = new QHBoxLayout;
    auto *selectAll = new QPushButton(tr("Select All"), types);
    selectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    auto *deselectAll = new QPushButton(tr("Deselect All"), types);
    deselectAll->setObjectName(QStringLiteral("cmdDeselectAll"));
    // Neither button becomes the default when focused, so Enter still reaches OK.
    selectAll->setAutoDefault(false);
    deselectAll->setAutoDefault(false);
    connect(selectAll, &QPushButton::clicked, this, &TfrmSite::cmdSelectAllClick);
    connect(deselectAll, &QPushButton::clicked, this, &TfrmSite::cmdDeselectAllClick);
    selectButtons->addWidget(selectAll);
    selectButtons->addWidget(deselectAll);
    typesLayout->addLayout(selectButtons);
    typesLayout->addStretch(1);

    // Right: login, keywords, links to retrieve, depth.
    auto *login = new QGroupBox(tr(" Login information (if site is restricted) "), this);
    login->setObjectName(QStringLiteral("grpLogin"));
    auto *loginLayout = new QGridLayout(login);
    m_txtUserName = new QLineEdit(login);
    m_txtUserName->setObjectName(QStringLiteral("txtUserName"));
    m_txtPassword = new QLineEdit(login);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    m_txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    loginLayout->addWidget(label(tr("User name"), m_txtUserName, login), 0, 0);
    loginLayout->addWidget(m_txtUserName, 0, 1);
    loginLayout->addWidget(label(tr("Password"), m_txtPassword, login), 1, 0);
    loginLayout->addWidget(m_txtPassword, 1, 1);

    auto *keywords = new QGroupBox(tr(" Keywords "), this);
    keywords->setObjectName(QStringLiteral("grpKeywords"));
    auto *keywordsLayout = new QVBoxLayout(keywords);
    keywordsLayout->setSpacing(2);
    m_chkKeywordsInclude = new QCheckBox(tr(" Include only URLs"), keywords);
    m_chkKeywordsInclude->setObjectName(QStringLiteral("chkKeywordsInclude"));
    m_memoKeywordsInclude = keywordBox("memoKeywordsInclude", keywords);
    m_chkKeywordsExclude = new QCheckBox(tr(" Exclude all URLs"), keywords);
    m_chkKeywordsExclude->setObjectName(QStringLiteral("chkKeywordsExclude"));
    m_memoKeywordsExclude = keywordBox("memoKeywordsExclude", keywords);
    keywordsLayout->addWidget(m_chkKeywordsInclude);
    keywordsLayout->addWidget(new QLabel(tr("containing these words"), keywords));
    keywordsLayout->addWidget(m_memoKeywordsInclude);
    keywordsLayout->addWidget(m_chkKeywordsExclude);
    keywordsLayout->addWidget(new QLabel(tr("containing these words"), keywords));
    keywordsLayout->addWidget(m_memoKeywordsExclude);
    keywordsLayout->addWidget(new QLabel(tr("Enter one keyword per line."), keywords));

    auto *retrieve = new QGroupBox(tr(" Links to retrieve "), this);
    // Index 0 is All links and index 1 is Initial site only. cmdOKClick turns index 1 into
    // InitialSiteOnly.
    m_grpRetrieve = radioGroup(retrieve, "grpRetrieve", {tr("All links"), tr("Initial site only")});
    // A new site stays on its own host unless the user widens it: following every link
    // off-site by default sends a first scan across the web.
    m_grpRetrieve->button(1)->setChecked(true);

    m_spinDepth = new QSpinBox(this);
    m_spinDepth->setObjectName(QStringLiteral("spinDepth"));
    // Depth runs from 1 to 50 and starts at 3. An added site keeps whatever the previous use left
    // here.
    m_spinDepth->setRange(1, 50);
    m_spinDepth->setValue(3);
    auto *depth = new QHBoxLayout;
    depth->addWidget(label(tr("Search depth"), m_spinDepth, this));
    depth->addWidget(m_spinDepth);
    depth->addStretch(1);

    auto *right = new QVBoxLayout;
    right->addWidget(login);
    right->addWidget(keywords);
    right->addWidget(retrieve);
    right->addLayout(depth);
    right->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(types, 1);
    middle->addLayout(right, 1);
    // Three columns with equal stretch: types, the login and keyword column, and the options
    // column.
    middle->addWidget(buildOptionsColumn(), 1);

    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TfrmSite::cmdOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(middle, 1);
    main->addLayout(buttons);

    // The designed client area, grown only where the platform's fonts need more room.
    const QSize hint = sizeHint();
    // Neither side of the dialog goes below 464 by 501, but a larger size hint wins: a hint of 520
    // by 480 gives 520 by 501.
    setFixedSize(std::max(hint.width(), 464), std::max(hint.height(), 501));
}

// Right column: cookies for signing in, and how the crawl goes.
QWidget *TfrmSite::buildOptionsColumn() {
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *cookies = new QGroupBox(tr(" Cookies (signing in) "), column);
    cookies->setObjectName(QStringLiteral("grpCookies"));
    cookies->setProperty("helpPage", QStringLiteral("signing-in.html"));
    auto *cookiesLayout = new QVBoxLayout(cookies);
    cookiesLayout->setSpacing(2);
    m_lblCookies = new QLabel(cookies);
    m_lblCookies->setObjectName(QStringLiteral("lblCookies"));
    m_lblCookies->setWordWrap(true);
    auto *import = new QPushButton(tr("Import cookies.txt..."), cookies);
    import->setObjectName(QStringLiteral("cmdImportCookies"));
    import->setAutoDefault(false);
    import->setToolTip(tr("A cookies.txt file in the Netscape format, as browser extensions export it"));
    connect(import, &QPushButton::clicked, this, &TfrmSite::cmdImportCookiesClick);
    m_txtCookieHeader = new QLineEdit(cookies);
    m_txtCookieHeader->setObjectName(QStringLiteral("txtCookieHeader"));
    // Shown as typed, so that the user can check what was pasted (a value cut short or
    // copied from the wrong request does not sign in); it is stored sealed all the same.
    m_txtCookieHeader->setPlaceholderText(tr("name=value; name2=value2"));
    connect(m_txtCookieHeader, &QLineEdit::textChanged, this, &TfrmSite::showCookieState);
    auto *clear = new QPushButton(tr("Clear cookies"), cookies);
    clear->setObjectName(QStringLiteral("cmdClearCookies"));
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &TfrmSite::cmdClearCookiesClick);
    cookiesLayout->addWidget(m_lblCookies);
    cookiesLayout->addWidget(import);
    cookiesLayout->addWidget(label(tr("or paste the value of a Cookie header:"), m_txtCookieHeader, cookies));
    cookiesLayout->addWidget(m_txtCookieHeader);
    cookiesLayout->addWidget(clear);

    auto *crawl = new QGroupBox(tr(" Crawling "), column);
    crawl->setObjectName(QStringLiteral("grpCrawling"));
    crawl->setProperty("helpPage", QStringLiteral("sites.html#crawling"));
    auto *crawlLayout = new QGridLayout(crawl);
    crawlLayout->setVerticalSpacing(2);
    m_chkModernMarkup = new QCheckBox(tr("Find links in modern markup"), crawl);
    m_chkModernMarkup->setObjectName(QStringLiteral("chkModernMarkup"));
    m_chkModernMarkup->setToolTip(tr("srcset, data-src, <source>, poster, CSS url(...) and og:image"));
    // Every crawl figure runs from 0, and 0 is shown as "none" through the special value text
    // instead of as a number with its suffix.
    auto spin = [crawl](const char *name, int max, const QString &suffix) {
        auto *box = new QSpinBox(crawl);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, max);
        box->setSuffix(suffix);
        box->setSpecialValueText(tr("none"));
        return box;
    };
    // The delay goes up to 600000 ms, which is ten minutes.
    m_spinDelay = spin("spinDelay", 600000, tr(" ms"));
    m_spinMaxPages = spin("spinMaxPages", 100000000, tr(" pages"));
    m_spinMaxMinutes = spin("spinMaxMinutes", 100000, tr(" min"));
    m_chkSitemaps = new QCheckBox(tr("Read the site's sitemaps"), crawl);
    m_chkSitemaps->setObjectName(QStringLiteral("chkSitemaps"));
    crawlLayout->addWidget(m_chkModernMarkup, 0, 0, 1, 2);
    crawlLayout->addWidget(label(tr("Delay per host"), m_spinDelay, crawl), 1, 0);
    crawlLayout->addWidget(m_spinDelay, 1, 1);
    crawlLayout->addWidget(label(tr("Page limit"), m_spinMaxPages, crawl), 2, 0);
    crawlLayout->addWidget(m_spinMaxPages, 2, 1);
    crawlLayout->addWidget(label(tr("Time limit"), m_spinMaxMinutes, crawl), 3, 0);
    crawlLayout->addWidget(m_spinMaxMinutes, 3, 1);
    crawlLayout->addWidget(m_chkSitemaps, 4, 0, 1, 2);
    m_chkRenderPages =
        new QCheckBox(tr("Run page scripts (for sites that build their links with JavaScript)"), crawl);
    m_chkRenderPages->setObjectName(QStringLiteral("chkRenderPages"));
    m_chkRenderPages->setToolTip(tr("Each page opens in a headless browser: slower, and more memory"));
    m_spinRenderTabs = new QSpinBox(crawl);
    m_spinRenderTabs->setObjectName(QStringLiteral("spinRenderTabs"));
    // Scripts run on between 1 and 6 pages at once.
    m_spinRenderTabs->setRange(1, 6);
    m_spinRenderTabs->setSuffix(tr(" pages"));
    crawlLayout->addWidget(m_chkRenderPages, 5, 0, 1, 2);
    crawlLayout->addWidget(label(tr("Scripts run on"), m_spinRenderTabs, crawl), 6, 0);
    crawlLayout->addWidget(m_spinRenderTabs, 6, 1);
    m_lblRenderer = new QLabel(tr("To run page scripts, install the headless browser: "
                                  "apt install chromium-headless-shell"),
                               crawl);
    m_lblRenderer->setObjectName(QStringLiteral("lblRenderer"));
    m_lblRenderer->setWordWrap(true);
    m_lblRenderer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    crawlLayout->addWidget(m_lblRenderer, 7, 0, 1, 2);
    // The page count is enabled only while the box is checked and the box itself is enabled, which
    // showOptions allows only when the headless browser is found.
    connect(m_chkRenderPages, &QCheckBox::toggled, this,
            [this](bool On) { m_spinRenderTabs->setEnabled(On && m_chkRenderPages->isEnabled()); });

    layout->addWidget(cookies);
    layout->addWidget(crawl);
    layout->addStretch(1);
    return column;
}

// Fills the options column from Shown. Cookies imported from a file are kept in members, because
// no widget holds them; the pasted header goes into its field.
void TfrmSite::showOptions(const SiteOptions &Shown) {
    m_cookieLines = Shown.CookieLines;
    m_cookieFileName = Shown.CookieFileName;
    m_txtCookieHeader->setText(Shown.CookieHeader);
    m_chkModernMarkup->setChecked(Shown.ModernMarkup);
    m_spinDelay->setValue(Shown.DelayMs);
    m_spinMaxPages->setValue(Shown.MaxPages);
    m_spinMaxMinutes->setValue(Shown.MaxMinutes);
    m_chkSitemaps->setChecked(Shown.Sitemaps);
    // Without the browser the option cannot work: it is shown as stored, but cannot be
    // changed, and a line says what to install. Looked for each time, as it may have been
    // installed meanwhile.
    const bool haveRenderer = !FindRenderer().empty();
    m_chkRenderPages->setEnabled(haveRenderer);
    m_lblRenderer->setVisible(!haveRenderer);
    // Toggled fires only when the state changes. When the stored value equals the current one, the
    // handler would not run, so the page count's enabled state is set explicitly on the next
    // lines.
    m_chkRenderPages->setChecked(Shown.RenderPages);
    m_spinRenderTabs->setValue(Shown.RenderTabs);
    m_spinRenderTabs->setEnabled(Shown.RenderPages && m_chkRenderPages->isEnabled());
    // Called last, so the label covers both the imported lines and the header. Setting the header
    // text only triggers the label update when the text differs.
    showCookieState();
}

// What the site has, never the cookies themselves.
void TfrmSite::showCookieState() {
    // Three lines from "cookies.txt" plus a header give "3 cookies from cookies.txt and a pasted
    // Cookie header". With no file name recorded, "a cookies.txt file" is named instead.
    QStringList parts;
    if (!m_cookieLines.isEmpty()) {
        const QString from = m_cookieFileName.isEmpty() ? tr("a cookies.txt file") : m_cookieFileName;
        parts << (m_cookieLines.size() == 1 ? tr("1 cookie from %1").arg(from)
                                            : tr("%1 cookies from %2").arg(m_cookieLines.size()).arg(from));
    }
    // A header of spaces only counts as none, matching cmdOKClick, which stores the header
    // trimmed.
    if (!m_txtCookieHeader->text().trimmed().isEmpty())
        parts << tr("a pasted Cookie header");
    m_lblCookies->setText(parts.isEmpty() ? tr("No cookies") : parts.join(tr(" and ")));
}

void TfrmSite::cmdImportCookiesClick() {
    const QString path = Prompts::openFileName(this, tr("Import cookies.txt"), QDir::homePath(),
                                               tr("Cookie files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Prompts::error(this, tr("Cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    // Reads at most MaxCookieFileSize + 1 bytes. That is enough for the reader to see that a file
    // goes past the limit, without loading all of a large file.
    const QByteArray text = file.read(static_cast<qint64>(MaxCookieFileSize) + 1);
    const CookieRead read =
        ReadCookiesTxt(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!read.ok()) {
        // The cookies the site had stay as they were.
        Prompts::error(this, tr("%1 was not imported: %2").arg(path, QString::fromStdString(read.Error)));
        return;
    }
    // An import replaces the earlier lines rather than adding to them. Only the file's name is
    // kept, without its folder.
    m_cookieLines.clear();
    for (const std::string &line : read.Jar.Lines)
        m_cookieLines << QString::fromStdString(line);
    m_cookieFileName = QFileInfo(path).fileName();
    showCookieState();
    // The import itself succeeded. Skipped lines are reported as information, not as an error.
    if (!read.Problems.empty()) {
        QStringList problems;
        for (const std::string &problem : read.Problems)
            problems << QString::fromStdString(problem);
        // At most 10 problems are listed: with 14, ten lines are shown, followed by "... and 4
        // more".
        const int shown = 10;
        QString text = (m_cookieLines.size() == 1
                            ? tr("1 cookie imported from %1").arg(path)
                            : tr("%1 cookies imported from %2").arg(m_cookieLines.size()).arg(path)) +
                       tr("; some lines were skipped:\n") + problems.mid(0, shown).join(QLatin1Char('\n'));
        if (problems.size() > shown)
            text += tr("\n... and %1 more").arg(problems.size() - shown);
        Prompts::information(this, text);
    }
}

// Clears the imported lines, their file name and the pasted header. This reaches the site only
// through cmdOKClick; Cancel keeps the stored cookies.
void TfrmSite::cmdClearCookiesClick() {
    m_cookieLines.clear();
    m_cookieFileName.clear();
    m_txtCookieHeader->clear();
    showCookieState();
}

void TfrmSite::FormActivate(const SiteRow &Site, const SiteOptions &Stored) {
    // When adding, the caller sets the output folder before this call, so it is left as given.
    // SiteSettings is not reset here; cmdOKClick replaces it.
    if (EditMode == Mode::Adding) {
        setWindowTitle(tr("New Site"));
        showOptions(NewSiteOptions());
        m_txtURL->clear();
        setIncludeIndex(0);
        m_chkKeywordsInclude->setChecked(false);
        m_chkKeywordsExclude->setChecked(false);
        m_memoKeywordsInclude->clear();
        m_memoKeywordsExclude->clear();
        // Every type is turned on, then the ones whose OnForNewSite is false are turned off again.
        // m_typeBoxes[i] matches typeBoxes()[i].
        cmdSelectAllClick();
        for (size_t i = 0; i < typeBoxes().size(); ++i)
            if (!typeBoxes()[i].OnForNewSite)
                m_typeBoxes[i]->setChecked(false);
        // Links to retrieve and depth keep the values of the previous use. A login never
        // does: the new site's server would be sent another site's password.
        m_txtUserName->clear();
        m_txtPassword->clear();
        m_txtURL->setFocus();
        return;
    }

    // A damaged number refuses the edit before anything is shown, so the user cannot save
    // a half-loaded site over the stored one.
    const int include = SiteNumberField(Site.Settings, 1, Site.Url);
    const int retrieve = SiteNumberField(Site.Settings, 7, Site.Url);
    const int depth = SiteNumberField(Site.Settings, 8, Site.Url);

    setWindowTitle(tr("Edit Site"));
    m_txtURL->setText(Site.Url);
    m_txtOutputFolder->setText(Site.OutputFolder);
    SiteSettings = Site.Settings;
    setIncludeIndex(include);
    for (size_t i = 0; i < typeBoxes().size(); ++i) {
        // A type counts as on when its first extension followed by a comma appears anywhere in the
        // settings text. For "ram,rm,ra" the test is "ram,".
        const QString first = QString::fromLatin1(typeBoxes()[i].Extensions).section(QLatin1Char(','), 0, 0);
        m_typeBoxes[i]->setChecked(SiteSettings.contains(first + QLatin1Char(',')));
    }
    // Fields 2 and 3 hold "Y" when the include and exclude keyword lists are in use. Fields 5 and
    // 6 hold the lists, 9 the user name and 10 the stored password, read back through
    // ReadPassword.
    m_chkKeywordsInclude->setChecked(SiteField(SiteSettings, 2) == QLatin1String("Y"));
    m_chkKeywordsExclude->setChecked(SiteField(SiteSettings, 3) == QLatin1String("Y"));
    m_memoKeywordsInclude->setPlainText(SiteField(SiteSettings, 5));
    m_memoKeywordsExclude->setPlainText(SiteField(SiteSettings, 6));
    setRetrieveIndex(retrieve);
    m_spinDepth->setValue(depth);
    m_txtUserName->setText(SiteField(SiteSettings, 9));
    m_txtPassword->setText(ReadPassword(SiteField(SiteSettings, 10)));
    // Options are shown last, after every settings field has been read without a throw.
    showOptions(Stored);
}

int TfrmSite::includeIndex() const {
    // Returns -1 when no button is checked. The index then equals neither 1 nor 0, and cmdOKClick
    // treats it like index 0.
    return m_grpInclude->checkedId();
}

// An index outside the two items leaves the group without a choice, as the stored
// number asked for neither item.
void TfrmSite::setIncludeIndex(int index) {
    if (QAbstractButton *b = m_grpInclude->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group will not uncheck its checked button, so exclusivity is turned off while
    // every button is cleared and turned back on afterwards.
    m_grpInclude->setExclusive(false);
    for (QAbstractButton *b : m_grpInclude->buttons())
        b->setChecked(false);
    m_grpInclude->setExclusive(true);
}

int TfrmSite::retrieveIndex() const {
    return m_grpRetrieve->checkedId();
}

// Works like setIncludeIndex: an index other than 0 or 1 leaves both links-to-retrieve buttons
// unchecked.
void TfrmSite::setRetrieveIndex(int index) {
    if (QAbstractButton *b = m_grpRetrieve->button(index)) {
        b->setChecked(true);
        return;
    }
    // Same reason as in setIncludeIndex: exclusivity has to be off before the checked button can
    // be cleared.
    m_grpRetrieve->setExclusive(false);
    for (QAbstractButton *b : m_grpRetrieve->buttons())
        b->setChecked(false);
    m_grpRetrieve->setExclusive(true);
}

QString TfrmSite::url() const {
    return m_txtURL->text();
}

QString TfrmSite::outputFolder() const {
    return m_txtOutputFolder->text();
}

void TfrmSite::setOutputFolder(const QString &folder) {
    m_txtOutputFolder->setText(folder);
}

void TfrmSite::cmdSelectAllClick() {
    for (QCheckBox *box : m_typeBoxes)
        box->setChecked(true);
}

void TfrmSite::cmdDeselectAllClick() {
    for (QCheckBox *box : m_typeBoxes)
        box->setChecked(false);
}

void TfrmSite::browseOutputFolder() {
    const QString folder = Prompts::chooseFolder(this, tr("Output folder"), m_txtOutputFolder->text());
    // An empty answer leaves the field as it was. A chosen folder is shown with the platform's
    // separators.
    if (!folder.isEmpty())
        m_txtOutputFolder->setText(QDir::toNativeSeparators(folder));
}

void TfrmSite::cmdOKClick() {
    // A user name and password typed into the address are taken out of it: kept there
    // they would be shown in the sites list and stored in the clear. They fill the
    // login fields when those are empty.
    std::string address = m_txtURL->text().toStdString();
    std::string user, password;
    if (TakeUserInfo(address, &user, &password)) {
        m_txtURL->setText(QString::fromStdString(address));
        // Login fields are filled only when the user name field is empty and the address held a
        // user. With "bob" already typed, both fields keep their values, and the address loses its
        // user info all the same.
        if (m_txtUserName->text().isEmpty() && !user.empty()) {
            m_txtUserName->setText(QUrl::fromPercentEncoding(QByteArray::fromStdString(user)));
            m_txtPassword->setText(QUrl::fromPercentEncoding(QByteArray::fromStdString(password)));
        }
    }
    const QString urlText = m_txtURL->text();
    // Only a minimal check: at least two non-space characters and a dot. "a.b" passes and
    // "localhost" does not.
    if (urlText.trimmed().size() < 2 || !urlText.contains(QLatin1Char('.'))) {
        Prompts::error(this, tr("You must enter a valid starting URL"));
        return;
    }
    const QString folder = m_txtOutputFolder->text();
    if (folder.trimmed().size() < 2) {
        Prompts::error(this, tr("You must enter an output folder"));
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        // A folder that is not there yet may be made now (the program's own default
        // folder without a question); a file of that name cannot.
        if (QFileInfo::exists(folder)) {
            Prompts::error(this, tr("Output folder does not exist"));
            return;
        }
        // Any result other than NotThere continues. Created also tells listeners, through
        // outputFolderCreated, which folder was just made.
        const FolderReady ready = ensureOutputFolder(this, folder, m_programFolder);
        if (ready == FolderReady::NotThere)
            return;
        if (ready == FolderReady::Created)
            emit outputFolderCreated(folder);
    }

    ::SiteSettings settings;
    settings.OnlySelectedTypes = includeIndex() == 1;
    settings.UseIncludeKeywords = m_chkKeywordsInclude->isChecked();
    settings.UseExcludeKeywords = m_chkKeywordsExclude->isChecked();
    for (size_t i = 0; i < typeBoxes().size(); ++i)
        if (m_typeBoxes[i]->isChecked())
            settings.Types << QString::fromLatin1(typeBoxes()[i].Extensions);
    settings.IncludeKeywords = m_memoKeywordsInclude->toPlainText();
    settings.ExcludeKeywords = m_memoKeywordsExclude->toPlainText();
    settings.InitialSiteOnly = retrieveIndex() == 1;
    settings.Depth = m_spinDepth->value();
    settings.UserName = m_txtUserName->text();
    settings.Password = m_txtPassword->text();
    // SiteSettings is replaced only here, on OK. After Cancel the caller still sees the text
    // loaded by FormActivate.
    SiteSettings = BuildSettingsText(settings);
    // Options is reset to its defaults first, so no value from an earlier use of the dialog
    // carries over.
    Options = ::SiteOptions();
    Options.CookieLines = m_cookieLines;
    // The file name is dropped when there are no imported lines, so it never outlives its cookies.
    Options.CookieFileName = m_cookieLines.isEmpty() ? QString() : m_cookieFileName;
    Options.CookieHeader = m_txtCookieHeader->text().trimmed();
    Options.ModernMarkup = m_chkModernMarkup->isChecked();
    Options.DelayMs = m_spinDelay->value();
    Options.MaxPages = m_spinMaxPages->value();
    Options.MaxMinutes = m_spinMaxMinutes->value();
    Options.Sitemaps = m_chkSitemaps->isChecked();
    Options.RenderPages = m_chkRenderPages->isChecked();
    Options.RenderTabs = m_spinRenderTabs->value();
    // Reached only after every check has passed. Each early return above leaves the dialog open
    // with the user's input kept.
    accept();
}
