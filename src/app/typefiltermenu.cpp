/*
 * Builds a checkable menu from the site editor's type boxes: All types at the top, then for each
 * group a bold group entry followed by its indented types, then Other types. Checking a type or a
 * group leads to followTypes, which checks each group exactly when all its types are checked,
 * checks All types when nothing else is, and emits choiceChanged. Checking All types clears
 * everything through chooseAll. The m_updating flag keeps the toggled signals raised by these
 * programmatic setChecked calls from re-entering the handlers.
 */
#include "app/typefiltermenu.h"

#include "app/sitedialog.h"

#include <QAction>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>

namespace {

// "chkJPG" becomes "mnuTypeJPG".
QString typeActionName(const char *boxName) {
    QString name = QString::fromLatin1(boxName);
    if (name.startsWith(QLatin1String("chk")))
        name.remove(0, 3);
    return QStringLiteral("mnuType") + name;
}

} // namespace

TypeFilterMenu::TypeFilterMenu(QWidget *parent) : QMenu(parent) {
    setObjectName(QStringLiteral("mnuTypeFilter"));
    m_all = addAction(tr("All types"));
    m_all->setObjectName(QStringLiteral("mnuTypeAll"));
    m_all->setCheckable(true);
    m_all->setChecked(true);
    connect(m_all, &QAction::toggled, this, [this](bool checked) {
        // This skips the toggles that chooseAll and followTypes cause themselves.
        if (m_updating)
            return;
        if (checked)
            chooseAll();
        else
            followTypes(); // nothing else is chosen: All types stays
    });

    // The groups in the order the editor shows them, each before its own types.
    const std::vector<TfrmSite::TypeBox> &boxes = TfrmSite::typeBoxes();
    std::vector<QString> groupTitles;
    for (const TfrmSite::TypeBox &box : boxes) {
        // Titles are trimmed, so titles differing only in surrounding spaces form one group. They
        // are kept in the order each is first seen.
        const QString title = QString::fromLatin1(box.Group).trimmed();
        if (std::find(groupTitles.begin(), groupTitles.end(), title) == groupTitles.end())
            groupTitles.push_back(title);
    }
    // m_types is sized to the box count so that m_types[i] matches boxes[i]. Every slot is filled
    // by the group pass below, since each box's title is in groupTitles.
    m_types.resize(boxes.size());
    for (const QString &title : groupTitles) {
        addSeparator();
        Group group;
        group.Action = addAction(title);
        group.Action->setObjectName(QStringLiteral("mnuTypeGroup") +
                                    QString(title).remove(QRegularExpression(QStringLiteral("[^A-Za-z]"))));
        group.Action->setCheckable(true);
        QFont bold = group.Action->font();
        bold.setBold(true);
        group.Action->setFont(bold);
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (QString::fromLatin1(boxes[i].Group).trimmed() != title)
                continue;
            // The four leading spaces indent a type under its group; summary trims them off again.
            QAction *type = addAction(QStringLiteral("    ") + QString::fromLatin1(boxes[i].Caption));
            type->setObjectName(typeActionName(boxes[i].Name));
            type->setCheckable(true);
            // The data holds the box's comma-separated extension list, which chosenTypes splits.
            type->setData(QString::fromLatin1(boxes[i].Extensions));
            connect(type, &QAction::toggled, this, &TypeFilterMenu::typeToggled);
            m_types[i] = type;
            group.Types.push_back(i);
        }
        m_groups.push_back(group);
    }
    // These are connected only once m_groups is complete, because each lambda holds a reference to
    // its element and a later push_back could move it. m_groups must not grow after this point.
    for (const Group &group : m_groups)
        connect(group.Action, &QAction::toggled, this,
                [this, &group](bool checked) { groupToggled(group, checked); });

    addSeparator();
    m_others = addAction(tr("Other types"));
    m_others->setObjectName(QStringLiteral("mnuTypeOther"));
    m_others->setCheckable(true);
    m_others->setToolTip(tr("Links of a type the site editor does not offer, such as web pages"));
    // Other types goes through the same path as a single type.
    connect(m_others, &QAction::toggled, this, &TypeFilterMenu::typeToggled);
}

// The result unions the extension lists of the checked types. Group entries add nothing of their
// own, because a checked group has all its types checked. The set is empty while All types is
// chosen.
QSet<QString> TypeFilterMenu::chosenTypes() const {
    QSet<QString> chosen;
    for (const QAction *type : m_types)
        if (type->isChecked())
            for (const QString &extension : type->data().toString().split(QLatin1Char(',')))
                chosen.insert(extension);
    return chosen;
}

bool TypeFilterMenu::othersChosen() const {
    return m_others->isChecked();
}

bool TypeFilterMenu::allChosen() const {
    return m_all->isChecked();
}

// For example, with a whole Images group, PDF and Other types checked, the result is "Images, PDF,
// Other types". A fourth part turns it into "4 types", and a whole group counts as one part.
QString TypeFilterMenu::summary() const {
    if (allChosen())
        return tr("All types");
    // A group whose types are all chosen is named by the group.
    QStringList parts;
    for (const Group &group : m_groups) {
        if (group.Action->isChecked()) {
            parts << group.Action->text();
            continue;
        }
        for (size_t i : group.Types)
            if (m_types[i]->isChecked())
                parts << m_types[i]->text().trimmed();
    }
    if (othersChosen())
        parts << m_others->text();
    if (parts.size() > 3)
        return tr("%1 types").arg(parts.size());
    return parts.join(QStringLiteral(", "));
}

void TypeFilterMenu::chooseAll() {
    // Everything is unchecked with m_updating set, so no handler runs for each action. Then All
    // types is checked and choiceChanged is emitted once.
    m_updating = true;
    for (QAction *type : m_types)
        type->setChecked(false);
    for (const Group &group : m_groups)
        group.Action->setChecked(false);
    m_others->setChecked(false);
    m_all->setChecked(true);
    m_updating = false;
    emit choiceChanged();
}

void TypeFilterMenu::typeToggled() {
    if (!m_updating)
        followTypes();
}

void TypeFilterMenu::groupToggled(const Group &Which, bool Checked) {
    if (m_updating)
        return;
    // Every type of the group takes the group's new check without followTypes running per type;
    // followTypes then runs once.
    m_updating = true;
    for (size_t i : Which.Types)
        m_types[i]->setChecked(Checked);
    m_updating = false;
    followTypes();
}

void TypeFilterMenu::followTypes() {
    m_updating = true;
    // Other types counts as a choice, so All types clears when only Other types is checked.
    bool any = m_others->isChecked();
    for (const Group &group : m_groups) {
        bool whole = true;
        for (size_t i : group.Types) {
            whole = whole && m_types[i]->isChecked();
            any = any || m_types[i]->isChecked();
        }
        group.Action->setChecked(whole);
    }
    // Unchecking the last checked type while Other types is off checks All types again. Checking
    // the last unchecked type of a group checks the group.
    m_all->setChecked(!any);
    m_updating = false;
    emit choiceChanged();
}

void TypeFilterMenu::mouseReleaseEvent(QMouseEvent *event) {
    // A click on a choice changes it without closing the menu.
    QAction *action = activeAction();
    // trigger toggles the action and so reaches the toggled handlers. Accepting the event without
    // calling QMenu's handler is what keeps the menu open. Other buttons, non-checkable or
    // disabled actions, and releases outside the active action's rectangle take the normal path.
    if (action && action->isCheckable() && action->isEnabled() && event->button() == Qt::LeftButton &&
        actionGeometry(action).contains(event->position().toPoint())) {
        action->trigger();
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}
