#pragma once

#include <QMenu>
#include <QSet>
#include <QString>

#include <vector>

class QAction;

// The choice of types the Links Found list shows: the site editor's type groups and
// types, and "Other types" for the links of a type it does not offer. Several may be
// chosen; "All types" (nothing chosen) shows every row. A click on a choice keeps the
// menu open, so that several are picked in one go.
class TypeFilterMenu : public QMenu {
    Q_OBJECT
public:
    explicit TypeFilterMenu(QWidget *parent = nullptr);

    // The engine's link types ("jpg", "zip") of the chosen types and groups.
    QSet<QString> chosenTypes() const;
    bool othersChosen() const;
    bool allChosen() const;
    // The choice in a few words for the button: "All types", "PDF, ZIP", "Images, Other
    // types", "5 types".
    QString summary() const;
    // Chooses All types again.
    void chooseAll();

signals:
    void choiceChanged();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Group {
        QAction *Action = nullptr;
        std::vector<size_t> Types; // indexes into m_types
    };
    void typeToggled();
    void groupToggled(const Group &Which, bool Checked);
    // Checks All types and the groups after a change of the types, then tells.
    void followTypes();

    QAction *m_all = nullptr;
    QAction *m_others = nullptr;
    std::vector<QAction *> m_types; // one per box of the site editor, in its order
    std::vector<Group> m_groups;
    bool m_updating = false;
};
