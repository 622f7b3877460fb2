/*
 * Tests the list printer by printing a QTreeView's list to PDF files in a temporary folder and
 * reading them back with the pdftotext and pdftoppm command-line tools. The fixture fills a
 * QStandardItemModel shown in the view, and print() calls setupListPrinter, snapshotList and
 * printList in that order, keeping the page count printList returns so it can be compared with the
 * pages found in the file. Text checks go through pageTexts, which splits the layout output at
 * form feeds, while position checks go through pdfWords, which gives each word's box in points.
 * fitColumnWidths is tested on its own with plain numbers.
 */
#include "app/listprinter.h"

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// One word as pdftotext reports it: its text, its box in PDF points measured from the top left of
// the page, and the page it lies on, counted from 1; the raster check below relies on y growing
// down the page.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
    int page;
};

// Runs the program to its end, waiting at most 60 seconds, and returns its standard output decoded
// as UTF-8; standard error is not read, so a failed run shows up as empty or short output, which
// the callers' checks then reject.
QString run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every word of the PDF with its box in points, from pdftotext's bounding-box output.
QList<Word> pdfWords(const QString &pdf) {
    // With -bbox and "-" as the output name, pdftotext writes an HTML-like word listing to
    // standard output instead of to a file.
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<Word> words;
    int page = 0;
    // One alternation matches either a page start or a word element, so the global match walks
    // both in document order and each word can be tied to the page opened before it; captures 1 to
    // 4 are the box and 5 is the text between the tags.
    static const QRegularExpression re(QString::fromLatin1(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // A page start captures nothing else; counting it before its words makes the words on the
        // first page carry page 1, not 0.
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        // The brace order follows Word's fields: text, then xMin, yMin, xMax, yMax, then the page.
        words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble(), page});
    }
    return words;
}

// Gives the text of each page in reading layout, one list entry per page.
QStringList pageTexts(const QString &pdf) {
    QStringList pages =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split(u'\f');
    // pdftotext ends every page with a form feed, so the split leaves one trailing piece that is
    // blank; dropping it makes the count equal the page count, so "p1\fp2\f" gives three pieces
    // and two pages.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

class ListPrinterTest : public ::testing::Test {
protected:
    // If the temporary folder could not be made, the test stops before anything is printed; the
    // view is given the model once here, and the later model.clear() calls keep that binding.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        view.setModel(&model);
    }

    // A list like the links list: URL with a check box, Type, Size.
    void fillLinks(int rows) {
        // clear() also removes the header labels, so they are set again after it.
        model.clear();
        model.setHorizontalHeaderLabels({"URL", "Type", "Size"});
        for (int r = 0; r < rows; ++r) {
            auto *url = new QStandardItem(QStringLiteral("http://host/file%1.zip").arg(r));
            url->setCheckable(true);
            // Even rows are checked and odd rows are not, so row 0 is checked and row 1 is not, as
            // CheckBoxesOnlyWhereAsked relies on.
            url->setCheckState(r % 2 == 0 ? Qt::Checked : Qt::Unchecked);
            // The size is right-aligned in a field of 12 characters, so row 3 gives "300" with
            // nine leading blanks.
            model.appendRow({url, new QStandardItem(QStringLiteral("Zip archive")),
                             new QStandardItem(QStringLiteral("%1").arg(r * 100, 12))});
        }
        // The widths are set on the view, not on the model, because the snapshot is taken from the
        // view; the tests below vary them.
        view.setColumnWidth(0, 470);
        view.setColumnWidth(1, 110);
        view.setColumnWidth(2, 70);
    }

    // Prints the current view to a new numbered PDF, so two calls in one test write out1.pdf and
    // out2.pdf and neither overwrites the other, and stores printList's page count in pages;
    // checkBoxes goes to snapshotList and decides whether check boxes are drawn.
    QString print(bool checkBoxes) {
        const QString path = dir.filePath(QStringLiteral("out%1.pdf").arg(++count));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // Every test here applies this after the output settings and before printList, so the page
        // setup used for printing is the list printer's own.
        setupListPrinter(printer);
        pages = printList(printer, snapshotList(view, checkBoxes));
        return path;
    }

    QTemporaryDir dir;
    QStandardItemModel model;
    QTreeView view;
    // Numbers the output files of one test.
    int count = 0;
    // The page count returned by the last printList call.
    int pages = 0;
};

