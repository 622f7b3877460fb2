/*
 * Builds the modal Select by Search dialog: one label, one text box and three buttons. Select and
 * Deselect record which one was chosen and then accept; Cancel rejects. The caller reads
 * searchText() and SelectFlag() once exec() returns, and can preset the text with setSearchText().
 */
#include "app/selectsearch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelectSearch::TfrmSelectSearch(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelectSearch"));
    setWindowTitle(tr("Select by Search"));
    setModal(true);

    auto *label = new QLabel(
        tr("Enter search text.\nAll links containing this text will be selected or deselected."), this);
    label->setObjectName(QStringLiteral("lblSearch"));
    m_txtSearch = new QLineEdit(this);
    m_txtSearch->setObjectName(QStringLiteral("txtSearch"));

    auto *cmdSelect = new QPushButton(tr("&Select"), this);
    cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
    // Default button, so pressing Enter in the text box acts as Select.
    cmdSelect->setDefault(true);
    auto *cmdDeselect = new QPushButton(tr("&Deselect"), this);
    cmdDeselect->setObjectName(QStringLiteral("cmdDeselect"));
    auto *cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    // The flag is set before accept(), so it is already current when exec() returns. Cancel leaves
    // it at the value of the previous use.
    connect(cmdSelect, &QPushButton::clicked, this, [this] {
        m_selectFlag = true;
        accept();
    });
    connect(cmdDeselect, &QPushButton::clicked, this, [this] {
        m_selectFlag = false;
        accept();
    });
    // QDialog already answers Escape with reject(), which is what Cancel does.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSelect);
    buttons->addWidget(cmdDeselect);
    buttons->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_txtSearch);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TfrmSelectSearch::searchText() const {
    return m_txtSearch->text();
}

void TfrmSelectSearch::setSearchText(const QString &text) {
    m_txtSearch->setText(text);
}
