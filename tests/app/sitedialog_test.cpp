#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "app/sitedialog.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"
#include "sites/sitesmodel.h"
#include "sites/sitestore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The type list of the first 24 boxes, as sites saved before the newer types have it.
const QString OldTypes =
    QStringLiteral("jpg,gif,png,mpg,avi,wmv,mov,asf,mp3,wav,wma,ram,rm,ra,mid,midi,txt,doc,pdf,"
                   "chm,zip,rar,gz,arj,exe,swf,fla,");
const QString AllTypes =
    OldTypes + QStringLiteral("webp,avif,heic,heif,svg,svgz,mp4,m4v,webm,mkv,ogg,oga,ogv,opus,"
                              "flac,m4a,aac,epub,docx,xlsx,pptx,odt,ods,odp,7z,xz,txz,zst,"
                              "bz2,tbz2,iso,apk,");
// What the "Web page parts" box adds after all the others.
const QString WebParts = QStringLiteral("js,mjs,css,json,map,woff,woff2,ttf,otf,eot,wasm,ico,");

QString Join(const QStringList &Fields) {
    return Fields.join(SiteFieldSeparator);
}

class SiteDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_sitesFile = m_dir.filePath(QStringLiteral("sites.dat"));
        Prompts::setHandler([this](const Prompts::Request &r) {
            m_prompts.append(r);
            Prompts::Answer answer;
            answer.yes = m_answerYes;
            return answer;
        });
        m_window = std::make_unique<TfrmMain>(nullptr, m_sitesFile);
        AttachScanFeatures(*m_window);
    }
    void TearDown() override {
        m_window.reset();
        Prompts::setHandler({});
    }

    SitesModel &sites() { return *m_window->sitesModel(); }
    int currentSite() const { return m_window->lstSites()->currentIndex().row(); }
    // The sites list holds Site alone, current and selected, as after a click on it.
    void showOnly(const SiteRow &Site) {
        m_window->setSitesRows({Site});
        m_window->selectSite(0);
    }
    TfrmSite &dialog() {
        if (TfrmSite *d = m_window->siteEditor())
            return *d;
        return *m_window->findChild<TfrmSite *>();
    }
    template <class T> T *control(const char *name) {
        return dialog().findChild<T *>(QString::fromLatin1(name));
    }
    QStringList checkedTypeBoxes() {
        QStringList names;
        for (const TfrmSite::TypeBox &box : TfrmSite::typeBoxes())
            if (control<QCheckBox>(box.Name)->isChecked())
                names << QString::fromLatin1(box.Name);
        return names;
    }

    // Runs an action whose modal dialog is handled by fill once it is open.
    void run(const char *action, std::function<void(TfrmSite &)> fill) {
        QTimer opened;
        opened.setSingleShot(true);
        QObject::connect(&opened, &QTimer::timeout, [&] {
            fill(dialog());
            if (dialog().isVisible()) // a check refused OK: close it so the test goes on
                dialog().reject();
        });
        opened.start(0);
        m_window->findChild<QAction *>(action)->trigger();
        opened.stop(); // the command did not open the dialog
    }
    void setDefaultOutputFolder(const QString &folder) {
        m_window->findChild<QWidget *>(QStringLiteral("tabOptions"))
            ->findChild<QLineEdit *>(QStringLiteral("txtOutputFolder"))
            ->setText(folder);
    }
    void addSite(const QString &url, const std::function<void(TfrmSite &)> &more = {}) {
        run("actNewSite", [&](TfrmSite &d) {
            control<QLineEdit>("txtURL")->setText(url);
            if (more)
                more(d);
            d.cmdOKClick();
        });
    }

    QTemporaryDir m_dir;
    QString m_sitesFile;
    QList<Prompts::Request> m_prompts;
    bool m_answerYes = false; // the answer to questions
    std::unique_ptr<TfrmMain> m_window;
};