TEST_F(ListPrinterTest, HiddenColumnsAndRowsAreLeftOut) {
    model.setHorizontalHeaderLabels({"URL", "Output Folder", "Settings"});
    model.appendRow({new QStandardItem("http://one/"), new QStandardItem("/out/one"),
                     new QStandardItem("secret-settings")});
    model.appendRow(
        {new QStandardItem("http://hidden/"), new QStandardItem("/out/h"), new QStandardItem("x")});
    model.appendRow(
        {new QStandardItem("http://two/"), new QStandardItem("/out/two"), new QStandardItem("y")});
    view.setColumnWidth(0, 450);
    view.setColumnWidth(1, 200);
    view.setColumnWidth(2, 0); // a zero-width column counts as hidden
    // Row 1 is hidden through the view and stays in the model, so only the view can tell the
    // printer to leave it out.
    view.setRowHidden(1, QModelIndex(), true);

    const QString pdf = print(false);
    EXPECT_EQ(pages, 1);
    // The pages are joined so each word is found whatever page it is on; one page is expected
    // anyway.
    const QString text = pageTexts(pdf).join(QString());
    for (const char *shown : {"URL", "Output Folder", "http://one/", "/out/one", "http://two/", "Page 1"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // The zero-width column's header must be missing as well as its cells.
    EXPECT_FALSE(text.contains(QLatin1String("Settings")));
    EXPECT_FALSE(text.contains(QLatin1String("secret-settings")));
    EXPECT_FALSE(text.contains(QLatin1String("http://hidden/")));
}

TEST_F(ListPrinterTest, EveryPageHasTheHeaderRowAndItsNumber) {
    // 150 rows are more than one page holds, as the ASSERT_GE below checks, so headers and page
    // numbers can be seen repeated on at least two pages.
    fillLinks(150);
    const QString pdf = print(true);
    const QStringList texts = pageTexts(pdf);
    ASSERT_GE(texts.size(), 2);
    // printList's count must agree with the pages actually in the file.
    EXPECT_EQ(pages, texts.size());
    int rowsSeen = 0;
    for (int p = 0; p < texts.size(); ++p) {
        // Skipping empty lines makes the first line the header row and the last line the page
        // number, whatever blank lines the layout puts around them.
        const QStringList lines = texts[p].split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().contains(QLatin1String("URL")) &&
                    lines.first().contains(QLatin1String("Type")) &&
                    lines.first().contains(QLatin1String("Size")))
            << lines.first().toStdString();
        // Page numbers count from 1, and the footer line holds nothing else.
        EXPECT_EQ(lines.last().trimmed(), QStringLiteral("Page %1").arg(p + 1));
        // Each row holds exactly one URL that starts with this text, so summing the count over the
        // pages checks that no row is lost or printed twice across page breaks.
        rowsSeen += int(texts[p].count(QLatin1String("http://host/file")));
    }
    EXPECT_EQ(rowsSeen, 150) << texts.first().toStdString();
    // 9 point text: a word box is about 9 to 11 points high.
    const QList<Word> words = pdfWords(pdf);
    ASSERT_FALSE(words.isEmpty());
    for (const Word &w : words) {
        // Both bounds apply to every word in the file, headers and footers included.
        EXPECT_GT(w.yMax - w.yMin, 8.0) << w.text.toStdString();
        EXPECT_LT(w.yMax - w.yMin, 12.5) << w.text.toStdString();
    }
}

TEST_F(ListPrinterTest, AnEmptyListPrintsOnePageWithItsHeader) {
    fillLinks(0);
    const QStringList texts = pageTexts(print(true));
    // A list with no rows still gives exactly one page, not none.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QLatin1String("URL")));
    EXPECT_TRUE(texts[0].contains(QLatin1String("Page 1")));
}

// The box of a row is drawn left of its URL: an outline when unchecked, with a tick
// when checked. The same list printed without boxes starts its URLs at the margin.
TEST_F(ListPrinterTest, CheckBoxesOnlyWhereAsked) {
    fillLinks(2); // row 0 checked, row 1 not
    const QString withBoxes = print(true);
    const QString without = print(false);

    // Finds a row's URL word by its exact text; if it is absent, a value-initialised Word comes
    // back, and its zero box fails the position checks.
    auto urlWord = [](const QList<Word> &words, int row) {
        for (const Word &w : words)
            if (w.text == QStringLiteral("http://host/file%1.zip").arg(row))
                return w;
        return Word{};
    };
    const QList<Word> boxed = pdfWords(withBoxes);
    const QList<Word> plain = pdfWords(without);
    // 10 mm is 10 / 25.4 inch and a point is 1/72 inch, so the margin is about 28.35 points.
    const double margin = 10.0 / 25.4 * 72.0; // 10 mm in points
    // Without boxes, the URL starts at the left margin, within 4 points.
    EXPECT_NEAR(urlWord(plain, 0).xMin, margin, 4.0);
    // With boxes, the same URL starts more than 4 points further right, which leaves room for the
    // box.
    EXPECT_GT(urlWord(boxed, 0).xMin, urlWord(plain, 0).xMin + 4.0);

    // Rasterised at 72 dpi, one pixel is one point.
    run(QStringLiteral("pdftoppm"),
        {"-r", "72", "-gray", "-png", "-singlefile", withBoxes, dir.filePath("page")});
    // With -singlefile, pdftoppm writes page.png with no page number added to the name, which is
    // why this exact file can be loaded.
    const QImage image(dir.filePath("page.png"));
    ASSERT_FALSE(image.isNull());
    // Counts the pixels darker than mid-grey in the strip that runs from just inside the margin to
    // two pixels left of the URL, reaching one pixel above and below the word's box; with a margin
    // of 28.35 the columns run from x = 27 up to xMin - 2.
    auto darkPixels = [&](const Word &w) {
        int dark = 0;
        for (int y = int(w.yMin) - 1; y <= int(w.yMax) + 1; ++y)
            for (int x = int(margin) - 1; x < int(w.xMin) - 1; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    const int checkedBox = darkPixels(urlWord(boxed, 0));
    const int emptyBox = darkPixels(urlWord(boxed, 1));
    // An unchecked box still has an outline, so it gives more than 8 dark pixels; a tick must add
    // more than 3 on top of that.
    EXPECT_GT(emptyBox, 8);
    EXPECT_GT(checkedBox, emptyBox + 3);
}

TEST(FitColumnWidths, ShortensOnlyWhatMayBeShortened) {
    // Each case gives the widths the columns need, which columns may be shortened, the page width
    // and the widths expected back, all in one unit.
    const struct {
        const char *what;
        QList<double> needed;
        QList<bool> elides;
        double page;
        QList<double> expected;
    } cases[] = {
        {"everything fits", {100, 50, 30}, {true, false, false}, 300, {100, 50, 30}},
        {"exactly", {200, 60, 40}, {true, false, false}, 300, {200, 60, 40}},
        // A long URL takes what the type and the size leave.
        {"the URL is shortened", {900, 80, 60}, {true, false, false}, 500, {360, 80, 60}},
        // Two that may be shortened: the short one whole, the long one the rest...
        {"a short state stays whole", {900, 80, 40}, {true, false, true}, 500, {380, 80, 40}},
        // ...and two long ones half each.
        {"two long ones share the rest", {600, 80, 300}, {true, false, true}, 500, {210, 80, 210}},
        // A page too narrow for the columns that are never shortened: all narrowed alike.
        {"fixed columns wider than the page", {100, 400, 300}, {true, false, false}, 400, {50, 200, 150}},
        {"nothing may be shortened", {400, 600}, {false, false}, 500, {200, 300}},
        {"nothing left to share", {300, 500}, {true, false}, 500, {187.5, 312.5}},
        {"no columns", {}, {}, 500, {}},
    };
    // Some cases traced: in "the URL is shortened" the fixed 80 and 60 leave 500 - 140 = 360 for
    // the URL; in "two long ones share the rest" 500 - 80 = 420 is split evenly, 210 each; when
    // the fixed columns alone fill the page, as in "nothing left to share" (300 + 500 against
    // 500), every column is scaled by 500 / 800, which gives 187.5 and 312.5.
    for (const auto &c : cases) {
        const QList<double> widths = fitColumnWidths(c.needed, c.elides, c.page);
        ASSERT_EQ(widths.size(), c.expected.size()) << c.what;
        // A tolerance of 1e-9 leaves room for rounding error only, so the shares must come out
        // exact.
        for (qsizetype i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.what << ", column " << i;
    }
}

// A list whose URLs are far wider than the page: every column is on the page, the sizes
// and types whole, the URLs shortened in the middle so that host and file name show.
TEST_F(ListPrinterTest, LongUrlsAreShortenedSizesAndTypesNever) {
    model.clear();
    model.setHorizontalHeaderLabels({"URL", "Type", "Size", "State"});
    // Eight repeats of a 37-character segment, 296 characters of path, far more than fits across a
    // page.
    const QString longPath = QStringLiteral("/a-very-long-folder-name-that-goes-on").repeated(8);
    for (int r = 0; r < 3; ++r) {
        auto *url =
            new QStandardItem(QStringLiteral("http://host.example%1/file%2.zip").arg(longPath).arg(r));
        url->setCheckable(true);
        // Right-aligned with leading blanks, and the last digit differs on each row, so each size
        // can be found on its own.
        auto *size = new QStandardItem(QStringLiteral("  12,345,67%1").arg(r));
        size->setTextAlignment(Qt::AlignRight);
        model.appendRow({url, new QStandardItem(QStringLiteral("Zip archive")), size,
                         new QStandardItem(QStringLiteral("done"))});
    }
    // As the window lays them out on a wide screen.
    view.setColumnWidth(0, 1800);
    // The URL column alone is far wider than a page, while the other three columns are narrow.
    view.setColumnWidth(1, 60);
    view.setColumnWidth(2, 40);
    view.setColumnWidth(3, 40);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("wide.pdf"));
    printer.setOutputFileName(pdf);
    setupListPrinter(printer);
    // Column 0 may be cut in the middle and column 3 at its end; the columns not listed, Type and
    // Size, get no elide mode here, and the checks below expect them whole.
    PrintTable table = snapshotList(view, true, {{0, Qt::ElideMiddle}, {3, Qt::ElideRight}});
    // Three rows fit on one page.
    ASSERT_EQ(printList(printer, table), 1);

    const QString text = pageTexts(pdf).join(QString());
    for (int r = 0; r < 3; ++r) {
        // Each size appears whole, and each URL keeps its file name at the end, which a cut in the
        // middle leaves intact.
        EXPECT_TRUE(text.contains(QStringLiteral("12,345,67%1").arg(r))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("file%1.zip").arg(r))) << text.toStdString();
    }
    EXPECT_EQ(text.count(QStringLiteral("Zip archive")), 3) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("done")), 3) << text.toStdString();
    // The start of each URL shows as well, so the cut lies inside the URL and not at either end.
    EXPECT_TRUE(text.contains(QStringLiteral("http://host.example/a-very-long"))) << text.toStdString();
    // U+2026 is the horizontal ellipsis, which marks where the text was cut.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << "the URLs are shortened in the middle";
    for (const char *header : {"URL", "Type", "Size", "State"})
        EXPECT_TRUE(text.contains(QLatin1String(header))) << header;

    // Nothing runs past the right margin (10 mm) of the page.
    const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Point);
    // This is the page's full width in points less the 10 mm right margin; words may reach 1 point
    // past it, which allows for rounding in the reported boxes.
    const double rightEdge = paper.width() - 10.0 / 25.4 * 72.0;
    for (const Word &w : pdfWords(pdf))
        EXPECT_LE(w.xMax, rightEdge + 1.0) << w.text.toStdString();
}

} // namespace
