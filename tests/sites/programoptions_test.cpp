/*
 * Tests ReadProgramOptions and WriteProgramOptions, which keep only the time-out and the queue
 * limit. Both are stored in a QSettings INI file in a per-test temporary folder.
 */
#include "sites/programoptions.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ProgramOptionsTest : public ::testing::Test {
protected:
    QSettings settings() { return QSettings(m_dir.filePath("options.ini"), QSettings::IniFormat); }
    QTemporaryDir m_dir;
};

TEST_F(ProgramOptionsTest, NothingStoredReadsAsTheDefaults) {
    const ProgramOptions options = ReadProgramOptions(settings());
    EXPECT_EQ(options.TimeOut, 30);
    EXPECT_EQ(options.MaxQueueSize, 1000000);
}

// Written and read back under the keys the Options tab has always used, so the time-out
// of an earlier version is still found.
TEST_F(ProgramOptionsTest, RoundTripUnderTheWindowsKeys) {
    {
        QSettings s = settings();
        // ProgramOptions is built in order: time-out, then queue size.
        WriteProgramOptions(s, ProgramOptions{45, 250000});
    }
    EXPECT_EQ(settings().value("frmMain/spinTimeout/Value").toInt(), 45);
    const ProgramOptions read = ReadProgramOptions(settings());
    EXPECT_EQ(read.TimeOut, 45);
    EXPECT_EQ(read.MaxQueueSize, 250000);
}

// The rows show the accepted ranges: time-out 0 to 999 and queue 10 to 10000000. Values outside
// these, text, or byte arrays read as 30 and 1000000.
TEST_F(ProgramOptionsTest, ValuesOutsideTheirRangeReadAsTheDefaults) {
    const struct {
        QVariant timeOut, queue;
        int expectedTimeOut, expectedQueue;
    } cases[] = {
        {0, 10, 0, 10}, // the smallest of each
        {999, 10000000, 999, 10000000},
        {1000, 9, 30, 1000000},
        {-1, 10000001, 30, 1000000},
        {"abc", "lots", 30, 1000000},
        {QByteArray("\x01\x02"), QByteArray("9"), 30, 1000000}, // bytes are nothing of ours
    };
    for (const auto &c : cases) {
        {
            QSettings s = settings();
            // The writer is destroyed at the end of the block, so both values are on disk before
            // the read opens the file.
            s.setValue("frmMain/spinTimeout/Value", c.timeOut);
            s.setValue("frmMain/spinQueueLimit/Value", c.queue);
        }
        const ProgramOptions read = ReadProgramOptions(settings());
        EXPECT_EQ(read.TimeOut, c.expectedTimeOut) << c.timeOut.toString().toStdString();
        EXPECT_EQ(read.MaxQueueSize, c.expectedQueue) << c.queue.toString().toStdString();
    }
}

} // namespace