TEST_F(SiteDialogTest, NewSiteOnFirstUseStoresTheDefaults) {
    setDefaultOutputFolder(m_dir.path());
    run("actNewSite", [&](TfrmSite &d) {
        EXPECT_EQ(d.windowTitle(), "New Site");
        EXPECT_EQ(d.outputFolder(), m_dir.path());
        EXPECT_EQ(d.includeIndex(), 0);
        // Every type box but the web page parts, which most sites link by the hundred.
        QStringList allButParts;
        for (const TfrmSite::TypeBox &box : TfrmSite::typeBoxes())
            allButParts << QString::fromLatin1(box.Name);
        EXPECT_TRUE(allButParts.removeOne("chkWEBPARTS"));
        EXPECT_EQ(checkedTypeBoxes(), allButParts);
        EXPECT_FALSE(control<QCheckBox>("chkKeywordsInclude")->isChecked());
        EXPECT_TRUE(control<QPlainTextEdit>("memoKeywordsExclude")->toPlainText().isEmpty());
        EXPECT_EQ(d.retrieveIndex(), 1); // "Initial site only": a first scan stays on its host
        EXPECT_EQ(control<QSpinBox>("spinDepth")->value(), 3);
        EXPECT_EQ(control<QSpinBox>("spinDepth")->minimum(), 1);
        EXPECT_EQ(control<QSpinBox>("spinDepth")->maximum(), 50);
        EXPECT_TRUE(control<QLineEdit>("txtUserName")->text().isEmpty());
        EXPECT_EQ(control<QLineEdit>("txtPassword")->echoMode(), QLineEdit::Password);
        control<QLineEdit>("txtURL")->setText(QStringLiteral(" www.example.com "));
        d.cmdOKClick();
    });
    EXPECT_TRUE(m_prompts.isEmpty());
    ASSERT_EQ(sites().rowCount(), 1);
    const SiteRow row = sites().site(0);
    EXPECT_EQ(row.Url, " www.example.com "); // stored as typed
    EXPECT_EQ(row.OutputFolder, m_dir.path());
    EXPECT_EQ(row.Settings, Join({"0", "N", "N", AllTypes, "", "", "1", "3", "", ""}));
    EXPECT_EQ(currentSite(), 0);
    EXPECT_EQ(m_window->selectedSiteRow(), 0);

    // Saved at once, and the same row comes back.
    const SitesLoadResult loaded = LoadSites(m_sitesFile);
    ASSERT_TRUE(loaded.ok()) << loaded.Error.toStdString();
    ASSERT_EQ(loaded.Rows.size(), 1u);
    EXPECT_EQ(loaded.Rows[0].Url, row.Url);
    EXPECT_EQ(loaded.Rows[0].Settings, row.Settings);
}

// The web page parts box sits in a group of its own, off for a new site; Select All takes
// it too, and its extensions follow all the others in the type list.
TEST_F(SiteDialogTest, WebPagePartsBoxIsOffForANewSiteAndSelectAllTakesIt) {
    setDefaultOutputFolder(m_dir.path());
    addSite(QStringLiteral("example.com"), [&](TfrmSite &d) {
        QCheckBox *parts = control<QCheckBox>("chkWEBPARTS");
        ASSERT_NE(parts, nullptr);
        EXPECT_FALSE(parts->isChecked());
        auto *group = qobject_cast<QGroupBox *>(parts->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), " Web page parts ");
        d.cmdSelectAllClick();
        EXPECT_TRUE(parts->isChecked());
    });
    ASSERT_EQ(sites().rowCount(), 1);
    EXPECT_EQ(SiteField(sites().site(0).Settings, 4), AllTypes + WebParts);
}

