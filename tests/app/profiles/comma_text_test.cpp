/*
 * Checks the comma text format in both directions: table cases fix how split cuts a text into
 * entries, and a round trip shows that join quotes whatever split would otherwise cut.
 */
#include <gtest/gtest.h>

#include "CommaText.h"

namespace {

TEST(CommaText, SplitsOnCommasAndBlanksWithQuotesGrouping) {
    struct Case {
        const char* text;
        QStringList entries;
    };
    // Blanks beside a comma add no entry, but two commas in a row do.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a,b,c", {"a", "b", "c"}},
        {"a, b ,c", {"a", "b", "c"}},
        {"1280x720 (HD)", {"1280x720", "(HD)"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"\"1280x720 (HD)\",b", {"1280x720 (HD)", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"unclosed", {"unclosed"}},
        {"原始尺寸,320x240", {QString::fromUtf8("原始尺寸"), "320x240"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommaText::split(QString::fromUtf8(c.text)), c.entries) << c.text;
}

TEST(CommaText, JoinQuotesWhatSplitWouldBreak) {
    // A list of one empty entry cannot be joined to an empty text, because split turns that into
    // no entries.
    const QList<QStringList> lists = {
        {"common", "0", QString::fromUtf8("常用视频")},
        {"a b", "c,d", "e\"f", ""},
        {""},
    };
    for (const QStringList& l : lists)
        EXPECT_EQ(CommaText::split(CommaText::join(l)), l) << CommaText::join(l).toStdString();
    EXPECT_EQ(CommaText::join({"hd", "1", "x"}), "hd,1,x");
}

} // namespace
