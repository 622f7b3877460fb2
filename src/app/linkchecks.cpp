/*
 * Runs the check commands of the Links Found list and its type filter. The constructor puts a
 * LinksTypeFilter between the list and its LinksModel, wires the five check actions and the type
 * menu to handlers, and keeps the shown-count label in step with the filter's row signals. Each
 * command first takes in the model's waiting rows through links(). It then builds a list of model
 * rows: all of them, those the filter shows, or those whose URL holds the search text. apply sets
 * their checks and puts checkNote's summary in the status bar.
 */
#include "app/linkchecks.h"

#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/listtools.h"
#include "app/mainform.h"
#include "app/selectsearch.h"
#include "app/typefiltermenu.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeView>

namespace {

// Only a count of exactly one is singular; any other count, zero included, takes the locale's
// grouping, so 1234 gives "1,234 rows" in an English locale.
QString rowsText(int Count) {
    return Count == 1 ? QObject::tr("1 row") : QObject::tr("%1 rows").arg(QLocale().toString(Count));
}

QString quoted(const QString &Text) {
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// Why a command changed no row.
QString noChangeReason(bool Checked, CheckScope Scope, int InScope, const QString &Text) {
    // InScope 0 means the command had no row to work on; otherwise every row in scope already had
    // the wanted check. For Search an empty text is named first, even when nothing matched.
    switch (Scope) {
    case CheckScope::All:
        if (InScope == 0)
            return QObject::tr("the list is empty");
        return Checked ? QObject::tr("every row was checked already") : QObject::tr("no row was checked");
    case CheckScope::Shown:
        if (InScope == 0)
            return QObject::tr("no row is shown");
        return Checked ? QObject::tr("every shown row was checked already")
                       : QObject::tr("no shown row was checked");
    case CheckScope::Search:
        if (Text.isEmpty())
            return QObject::tr("no search text was given");
        if (InScope == 0)
            return QObject::tr("none matched %1").arg(quoted(Text));
        return Checked ? QObject::tr("every row matching %1 was checked already").arg(quoted(Text))
                       : QObject::tr("no row matching %1 was checked").arg(quoted(Text));
    }
    // Reached only for a scope outside the three cases, giving an empty reason.
    return {};
}

} // namespace

// For example, Checked, Search, Changed 3 and Hidden 1 with Text "zip" gives "Checked 3 rows
// matching "zip", 1 of them not shown"; Changed 0 and InScope 0 gives "Checked 0 rows: none
// matched "zip"".
QString checkNote(bool Checked, CheckScope Scope, const CheckCount &Count, const QString &Text) {
    QString note =
        (Checked ? QObject::tr("Checked %1") : QObject::tr("Unchecked %1")).arg(rowsText(Count.Changed));
    if (Count.Changed == 0)
        return note + QStringLiteral(": ") + noChangeReason(Checked, Scope, Count.InScope, Text);
    // The "matching" part is only added when something changed; the zero case has already returned
    // with its reason.
    if (Scope == CheckScope::Search)
        note += QObject::tr(" matching %1").arg(quoted(Text));
    // Rows the list does not show changed too: Download takes them.
    if (Count.Hidden > 0)
        note += QObject::tr(", %1 of them not shown").arg(QLocale().toString(Count.Hidden));
    return note;
}

// Both sides are folded with upperAscii and then compared case-sensitively. The rows are model
// rows in the model's current order, so rows the filter hides match as well.
std::vector<int> rowsContaining(const LinksModel &Links, const QString &Text) {
    std::vector<int> rows;
    const QString wanted = upperAscii(Text);
    if (wanted.isEmpty())
        return rows;
    for (int row = 0; row < Links.rowCount(); ++row)
        if (upperAscii(Links.index(row, LinksModel::UrlColumn).data().toString())
                .contains(wanted, Qt::CaseSensitive))
            rows.push_back(row);
    return rows;
}

// The widgets are found by object name. A missing one leaves its QPointer null, and each handler
// skips what needs it.
LinkChecks::LinkChecks(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("LinkChecks"));
    m_lstLinks = window.lstLinks();
    m_txtSearchLinks = window.findChild<QLineEdit *>(QStringLiteral("txtSearchLinks"));
    m_cmdTypeFilter = window.findChild<QPushButton *>(QStringLiteral("cmdTypeFilter"));
    m_typeMenu = window.findChild<TypeFilterMenu *>(QStringLiteral("mnuTypeFilter"));
    m_lblShownCount = window.findChild<QLabel *>(QStringLiteral("lblShownCount"));

    // The list shows its rows through the type filter from now on.
    if (LinksModel *model = linksModelOf(*m_lstLinks)) {
        // The filter is only installed when the list shows a LinksModel; otherwise m_filter stays
        // null and the Shown commands take every model row. It is parented to the list view and
        // gets its source before the view gets it.
        m_filter = new LinksTypeFilter(m_lstLinks);
        m_filter->setObjectName(QStringLiteral("LinksTypeFilter"));
        m_filter->setSourceModel(model);
        m_lstLinks->setModel(m_filter);
        // The "N of M shown" label follows rows that arrive through the model's batched inserts,
        // removals, resets and reorders.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(m_filter, signal, this, &LinkChecks::showCount);
        connect(m_filter, &QAbstractItemModel::modelReset, this, &LinkChecks::showCount);
        connect(m_filter, &QAbstractItemModel::layoutChanged, this, &LinkChecks::showCount);
    }
    if (m_typeMenu)
        connect(m_typeMenu, &TypeFilterMenu::choiceChanged, this, &LinkChecks::followTypeChoice);