TEST_F(SiteDialogTest, SelectedTypesKeywordsAndLogin) {
    setDefaultOutputFolder(m_dir.path());
    addSite(QStringLiteral("example.com"), [&](TfrmSite &d) {
        d.setIncludeIndex(1);
        d.cmdDeselectAllClick();
        control<QCheckBox>("chkJPG")->setChecked(true);
        control<QCheckBox>("chkRAM")->setChecked(true);
        d.setRetrieveIndex(1);
        control<QSpinBox>("spinDepth")->setValue(7);
        control<QCheckBox>("chkKeywordsExclude")->setChecked(true);
        control<QPlainTextEdit>("memoKeywordsExclude")->setPlainText(QStringLiteral("ads\nbanner"));
        control<QLineEdit>("txtUserName")->setText(QStringLiteral("me, myself"));
        control<QLineEdit>("txtPassword")->setText(QStringLiteral("s3cret,"));
    });
    ASSERT_EQ(sites().rowCount(), 1);
    const QString settings = sites().site(0).Settings;
    const QString password = SiteField(settings, 10);
    EXPECT_EQ(settings,
              Join({"1", "N", "Y", "jpg,ram,rm,ra,", "", "ads\r\nbanner", "1", "7", "me, myself", password}));
    // Protected, not in the clear, and readable back.
    EXPECT_FALSE(password.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(ReadPassword(password), "s3cret,");

    // The example site: only JPG/JPEG and RAM/RM/RA, no keywords, all links, depth 3.
    addSite(QStringLiteral("example.org"), [&](TfrmSite &d) {
        d.setIncludeIndex(1);
        d.cmdDeselectAllClick();
        control<QCheckBox>("chkJPG")->setChecked(true);
        control<QCheckBox>("chkRAM")->setChecked(true);
        control<QCheckBox>("chkKeywordsExclude")->setChecked(false);
        d.setRetrieveIndex(0);
        control<QSpinBox>("spinDepth")->setValue(3);
        control<QLineEdit>("txtUserName")->clear();
        control<QLineEdit>("txtPassword")->clear();
    });
    ASSERT_EQ(sites().rowCount(), 2);
    EXPECT_EQ(sites().site(1).Settings, Join({"1", "N", "N", "jpg,ram,rm,ra,", "", "", "0", "3", "", ""}));
    EXPECT_EQ(currentSite(), 1);
    EXPECT_EQ(m_window->selectedSiteRow(), 1);
}

// A user name and password typed into the address never stay in it (the sites list would
// show them, the sites file keep them in the clear): they fill the empty login fields, and
// give way to a login typed into the fields.
TEST_F(SiteDialogTest, ALoginTypedIntoTheAddressMovesToTheLoginFields) {
    setDefaultOutputFolder(m_dir.path());
    addSite(QStringLiteral("http://bob:p%40ss@example.com/dir/"));
    addSite(QStringLiteral("https://eve:other@example.org/"), [&](TfrmSite &) {
        control<QLineEdit>("txtUserName")->setText(QStringLiteral("alice"));
        control<QLineEdit>("txtPassword")->setText(QStringLiteral("hers"));
    });
    ASSERT_EQ(sites().rowCount(), 2);
    const struct {
        QString url, user, password;
    } expected[] = {{"http://example.com/dir/", "bob", "p@ss"}, {"https://example.org/", "alice", "hers"}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sites().site(i).Url, expected[i].url);
        EXPECT_EQ(sites().settings(i).Settings.UserName, expected[i].user);
        EXPECT_EQ(sites().settings(i).Settings.Password, expected[i].password);
    }
}

TEST_F(SiteDialogTest, EditShowsTheStoredTypeBoxes) {
    QStringList all;
    for (const TfrmSite::TypeBox &box : TfrmSite::typeBoxes())
        all << QString::fromLatin1(box.Name);
    const QStringList allButParts = all.mid(0, all.size() - 1);
    ASSERT_EQ(all.back(), "chkWEBPARTS");
    const struct {
        QString types;
        QString include;
        QStringList checked;
        QString storedAgain; // field 4 after OK
    } cases[] = {
        {"ram,rm,ra,mid,midi,", "", {"chkRAM", "chkMIDI"}, "ram,rm,ra,mid,midi,"},
        {"", "", {}, ""},
        {AllTypes, "", allButParts, AllTypes},
        {AllTypes + WebParts, "", all, AllTypes + WebParts},
        {"zip," + WebParts, "", {"chkZIP", "chkWEBPARTS"}, "zip," + WebParts},
        // A site saved before the newer boxes keeps its list as it was.
        {OldTypes, "", all.mid(0, 24), OldTypes},
        // "docx," is not "doc,"; a newer box alone.
        {"docx,7z,", "", {"chkDOCX", "chk7Z"}, "docx,7z,"},
        // "jpg," in the include keywords checks JPG/JPEG as well.
        {"zip,", "photos\r\njpg,", {"chkJPG", "chkZIP"}, "jpg,zip,"},
    };
    for (const auto &c : cases) {
        showOnly({"h.example",
                  m_dir.path(),
                  Join({"1", "Y", "N", c.types, c.include, "", "1", "12", "user", ""}),
                  {}});
        run("actEditSite", [&](TfrmSite &d) {
            EXPECT_EQ(d.windowTitle(), "Edit Site");
            EXPECT_EQ(checkedTypeBoxes(), c.checked) << c.types.toStdString();
            EXPECT_EQ(d.includeIndex(), 1);
            EXPECT_TRUE(control<QCheckBox>("chkKeywordsInclude")->isChecked());
            EXPECT_EQ(control<QPlainTextEdit>("memoKeywordsInclude")->toPlainText().remove('\r'),
                      QString(c.include).remove('\r'));
            EXPECT_EQ(d.retrieveIndex(), 1);
            EXPECT_EQ(control<QSpinBox>("spinDepth")->value(), 12);
            EXPECT_EQ(control<QLineEdit>("txtUserName")->text(), "user");
            d.cmdOKClick();
        });
        EXPECT_EQ(SiteField(sites().site(0).Settings, 4), c.storedAgain);
        EXPECT_EQ(SiteField(sites().site(0).Settings, 5), c.include);
    }
}

