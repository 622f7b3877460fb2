#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class LinksModel;
class LinksTypeFilter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class TfrmMain;
class TfrmSelectSearch;
class TypeFilterMenu;

// What a check command did, for its note in the status bar.
struct CheckCount {
    int InScope = 0; // rows the command was for: all, the shown ones, or those matching
    int Changed = 0; // rows whose check it changed
    int Hidden = 0;  // of those, rows the type filter does not show
};
enum class CheckScope { All, Shown, Search };
// "Checked 1,234 rows", "Unchecked 0 rows: none matched "abc"", ... Text is the search
// text of a Search.
QString checkNote(bool Checked, CheckScope Scope, const CheckCount &Count, const QString &Text = QString());

// The rows whose column-0 text contains Text, both folded with upperAscii; none for an
// empty text.
std::vector<int> rowsContaining(const LinksModel &Links, const QString &Text);

// The Links Found commands that check and uncheck rows (Select All, Deselect All, Select
// By Search, Select Shown, Deselect Shown), each saying in the status bar how many rows it
// changed, and the type filter that decides which rows the list shows. The filter only
// changes the view: the commands other than the two "Shown" ones, and Download, take
// every row, shown or not.
class LinkChecks : public QObject {
    Q_OBJECT
public:
    explicit LinkChecks(TfrmMain &window);

    void actSelectAllExecute();
    void actDeselectAllExecute();
    void actSelectBySearchExecute();
    void actSelectShownExecute();
    void actDeselectShownExecute();

    LinksTypeFilter *filter() const { return m_filter; }

private:
    // The model with the rows of the last moments of a scan taken in; null when none.
    LinksModel *links();
    void checkAll(bool Checked);
    void checkShown(bool Checked);
    // Sets the check of those rows of the model and says in the status bar what changed.
    void apply(const std::vector<int> &Rows, bool Checked, CheckScope Scope, const QString &Text = QString());
    void followTypeChoice();
    void showCount();
    TfrmSelectSearch *selectSearchDialog();

    TfrmMain &m_window;
    QPointer<QTreeView> m_lstLinks;
    QPointer<QLineEdit> m_txtSearchLinks;
    QPointer<QPushButton> m_cmdTypeFilter;
    QPointer<TypeFilterMenu> m_typeMenu;
    QPointer<QLabel> m_lblShownCount;
    LinksTypeFilter *m_filter = nullptr;
};
