#include "apptestsupport.h"

#include "app/linkscolumns.h"
#include "app/linksfilter.h"
#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "sites/optionsstore.h"

#include <QApplication>
#include <QHeaderView>
#include <QSettings>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class LinksColumnsTest : public WindowTest {
protected:
    // Type, size and state; the URL takes what is left, less a scroll bar once there is one.
    static std::vector<int> widths(const TfrmMain &w) {
        std::vector<int> out;
        const QHeaderView *header = w.lstLinks()->header();
        for (int column = LinksModel::TypeColumn; column < header->count(); ++column)
            out.push_back(header->sectionSize(column));
        return out;
    }
    static void showLinks(TfrmMain &w) {
        w.resize(1000, 600);
        w.show();
        w.pages()->setCurrentIndex(TfrmMain::TabLinksFound);
        QApplication::processEvents();
    }
    static QString longest(const QStringList &texts, const QFontMetrics &metrics) {
        QString widest;
        for (const QString &text : texts)
            if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                widest = text;
        return widest;
    }
};

// Widths come from what a column can hold, not from the rows in view: short rows, long
// rows, a sort and the end of the list leave them where they were.
TEST_F(LinksColumnsTest, WidthsDoNotFollowTheRowsInView) {
    TfrmMain w(nullptr, sitesFile);
    showLinks(w);
    LinksModel *links = linksModelOf(*w.lstLinks());
    ASSERT_NE(links, nullptr);
    QHeaderView *header = w.lstLinks()->header();
    EXPECT_EQ(header->sectionResizeMode(LinksModel::UrlColumn), QHeaderView::Stretch);
    for (int column : {LinksModel::TypeColumn, LinksModel::SizeColumn, LinksModel::StateColumn})
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
    const std::vector<int> empty = widths(w);

    for (int i = 0; i < 50; ++i)
        links->addLink(QStringLiteral("http://h/%1.x").arg(i), QStringLiteral("X"), QStringLiteral("1"), 1);
    links->flush();
    QApplication::processEvents();
    EXPECT_EQ(widths(w), empty) << "short rows";

    const QFontMetrics metrics = w.lstLinks()->fontMetrics();
    const QString longType = longest(longestColumnTexts(LinksModel::TypeColumn), metrics);
    for (int i = 0; i < 2000; ++i)
        links->addLink(QStringLiteral("http://h/long/%1.bin").arg(i), longType,
                       FormatLinkSize(987'654'321'098.0 + i), 987'654'321'098.0 + i);
    links->flush();
    links->setState(QStringLiteral("http://h/long/1999.bin"),
                    ItemState::failed(QStringLiteral("404 Not Found")));
    links->setState(QStringLiteral("http://h/long/1997.bin"),
                    ItemState::failed(QStringLiteral("Could not connect to the server: connection refused")));
    links->setState(QStringLiteral("http://h/long/1998.bin"), ItemState::downloading(100));
    QApplication::processEvents();
    EXPECT_EQ(widths(w), empty) << "long rows";
    for (int column : {LinksModel::TypeColumn, LinksModel::SizeColumn, LinksModel::StateColumn}) {
        header->setSortIndicator(column, Qt::DescendingOrder);
        QApplication::processEvents();
        w.lstLinks()->scrollToBottom();
        QApplication::processEvents();
        EXPECT_EQ(widths(w), empty) << "sorted by " << column;
    }

    // Nothing a row can show is cut: the longest text of each column fits with its margins.
    for (int column : {LinksModel::TypeColumn, LinksModel::SizeColumn, LinksModel::StateColumn}) {
        const QString text = longest(longestColumnTexts(column), metrics);
        EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
    }
    // The type column holds every type description of the system, e.g. the long ones of
    // archives (a list of them a few hundred long, not one or two).
    EXPECT_GT(longestColumnTexts(LinksModel::TypeColumn).size(), 100);
    // A failure's reason longer than the column is there whole in the tool tip.
    const int failed = links->rowOf(QStringLiteral("http://h/long/1997.bin"));
    EXPECT_EQ(links->index(failed, LinksModel::StateColumn).data(Qt::ToolTipRole).toString(),
              "failed: Could not connect to the server: connection refused");
    EXPECT_FALSE(links->index(failed, LinksModel::UrlColumn).data(Qt::ToolTipRole).isValid());
}

TEST_F(LinksColumnsTest, ADraggedWidthIsKeptAcrossRuns) {
    int typeWidth = 0;
    int sizeWidth = 0;
    {
        TfrmMain w(nullptr, sitesFile);
        showLinks(w);
        QHeaderView *header = w.lstLinks()->header();
        sizeWidth = header->sectionSize(LinksModel::SizeColumn);
        typeWidth = header->sectionSize(LinksModel::TypeColumn) + 57;
        header->resizeSection(LinksModel::TypeColumn, typeWidth); // as a drag does
        w.close();
    }
    // Only the dragged column is kept; the others follow their texts at the next start.
    const std::vector<int> kept = OptionsStore::LoadLinkColumnWidths();
    ASSERT_EQ(kept.size(), size_t(LinksModel::ColumnCount));
    EXPECT_EQ(kept[LinksModel::TypeColumn], typeWidth);
    EXPECT_EQ(kept[LinksModel::SizeColumn], 0);
    EXPECT_EQ(kept[LinksModel::StateColumn], 0);

    TfrmMain again(nullptr, sitesFile);
    showLinks(again);
    EXPECT_EQ(again.lstLinks()->header()->sectionSize(LinksModel::TypeColumn), typeWidth);
    EXPECT_EQ(again.lstLinks()->header()->sectionSize(LinksModel::SizeColumn), sizeWidth);
}

// Stored widths that are no widths read as none; a row of them never breaks the list.
TEST_F(LinksColumnsTest, StoredWidthsThatAreNoWidthsReadAsNone) {
    const struct {
        QVariant stored;
        std::vector<int> read;
    } cases[] = {
        {QStringLiteral("0,140,0,90"), {0, 140, 0, 90}},
        {QStringLiteral("0,abc,-5,99999"), {0, 0, 0, 0}},
        {QStringList{"0", "120"}, {0, 120}}, // unquoted in a hand-edited file
        {QByteArray("\x01\x02", 2), {}},
        {QStringLiteral("1,").repeated(40), {}}, // far more columns than the list has
        {QVariant(), {}},
    };
    for (const auto &c : cases) {
        QSettings settings(QStringLiteral("KV"), QStringLiteral("Linkharbor"));
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("frmMain/lstLinks/ColumnWidths"), c.stored);
        else
            settings.remove(QStringLiteral("frmMain/lstLinks/ColumnWidths"));
        settings.sync();
        EXPECT_EQ(OptionsStore::LoadLinkColumnWidths(), c.read) << c.stored.toString().toStdString();
    }

    // A window over unusable widths shows the fitting ones.
    QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor"))
        .setValue(QStringLiteral("frmMain/lstLinks/ColumnWidths"), QStringLiteral("x,-1,y,z"));
    TfrmMain w(nullptr, sitesFile);
    for (int column : {LinksModel::TypeColumn, LinksModel::SizeColumn, LinksModel::StateColumn})
        EXPECT_EQ(w.lstLinks()->header()->sectionSize(column), fittingColumnWidth(*w.lstLinks(), column));
}

} // namespace
