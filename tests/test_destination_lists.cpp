/*
 * Checks how the lookup lists behind the destination editors are filled from the program data.
 * SelectTypeLookupLists fills the mail-centre and answer lists with their notes for one device
 * type, and SelectFixedLookupLists fills the tables that take no type. The lists are global and
 * outlive a test, so each test selects what it needs after creating its own program folder.
 */
#include "editor/DestinationLists.h"
#include "encoding/LookupLists.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

TEST(DestinationLists, TypeListsStartWithUserSettingAndNotesFollowTheirOrder) {
    TempProgramFolder folder;
    for (int16_t type : {DEVICE_TYPE_A, DEVICE_TYPE_D}) {
        SelectTypeLookupLists(type, ReadProgramData());
        for (const CStringList* list : {&G_CenterList, &G_AnswerList}) {
            ASSERT_GT(list->Count(), 1);
            EXPECT_EQ(list->Strings(0), kUserSetting);
            EXPECT_EQ(list->GetObject(0).toText(), QString());
        }
        // Notes are matched to centres by position, so both lists need the same length and order.
        ASSERT_EQ(G_CenterNotes.Count(), G_CenterList.Count());
        ASSERT_EQ(G_AnswerNotes.Count(), G_AnswerList.Count());
        for (int32_t i = 0; i < G_CenterList.Count(); ++i) EXPECT_EQ(G_CenterNotes.Strings(i), G_CenterList.Strings(i));
        EXPECT_FALSE(G_CenterNotes.GetObject(1).toText().isEmpty());
        EXPECT_FALSE(FreeRingProcedure().isEmpty());
        EXPECT_FALSE(ToneModemProcedure().isEmpty());
    }
    // A second read replaces, never appends.
    const int32_t count = G_CenterList.Count();
    SelectTypeLookupLists(DEVICE_TYPE_D, ReadProgramData());
    EXPECT_EQ(G_CenterList.Count(), count);
}

TEST(DestinationLists, FixedTablesAreSortedAndSearchable) {
    TempProgramFolder folder;
    SelectFixedLookupLists(ReadProgramData());
    // The cast gives the three pointers one type, which the braced list needs.
    for (const CStringList* list : {&PrefixTable(), &CompanyTable(), static_cast<const CStringList*>(&G_NoEntryList)}) {
        ASSERT_GT(list->Count(), 0);
        EXPECT_TRUE(list->Sorted());
        int32_t at = -1;
        EXPECT_TRUE(list->Find(list->Strings(list->Count() - 1), at));
    }
    // Every company names an entry of the mail-centre list.
    SelectTypeLookupLists(DEVICE_TYPE_A, ReadProgramData());
    // A company's object is the name of its mail centre, not a procedure; a misspelt name gives -1
    // here.
    for (int32_t i = 0; i < CompanyTable().Count(); ++i)
        EXPECT_GE(G_CenterList.IndexOf(CompanyTable().GetObject(i).toText()), 0) << CompanyTable().Strings(i).toStdString();
}

TEST(DestinationLists, MissingFileGivesEmptyListsButTheUserEntry) {
    TempProgramFolder folder(false);
    SelectTypeLookupLists(DEVICE_TYPE_A, ReadProgramData());
    SelectFixedLookupLists(ReadProgramData());
    EXPECT_EQ(G_CenterList.Count(), 1);
    EXPECT_EQ(G_AnswerList.Count(), 1);
    // Lists filled by an earlier test must be emptied too, not just left alone.
    EXPECT_EQ(PrefixTable().Count(), 0);
    EXPECT_EQ(G_NoEntryList.Count(), 0);
    EXPECT_TRUE(FreeRingProcedure().isEmpty());
}

}  // namespace
