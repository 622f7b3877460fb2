#include "download/timestamp.h"

#include <gtest/gtest.h>

TEST(TimeStamp, ShortDateThenTwelveHourClockWithDesignator) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate date(2024, 3, 7);
    EXPECT_EQ(FormatTimeStamp(QDateTime(date, QTime(14, 5)), us), "3/7/24 02:05PM");
    // Midnight and noon are 12 on a 12-hour clock.
    EXPECT_EQ(FormatTimeStamp(QDateTime(date, QTime(0, 9)), us), "3/7/24 12:09AM");
    EXPECT_EQ(FormatTimeStamp(QDateTime(date, QTime(12, 0)), us), "3/7/24 12:00PM");
}

TEST(TimeStamp, FollowsTheLocaleDateAndDesignators) {
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 30));
    EXPECT_EQ(FormatTimeStamp(when, de),
              de.toString(when.date(), QLocale::ShortFormat) + " 09:30" + de.amText());
}
