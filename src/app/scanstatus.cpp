/*
 * Keeps the figures of the current scan and turns them into the status bar's progress line. Each
 * setter emits changed() only when a stored figure really moves, while addLink() and addError()
 * always emit, so listeners redraw no more often than the figures change.
 */
#include "app/scanstatus.h"

#include <QLocale>

ScanStatus::ScanStatus(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("ScanStatus"));
}

void ScanStatus::startScan() {
    // When every figure is already zero there is nothing to reset, so no changed() is emitted and
    // a second start in a row does not make the bar redraw.
    if (m_linksFound == 0 && m_pagesInQueue == 0 && m_pagesDone == 0 && m_pagesKnown == 0 &&
        m_sizesPending == 0 && m_errors == 0)
        return;
    m_linksFound = 0;
    m_pagesInQueue = 0;
    m_pagesDone = 0;
    m_pagesKnown = 0;
    m_sizesPending = 0;
    m_errors = 0;
    emit changed();
}

void ScanStatus::addLink() {
    ++m_linksFound;
    emit changed();
}

void ScanStatus::setPages(int Done, int Fetching, int ToRead, int InQueue) {
    // Pages known is the sum of all four engine figures: Done 10, Fetching 2, ToRead 3 and InQueue
    // 5 give 20 known, shown as "10 of 20 pages". Fetching and ToRead are kept only inside that
    // sum, so a change between them that keeps the sum the same emits nothing.
    const int known = Done + Fetching + ToRead + InQueue;
    if (Done == m_pagesDone && known == m_pagesKnown && InQueue == m_pagesInQueue)
        return;
    m_pagesDone = Done;
    m_pagesKnown = known;
    m_pagesInQueue = InQueue;
    emit changed();
}

void ScanStatus::setSizesPending(int Pending) {
    if (Pending == m_sizesPending)
        return;
    m_sizesPending = Pending;
    emit changed();
}

void ScanStatus::addError() {
    ++m_errors;
    emit changed();
}

QString ScanStatus::progressText() const {
    const QLocale locale;
    QString text =
        QStringLiteral("  %1 of %2 pages, %3 links found")
            .arg(locale.toString(m_pagesDone), locale.toString(m_pagesKnown), locale.toString(m_linksFound));
    // The sizes part is added only while the count is above zero, so a line with no pending sizes
    // ends after the links figure.
    if (m_sizesPending > 0)
        text += QStringLiteral(", %1 sizes pending").arg(locale.toString(m_sizesPending));
    return text;
}