    // Each entry pairs an action with a member-function pointer, so that the five connections
    // share one loop.
    const MainActions &a = window.actions();
    const struct {
        QAction *action;
        void (LinkChecks::*handler)();
    } commands[] = {
        {a.actSelectAll, &LinkChecks::actSelectAllExecute},
        {a.actDeselectAll, &LinkChecks::actDeselectAllExecute},
        {a.actSelectBySearch, &LinkChecks::actSelectBySearchExecute},
        {a.actSelectShown, &LinkChecks::actSelectShownExecute},
        {a.actDeselectShown, &LinkChecks::actDeselectShownExecute},
    };
    for (const auto &c : commands)
        connect(c.action, &QAction::triggered, this, c.handler);
}

// Rows reported in the last moments of a scan wait in the model for a batched hand-over
// to the view; every command takes them in first, so it never misses a row.
LinksModel *LinkChecks::links() {
    // The flush turns pending rows into real rows, so rowCount and the row numbers a command takes
    // include them.
    LinksModel *model = m_lstLinks ? linksModelOf(*m_lstLinks) : nullptr;
    if (model)
        model->flush();
    return model;
}

// Hidden is counted before setChecked, because afterwards every row would already have the wanted
// check and none would count. Shown scope skips the count, since its rows are shown by definition.
// Example: Select All on 10 rows with 4 unchecked, 1 of them filtered out, gives Changed 4 and
// Hidden 1.
void LinkChecks::apply(const std::vector<int> &Rows, bool Checked, CheckScope Scope, const QString &Text) {
    LinksModel *model = links();
    if (!model)
        return;
    CheckCount count;
    count.InScope = static_cast<int>(Rows.size());
    if (m_filter && m_filter->isFiltering() && Scope != CheckScope::Shown)
        for (int row : Rows)
            if (model->isChecked(row) != Checked && !m_filter->showsRow(row))
                ++count.Hidden;
    count.Changed = model->setChecked(Rows, Checked);
    m_window.showStatusMessage(checkNote(Checked, Scope, count, Text));
}

void LinkChecks::checkAll(bool Checked) {
    LinksModel *model = links();
    if (!model)
        return;
    // After the flush in links(), the rows are 0 to rowCount()-1 of the model.
    std::vector<int> rows(static_cast<size_t>(model->rowCount()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    apply(rows, Checked, CheckScope::All);
}

void LinkChecks::checkShown(bool Checked) {
    if (!links())
        return;
    std::vector<int> rows;
    if (m_filter) {
        rows.reserve(static_cast<size_t>(m_filter->rowCount()));
        // Each proxy row is mapped to its model row, because the model's setChecked takes model
        // rows.
        for (int row = 0; row < m_filter->rowCount(); ++row)
            rows.push_back(m_filter->mapToSource(m_filter->index(row, 0)).row());
    } else if (LinksModel *model = links()) {
        for (int row = 0; row < model->rowCount(); ++row)
            rows.push_back(row);
    }
    apply(rows, Checked, CheckScope::Shown);
}

void LinkChecks::actSelectAllExecute() {
    checkAll(true);
}

void LinkChecks::actDeselectAllExecute() {
    checkAll(false);
}

void LinkChecks::actSelectShownExecute() {
    checkShown(true);
}

void LinkChecks::actDeselectShownExecute() {
    checkShown(false);
}

// findChild also finds a dialog made by an earlier call, because that dialog is parented to the
// window, so at most one is made here.
TfrmSelectSearch *LinkChecks::selectSearchDialog() {
    // The window normally creates the dialog at start-up; made here once otherwise.
    auto *dialog = m_window.findChild<TfrmSelectSearch *>();
    if (!dialog)
        dialog = new TfrmSelectSearch(&m_window);
    return dialog;
}

void LinkChecks::actSelectBySearchExecute() {
    if (!links())
        return;
    TfrmSelectSearch *dialog = selectSearchDialog();
    // The text the user typed in the tab's search box is what they mean to select by; with
    // the box empty the dialog offers its own last text.
    if (m_txtSearchLinks && !m_txtSearchLinks->text().trimmed().isEmpty())
        dialog->setSearchText(m_txtSearchLinks->text().trimmed());
    // exec is modal. Leaving it any way other than Accepted changes no row and writes no status
    // note.
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Rows may have arrived while the dialog was open.
    if (LinksModel *model = links())
        apply(rowsContaining(*model, dialog->searchText()), dialog->SelectFlag(), CheckScope::Search,
              dialog->searchText());
}

// The waiting rows are flushed before setTypes, so the filter judges them along with the rest.
// setTypes returns at once for an unchanged choice, but the button text and the count are
// refreshed either way.
void LinkChecks::followTypeChoice() {
    if (!m_typeMenu)
        return;
    if (m_filter) {
        links(); // the rows waiting for the view are filtered with the others
        m_filter->setTypes(m_typeMenu->chosenTypes(), m_typeMenu->othersChosen());
    }
    if (m_cmdTypeFilter)
        m_cmdTypeFilter->setText(m_typeMenu->summary());
    showCount();
}

// The label is empty while nothing is filtered; with a filter it reads, for example, "3 of 10
// shown", with the proxy's row count first.
void LinkChecks::showCount() {
    if (!m_lblShownCount || !m_filter)
        return;
    const LinksModel *model = qobject_cast<const LinksModel *>(m_filter->sourceModel());
    if (!model || !m_filter->isFiltering()) {
        m_lblShownCount->clear();
        return;
    }
    m_lblShownCount->setText(
        tr("%1 of %2 shown")
            .arg(QLocale().toString(m_filter->rowCount()), QLocale().toString(model->rowCount())));
}
