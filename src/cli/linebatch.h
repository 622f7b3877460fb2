#pragma once

#include <QObject>
#include <QTimer>

#include <string>
#include <string_view>

// Whole lines for standard output, written in batches: a batch goes out as soon as the
// event loop has nothing else ready (the engine raised all it had), at the latest
// 100 ms after its first line, when it grows large, and on flush(). A reader of a pipe
// thus sees every line within 100 ms, and a busy scan costs one write per batch
// instead of one per line.
class LineBatch : public QObject {
    Q_OBJECT
public:
    LineBatch();
    ~LineBatch() override;

    void add(std::string_view Line);
    void flush();

private:
    std::string m_pending;
    QTimer m_idle;     // zero time: fires once the events already queued have run
    QTimer m_deadline; // 100 ms after the first line of a batch
};
