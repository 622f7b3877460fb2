#pragma once

#include <QDialog>

class QLineEdit;

// The "Select by Search" dialog: a search text and whether matching links are to be
// checked ("&Select") or unchecked ("&Deselect"). Created once and reused, so the text
// box keeps the last text entered.
class TfrmSelectSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectSearch(QWidget *parent = nullptr);

    QString searchText() const;
    void setSearchText(const QString &text);
    // True after "&Select", false after "&Deselect".
    bool SelectFlag() const { return m_selectFlag; }

private:
    QLineEdit *m_txtSearch;
    bool m_selectFlag = true;
};
