#include "app/scanstatus.h"

ScanStatus::ScanStatus(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("ScanStatus"));
}

void ScanStatus::startScan() {
    if (m_linksFound == 0 && m_pagesInQueue == 0 && m_errors == 0)
        return;
    m_linksFound = 0;
    m_pagesInQueue = 0;
    m_errors = 0;
    emit changed();
}

void ScanStatus::addLink() {
    ++m_linksFound;
    emit changed();
}

void ScanStatus::setPagesInQueue(int Pages) {
    if (Pages == m_pagesInQueue)
        return;
    m_pagesInQueue = Pages;
    emit changed();
}

void ScanStatus::addError() {
    ++m_errors;
    emit changed();
}

QString ScanStatus::queueText() const {
    return QStringLiteral("  %1 links found, %2 pages in queue").arg(m_linksFound).arg(m_pagesInQueue);
}