TEST_F(SiteDialogTest, ValidationMessagesInTheirOrder) {
    const QString missing = m_dir.filePath(QStringLiteral("no/such/folder"));
    const struct {
        QString url;
        QString folder;
        QString message;
    } cases[] = {
        {"x", m_dir.path(), "You must enter a valid starting URL"},
        {"localhost", m_dir.path(), "You must enter a valid starting URL"},
        {"     ", m_dir.path(), "You must enter a valid starting URL"},
        {" .", m_dir.path(), "You must enter a valid starting URL"}, // one character once trimmed
        {"x", "y", "You must enter a valid starting URL"},           // the URL is checked first
        {"a.com", "y", "You must enter an output folder"},
        {"a.com", "   ", "You must enter an output folder"},
        {"a.com", missing, "Output folder does not exist:\n" + missing + "\n\nCreate it?"}, // declined
        {"a.com", m_dir.filePath("sites.dat"), "Output folder does not exist"},             // a file
    };
    QFile(m_sitesFile).open(QIODevice::WriteOnly);
    for (const auto &c : cases) {
        m_prompts.clear();
        bool stayedOpen = false;
        run("actNewSite", [&](TfrmSite &d) {
            control<QLineEdit>("txtURL")->setText(c.url);
            d.setOutputFolder(c.folder);
            d.cmdOKClick();
            stayedOpen = d.isVisible();
            EXPECT_EQ(control<QLineEdit>("txtURL")->text(), c.url); // entries kept
        });
        EXPECT_TRUE(stayedOpen) << c.message.toStdString();
        ASSERT_EQ(m_prompts.size(), 1) << c.message.toStdString();
        EXPECT_EQ(m_prompts[0].kind, c.folder == missing ? Prompts::Kind::Question : Prompts::Kind::Error);
        EXPECT_EQ(m_prompts[0].text, c.message);
        EXPECT_EQ(sites().rowCount(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Accepted, the folder is made and the site is added.
    m_answerYes = true;
    run("actNewSite", [&](TfrmSite &d) {
        control<QLineEdit>("txtURL")->setText(QStringLiteral("a.com"));
        d.setOutputFolder(missing);
        d.cmdOKClick();
    });
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(sites().rowCount(), 1);
}

// The program's own default folder is made without a question, and the status bar says
// so; a folder the user typed is offered to be made, with Yes as the default answer.
TEST_F(SiteDialogTest, TheDefaultFolderIsMadeAtOnceATypedOneOnYes) {
    const QString ownFolder = m_dir.filePath(QStringLiteral("Downloads/Linkharbor"));
    setDefaultOutputFolder(ownFolder);
    addSite(QStringLiteral("a.com"));
    EXPECT_TRUE(m_prompts.isEmpty());
    EXPECT_TRUE(QFileInfo(ownFolder).isDir());
    EXPECT_EQ(m_window->statusMessage(), "Created the output folder " + ownFolder);
    ASSERT_EQ(sites().rowCount(), 1);

    const QString typed = m_dir.filePath(QStringLiteral("typed/here"));
    m_answerYes = true;
    addSite(QStringLiteral("b.com"), [&](TfrmSite &d) { d.setOutputFolder(typed); });
    ASSERT_EQ(m_prompts.size(), 1);
    EXPECT_EQ(m_prompts[0].kind, Prompts::Kind::Question);
    EXPECT_EQ(m_prompts[0].defaultButton, Prompts::DefaultButton::Yes);
    EXPECT_TRUE(QFileInfo(typed).isDir());
    EXPECT_EQ(m_window->statusMessage(), "Created the output folder " + typed);
    EXPECT_EQ(sites().rowCount(), 2);
}

TEST_F(SiteDialogTest, CancelLeavesRowAndFileUnchanged) {
    setDefaultOutputFolder(m_dir.path());
    addSite(QStringLiteral("a.example"));
    QFile file(m_sitesFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QString settings = sites().site(0).Settings;
    run("actEditSite", [&](TfrmSite &d) {
        control<QLineEdit>("txtURL")->setText(QStringLiteral("b.example"));
        d.cmdDeselectAllClick();
        d.reject();
    });
    EXPECT_EQ(sites().site(0).Url, "a.example");
    EXPECT_EQ(sites().site(0).Settings, settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// New Site keeps the depth and scope of the previous use, never its login or cookies, and
// the address field has the focus.
TEST_F(SiteDialogTest, NewSiteKeepsDepthAndRetrieveOfThePreviousUseButNoLogin) {
    showOnly({"h.example",
              m_dir.path(),
              Join({"0", "N", "N", "", "", "", "1", "9", "bob", StorePassword("pw")}),
              {}});
    run("actEditSite", [&](TfrmSite &d) { d.reject(); });
    run("actNewSite", [&](TfrmSite &d) {
        EXPECT_TRUE(control<QLineEdit>("txtUserName")->text().isEmpty());
        EXPECT_TRUE(control<QLineEdit>("txtPassword")->text().isEmpty());
        EXPECT_TRUE(control<QLineEdit>("txtCookieHeader")->text().isEmpty());
        EXPECT_EQ(control<QSpinBox>("spinDepth")->value(), 9);
        EXPECT_EQ(d.retrieveIndex(), 1);
        EXPECT_TRUE(control<QLineEdit>("txtURL")->text().isEmpty());
        EXPECT_EQ(d.focusWidget(), control<QLineEdit>("txtURL"));
        d.reject();
    });
}

TEST_F(SiteDialogTest, DamagedNumberRefusesTheEditAndNamesFieldAndSite) {
    for (int field : {1, 7, 8}) {
        QStringList fields{"0", "N", "N", "jpg,", "", "", "0", "3", "", ""};
        fields[field - 1] = QStringLiteral("abc");
        showOnly({"broken.example", m_dir.path(), Join(fields), {}});
        m_prompts.clear();
        bool opened = false;
        run("actEditSite", [&](TfrmSite &d) {
            opened = true;
            d.reject();
        });
        EXPECT_FALSE(opened) << field;
        ASSERT_EQ(m_prompts.size(), 1);
        EXPECT_EQ(m_prompts[0].kind, Prompts::Kind::StandardError);
        EXPECT_TRUE(m_prompts[0].text.contains(QStringLiteral("field %1").arg(field)))
            << m_prompts[0].text.toStdString();
        EXPECT_TRUE(m_prompts[0].text.contains(QStringLiteral("broken.example")));
        EXPECT_EQ(sites().site(0).Settings, Join(fields));
    }
}

TEST_F(SiteDialogTest, FailedSaveIsShownAndTheRowStays) {
    m_window.reset();
    // A folder that cannot be made: a file stands where it would be.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_window = std::make_unique<TfrmMain>(nullptr, m_dir.filePath(QStringLiteral("file/sites.dat")));
    AttachScanFeatures(*m_window);
    setDefaultOutputFolder(m_dir.path());
    addSite(QStringLiteral("a.example"));
    EXPECT_EQ(sites().rowCount(), 1);
    ASSERT_EQ(m_prompts.size(), 1);
    EXPECT_EQ(m_prompts[0].kind, Prompts::Kind::StandardError);
    EXPECT_EQ(currentSite(), 0);
}

// A pasted Cookie header is shown as pasted, so that the user can see what went in, and
// again when the site is edited; the password stays hidden.
TEST_F(SiteDialogTest, PastedCookieValueCanBeSeen) {
    setDefaultOutputFolder(m_dir.path());
    const QString value = QStringLiteral("sid=8f3a; lang=en");
    addSite(QStringLiteral("http://www.example.com/"), [&](TfrmSite &) {
        auto *box = control<QLineEdit>("txtCookieHeader");
        QApplication::clipboard()->setText(value);
        box->setFocus();
        box->paste();
        EXPECT_EQ(box->text(), value);
        EXPECT_EQ(box->displayText(), value);
        control<QLineEdit>("txtPassword")->setText(QStringLiteral("pw"));
        EXPECT_NE(control<QLineEdit>("txtPassword")->displayText(), "pw");
    });
    ASSERT_EQ(sites().rowCount(), 1);
    m_window->selectSite(0);
    run("actEditSite", [&](TfrmSite &d) {
        EXPECT_EQ(control<QLineEdit>("txtCookieHeader")->displayText(), value);
        d.reject();
    });
}

TEST_F(SiteDialogTest, EditWithoutFocusedRowDoesNothing) {
    bool opened = false;
    run("actEditSite", [&](TfrmSite &d) {
        opened = true;
        d.reject();
    });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(m_prompts.isEmpty());
}

} // namespace

// The Cookies and Crawling parts: a new site has modern markup on and nothing else; an
// imported cookies.txt with a broken line is taken with its good lines and the skipped line
// named; a binary file is refused and the cookies the site had stay; everything is stored
// beside the sites file (sealed, so no cookie is in the clear), not in it, and shown again
// when the site is edited.
TEST_F(SiteDialogTest, CookiesAndCrawlingOptionsAreStoredBesideTheSitesFile) {
    setDefaultOutputFolder(m_dir.path());
    const QString good = m_dir.filePath("cookies.txt");
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write("www.example.com\tFALSE\t/\tFALSE\t0\tsid\tsecret-session\nbroken line\n"
                   "#HttpOnly_.example.com\tTRUE\t/\tTRUE\t0\ttoken\tsecret-token\n");
    goodFile.close();
    const QString binary = m_dir.filePath("image.png");
    QFile binaryFile(binary);
    ASSERT_TRUE(binaryFile.open(QIODevice::WriteOnly));
    binaryFile.write(QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    binaryFile.close();

    QString answerPath;
    Prompts::setHandler([&](const Prompts::Request &r) {
        m_prompts.append(r);
        Prompts::Answer answer;
        answer.path = answerPath;
        return answer;
    });
    addSite(QStringLiteral("http://www.example.com/"), [&](TfrmSite &) {
        EXPECT_TRUE(control<QCheckBox>("chkModernMarkup")->isChecked());
        EXPECT_FALSE(control<QCheckBox>("chkSitemaps")->isChecked());
        EXPECT_EQ(control<QSpinBox>("spinDelay")->value(), 0);
        EXPECT_EQ(control<QLabel>("lblCookies")->text(), "No cookies");
        answerPath = good;
        control<QPushButton>("cmdImportCookies")->click();
        ASSERT_EQ(m_prompts.size(), 2); // the file dialog, then what was skipped
        EXPECT_EQ(m_prompts[1].kind, Prompts::Kind::Information);
        EXPECT_TRUE(m_prompts[1].text.contains("line 2 skipped")) << m_prompts[1].text.toStdString();
        EXPECT_EQ(control<QLabel>("lblCookies")->text(), "2 cookies from cookies.txt");
        answerPath = binary;
        control<QPushButton>("cmdImportCookies")->click();
        ASSERT_EQ(m_prompts.size(), 4);
        EXPECT_EQ(m_prompts[3].kind, Prompts::Kind::Error);
        EXPECT_TRUE(m_prompts[3].text.contains("binary data")) << m_prompts[3].text.toStdString();
        EXPECT_EQ(control<QLabel>("lblCookies")->text(), "2 cookies from cookies.txt");
        control<QLineEdit>("txtCookieHeader")->setText("lang=en");
        control<QSpinBox>("spinDelay")->setValue(250);
        control<QSpinBox>("spinMaxPages")->setValue(40);
        control<QCheckBox>("chkSitemaps")->setChecked(true);
    });
    ASSERT_EQ(sites().rowCount(), 1);
    // The record keeps its ten fields; the options are elsewhere, sealed.
    EXPECT_EQ(sites().site(0).Settings.split(SiteFieldSeparator).size(), 10);
    QFile sitesFile(m_sitesFile);
    ASSERT_TRUE(sitesFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(sitesFile.readAll().contains("secret"));
    QFile store(SiteOptionsPath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray sealed = store.readAll();
    EXPECT_FALSE(sealed.contains("secret"));
    EXPECT_FALSE(sealed.contains("lang=en"));

    const SiteOptions stored = SiteOptionsFor(QStringLiteral("http://www.example.com/"));
    EXPECT_TRUE(stored.ModernMarkup);
    EXPECT_EQ(stored.CookieLines.size(), 2);
    EXPECT_EQ(stored.CookieHeader, "lang=en");
    EXPECT_EQ(stored.DelayMs, 250);
    EXPECT_EQ(stored.MaxPages, 40);
    EXPECT_TRUE(stored.Sitemaps);

    // Edited: the stored options are shown; a new URL takes them along, and Clear cookies
    // leaves none.
    m_window->selectSite(0);
    run("actEditSite", [&](TfrmSite &d) {
        EXPECT_EQ(control<QSpinBox>("spinMaxPages")->value(), 40);
        EXPECT_EQ(control<QLabel>("lblCookies")->text(),
                  "2 cookies from cookies.txt and a pasted Cookie header");
        control<QPushButton>("cmdClearCookies")->click();
        EXPECT_EQ(control<QLabel>("lblCookies")->text(), "No cookies");
        control<QLineEdit>("txtURL")->setText(QStringLiteral("http://www.example.com/new/"));
        d.cmdOKClick();
    });
    const SiteOptions moved = SiteOptionsFor(QStringLiteral("http://www.example.com/new/"));
    EXPECT_FALSE(moved.hasCookies());
    EXPECT_EQ(moved.MaxPages, 40);
    EXPECT_EQ(SiteOptionsFor(QStringLiteral("http://www.example.com/")), SiteOptions());
}

// Page scripts: off for a new site, stored when chosen. Without the browser the box cannot
// be changed (the stored choice is kept as it is) and a line says what to install.
TEST_F(SiteDialogTest, PageScriptsAreAChoiceOnlyWithTheBrowser) {
    setDefaultOutputFolder(m_dir.path());
    const QTemporaryDir programs;
    const QString browser = programs.filePath("browser");
    QFile program(browser);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    qputenv("LINKHARBOR_RENDERER", browser.toLocal8Bit());
    addSite(QStringLiteral("http://scripts.example/"), [&](TfrmSite &) {
        auto *box = control<QCheckBox>("chkRenderPages");
        EXPECT_TRUE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(control<QSpinBox>("spinRenderTabs")->isEnabled());
        EXPECT_FALSE(control<QLabel>("lblRenderer")->isVisibleTo(box->parentWidget()));
        box->setChecked(true);
        EXPECT_TRUE(control<QSpinBox>("spinRenderTabs")->isEnabled());
        control<QSpinBox>("spinRenderTabs")->setValue(4);
    });
    const SiteOptions stored = SiteOptionsFor(QStringLiteral("http://scripts.example/"));
    EXPECT_TRUE(stored.RenderPages);
    EXPECT_EQ(stored.RenderTabs, 4);

    qputenv("LINKHARBOR_RENDERER", programs.filePath("missing").toLocal8Bit());
    m_window->selectSite(0);
    run("actEditSite", [&](TfrmSite &d) {
        auto *box = control<QCheckBox>("chkRenderPages");
        EXPECT_FALSE(box->isEnabled());
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(control<QSpinBox>("spinRenderTabs")->isEnabled());
        auto *line = control<QLabel>("lblRenderer");
        EXPECT_TRUE(line->isVisibleTo(box->parentWidget()));
        EXPECT_TRUE(line->text().contains("apt install chromium-headless-shell"));
        d.cmdOKClick();
    });
    qunsetenv("LINKHARBOR_RENDERER");
    EXPECT_TRUE(SiteOptionsFor(QStringLiteral("http://scripts.example/")).RenderPages);
}
