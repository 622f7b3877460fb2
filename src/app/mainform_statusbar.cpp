#include "app/mainform.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

// The main window's status bar: the scan's bar and panel, the download's panel and bar,
// and the message label after them.
void TfrmMain::createStatusBar() {
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // Panel 0 (scan) and panel 1 (download) are as wide as their texts; a long text is
    // cut rather than widening the window. The message label after them takes the rest
    // of the bar and shows short notes such as a search without a match.
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(1);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        panel->hide();
        bar->addWidget(panel);
        m_statusPanels[i] = panel;
    }
    // The scan's share of the pages known so far, in front of its figures in panel 0 so
    // that it stays in place while they grow.
    m_barScan = new QProgressBar(bar);
    m_barScan->setObjectName(QStringLiteral("barScan"));
    m_barScan->setRange(0, 1);
    m_barScan->setTextVisible(true);
    m_barScan->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("sizes 100 %")) + 24);
    m_barScan->setMaximumWidth(m_barScan->minimumWidth() * 2);
    m_barScan->hide();
    bar->insertWidget(0, m_barScan);
    // The whole run at a glance: percentage, bytes, speed, time left and files.
    m_barDownload = new QProgressBar(bar);
    m_barDownload->setObjectName(QStringLiteral("barDownload"));
    m_barDownload->setRange(0, 100);
    m_barDownload->setTextVisible(true);
    // Wide enough for the figures of a typical run on one line.
    m_barDownload->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral(
                                       "100 %, 999 MB of 999 MB, 99.9 MB/s, 0:00 left, 99 of 99 files")) +
                                   24);
    m_barDownload->hide();
    bar->addWidget(m_barDownload, 3);
    m_statusMessage = new QLabel(bar);
    m_statusMessage->setObjectName(QStringLiteral("StatusMessage"));
    m_statusMessage->setMinimumWidth(1);
    m_statusMessage->setTextFormat(Qt::PlainText);
    bar->addWidget(m_statusMessage, 1);
    setStatusBar(bar);
}
