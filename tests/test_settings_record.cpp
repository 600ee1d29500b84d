/*
 * Checks the default values, the change test and the one-based array of the settings record. The
 * record tests share globals: G_DeviceType holds the chosen type, G_Setting the edited settings
 * and G_SavedSetting the copy they are compared with. A comparison needs its order kept: choose a
 * type, fill G_Setting, copy it, then edit and ask IsSettingChanged. The fixture resets only
 * G_DeviceType, so a test that compares must fill both records itself.
 */
#include "settings/SettingsRecord.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class SettingsRecordTest : public ::testing::Test {
protected:
    void SetUp() override { G_DeviceType = DEVICE_TYPE_A; }
    void TearDown() override { G_DeviceType = 0; }
};

TEST_F(SettingsRecordTest, DefaultsFillEveryField) {
    G_DeviceType = DEVICE_TYPE_D;
    SettingsRecord r;
    // Values other than the defaults go in first, so the checks below prove that old contents are
    // overwritten: both texts must end empty and the count must go from 3 to 255.
    r.TelNum[3] = QStringLiteral("0312345678");
    r.CenterCmd[6] = QStringLiteral("D1");
    r.RedialCount = 3;
    SetDefaultSetting(r);

    EXPECT_EQ(r.Model, DEVICE_TYPE_D);
    EXPECT_FALSE(r.AllOffCall || r.EachOffCall || r.BlackOut || r.RegularMail || r.Receive ||
                 r.NumberAuth || r.ReceiveAfter1Min || r.WakeUpIgnore || r.FreeMessage || r.ExtFreeMessage);
    EXPECT_TRUE(r.KutenCode);
    EXPECT_TRUE(r.IdCodeUsable);
    EXPECT_EQ(r.Circuit, 1);
    EXPECT_EQ(r.MaxFullChars, 50);
    EXPECT_EQ(r.MaxHalfChars, 50);
    EXPECT_EQ(r.MojiLimit, 2);
    EXPECT_EQ(r.CharWaitTime, 10);
    EXPECT_EQ(r.AbortTimer, 120);
    EXPECT_EQ(r.CallTimer, 30);
    EXPECT_EQ(r.BlackOutTime, 1000);
    EXPECT_EQ(r.RedialCount, 255);
    EXPECT_EQ(r.RegularTime, 24);
    EXPECT_EQ(r.IdCode, QStringLiteral("テスト"));
    for (int n = 1; n <= kInputs; ++n) {
        EXPECT_EQ(r.InputType[n], 0);
        EXPECT_EQ(r.ChatterTime[n], 700);
    }
    for (int n = 1; n <= kDestinations; ++n) {
        EXPECT_FALSE(r.MustCall[n]);
        EXPECT_TRUE(r.TelNum[n].isEmpty());
        EXPECT_EQ(r.TelType[n], 0);
        EXPECT_TRUE(r.RecNumber[n].isEmpty());
        EXPECT_TRUE(r.CenterCmd[n].isEmpty());
    }
    const QString messages[kMessages] = {
        QStringLiteral("入力１　ＯＮ"), QStringLiteral("入力１　ＯＦＦ"), QStringLiteral("入力２　ＯＮ"),
        QStringLiteral("入力２　ＯＦＦ"), QStringLiteral("入力３　ＯＮ"), QStringLiteral("入力３　ＯＦＦ"),
        QStringLiteral("入力４　ＯＮ"), QStringLiteral("入力４　ＯＦＦ"), QStringLiteral("全解除"),
        QStringLiteral("停電"), QStringLiteral("復電"), QStringLiteral("定期通報"),
    };
    // Message counts from 1 and the plain array from 0: message 12 is compared with messages[11].
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(r.Message[n], messages[n - 1]) << n;
}

TEST_F(SettingsRecordTest, ChangeTestComparesEveryFieldButModel) {
    struct Case {
        const char* name;
        std::function<void(SettingsRecord&)> edit;
        bool changed;
    };
    // Texts compare by value: adding x and chopping it off again is no change, while d1 against D1
    // is one.
    const Case cases[] = {
        {"nothing", [](SettingsRecord&) {}, false},
        {"model only", [](SettingsRecord& r) { r.Model = DEVICE_TYPE_D; }, false},
        {"typed and deleted", [](SettingsRecord& r) { r.Message[5] += QLatin1Char('x'); r.Message[5].chop(1); }, false},
        {"case of one letter", [](SettingsRecord& r) { r.CenterCmd[2] = QStringLiteral("d1"); }, true},
        {"last message", [](SettingsRecord& r) { r.Message[12] = QStringLiteral("定期"); }, true},
        {"last centre", [](SettingsRecord& r) { r.CenterCmd[6] = QStringLiteral("D1"); }, true},
        {"fourth chatter time", [](SettingsRecord& r) { r.ChatterTime[4] = 720; }, true},
        {"one boolean", [](SettingsRecord& r) { r.WakeUpIgnore = true; }, true},
        {"last permitted number", [](SettingsRecord& r) { r.RecNumber[6] = QStringLiteral("1"); }, true},
        {"limit choice", [](SettingsRecord& r) { r.MojiLimit = 0; }, true},
    };
    for (const Case& c : cases) {
        // The settings are rebuilt for each case, or one edit would still stand in the next.
        // Centre command 2 is set before the copy, so the d1 case differs from the saved record in
        // letter case alone.
        SetDefaultSetting(G_Setting);
        G_Setting.CenterCmd[2] = QStringLiteral("D1");
        G_SavedSetting = G_Setting;
        c.edit(G_Setting);
        EXPECT_EQ(IsSettingChanged(), c.changed) << c.name;
    }
}

TEST_F(SettingsRecordTest, NoChangeWhileNoTypeIsChosen) {
    SetDefaultSetting(G_Setting);
    G_SavedSetting = G_Setting;
    G_Setting.IdCode = QStringLiteral("別");
    EXPECT_TRUE(IsSettingChanged());
    // The IdCode still differs from the saved one; only the type changes from here on, and both 0
    // and 7 make the answer false.
    G_DeviceType = 0;
    EXPECT_FALSE(IsSettingChanged());
    G_DeviceType = 7;
    EXPECT_FALSE(IsSettingChanged());
}

TEST(OneBasedTest, IndexesFromOneAndRefusesOutside) {
    OneBased<int, 3> a;
    a[1] = 10;
    a[3] = 30;
    // begin is element 1 and end lies one past element 3, although index 0 itself throws.
    EXPECT_EQ(*a.begin(), 10);
    EXPECT_EQ(*(a.end() - 1), 30);
    EXPECT_THROW(a[0], std::out_of_range);
    EXPECT_THROW(a[4], std::out_of_range);
}

}  // namespace
