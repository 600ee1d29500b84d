/*
 * Runs pipe-separated filters through QtFilterFromPipes and BothCasesFilter: missing case
 * spellings are added after the original patterns, while *.* stays single because it has no
 * letters.
 */
#include "platform/ui/QtUiServices.h"

#include <gtest/gtest.h>

TEST(FileFilter, PatternsInBothCases) {
    struct Case {
        const char* pipes;
        const char* qt;
    };
    for (const Case& c : {
             Case{"設定ファイル (*.INI)|*.INI", "設定ファイル (*.INI *.ini)"},
             Case{"設定ファイル (*.INI)|*.INI|すべてのファイル (*.*)|*.*", "設定ファイル (*.INI *.ini);;すべてのファイル (*.*)"},
             Case{"ログ (*.TXT;*.log)|*.TXT;*.log", "ログ (*.TXT *.log *.txt *.LOG)"},
         }) {
        EXPECT_EQ(BothCasesFilter(QtFilterFromPipes(QString::fromUtf8(c.pipes))), QString::fromUtf8(c.qt));
    }
}
