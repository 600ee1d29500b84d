/*
 * Checks the lookup lists behind the destination editor: those that depend on the device type and
 * the fixed tables of prefixes, companies and no-entry numbers. Each test sets up a
 * TempProgramFolder before it calls ReadProgramData, then builds DestinationLists from that data.
 * Changes made through a DestinationLists must stay in it and must not reach the ProgramData it
 * came from. The last test passes false to the folder and expects no table rows beyond the user
 * entry.
 */
#include "editor/DestinationLists.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

TEST(DestinationLists, TypeListsStartWithUserSettingAndNotesFollowTheirOrder) {
    TempProgramFolder folder;
    const ProgramData data = ReadProgramData();
    for (int16_t type : {DEVICE_TYPE_A, DEVICE_TYPE_D}) {
        const DestinationLists lists(data, type);
        const TypeLookupLists& t = lists.Type();
        for (const StringList* list : {&t.centers, &t.answers}) {
            ASSERT_GT(list->Count(), 1);
            EXPECT_EQ(list->Strings(0), kUserSetting);
            EXPECT_EQ(list->GetObject(0)->toText(), QString());
        }
        // The counts are asserted, not just expected, because the loop below uses one index for
        // both lists.
        ASSERT_EQ(t.centerNotes.Count(), t.centers.Count());
        ASSERT_EQ(t.answerNotes.Count(), t.answers.Count());
        for (int32_t i = 0; i < t.centers.Count(); ++i) EXPECT_EQ(t.centerNotes.Strings(i), t.centers.Strings(i));
        EXPECT_FALSE(t.centerNotes.GetObject(1)->toText().isEmpty());
        EXPECT_FALSE(t.fixed.freeRing.isEmpty());
        EXPECT_FALSE(t.fixed.toneModem.isEmpty());
    }
    // A type change replaces the lists, entry 0 included, never appends; the data keeps its own.
    DestinationLists lists(data, DEVICE_TYPE_A);
    EXPECT_TRUE(lists.Type().centers.PutObject(0, ListValue::Text(QStringLiteral("D9D8"))));
    lists.SelectType(DEVICE_TYPE_D);
    EXPECT_EQ(lists.Type().centers.Count(), data.TypeLists(DEVICE_TYPE_D).centers.Count());
    EXPECT_EQ(lists.Type().centers.GetObject(0)->toText(), QString());
    EXPECT_TRUE(lists.Type().centers.PutObject(0, ListValue::Text(QStringLiteral("D9D8"))));
    // The text put into entry 0 two lines of code earlier must not show up here, so lists has to
    // work on its own copy.
    EXPECT_EQ(data.TypeLists(DEVICE_TYPE_D).centers.GetObject(0)->toText(), QString());
}

TEST(DestinationLists, FixedTablesAreSortedAndSearchable) {
    TempProgramFolder folder;
    const ProgramData data = ReadProgramData();
    const DestinationLists lists(data, DEVICE_TYPE_A);
    for (const StringList* list : {&lists.Prefixes(), &lists.Companies(), &lists.NoEntry()}) {
        ASSERT_GT(list->Count(), 0);
        EXPECT_TRUE(list->Sorted());
        // Find reports the position through this variable, but only its result is checked.
        // Searching for the last entry exercises the lookup at the far end of the sorted table.
        int32_t at = -1;
        EXPECT_TRUE(list->Find(*list->Strings(list->Count() - 1), at));
    }
    // Every company names an entry of the mail-centre list.
    for (int32_t i = 0; i < lists.Companies().Count(); ++i)
        EXPECT_GE(lists.Type().centers.IndexOf(lists.Companies().GetObject(i)->toText()), 0)
            << lists.Companies().Strings(i)->toStdString();
}

TEST(DestinationLists, MissingFileGivesEmptyListsButTheUserEntry) {
    TempProgramFolder folder(false);
    const ProgramData data = ReadProgramData();
    const DestinationLists lists(data, DEVICE_TYPE_A);
    EXPECT_EQ(lists.Type().centers.Count(), 1);
    EXPECT_EQ(lists.Type().answers.Count(), 1);
    EXPECT_EQ(lists.Prefixes().Count(), 0);
    EXPECT_EQ(lists.NoEntry().Count(), 0);
    EXPECT_TRUE(lists.Type().fixed.freeRing.isEmpty());
}

}  // namespace
