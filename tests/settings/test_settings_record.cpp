/*
 * Checks the defaults of a settings record, the comparison that tells whether a record was edited,
 * and the one-based array. The record tests start from DefaultSetting, change fields, and compare
 * with == or with SettingChanged, which leaves the model out. Each test builds its own records, so
 * none depends on another.
 */
#include "settings/SettingsRecord.h"

#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

// Joins several lambdas into one visitor: the using line puts their call operators into one
// overload set, and std::visit picks by pointer type. A field type in the key table without a
// matching lambda does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

class SettingsRecordTest : public ::testing::Test {};

// Every field gets its default, whatever the record held before: a field the defaults forget
// would keep a stale value here. Fields are reached through the settings file's key table.
TEST_F(SettingsRecordTest, DefaultsReplaceEveryField) {
    SettingsRecord r;
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        std::visit(Overloaded{
                       [](int16_t* v) { *v = static_cast<int16_t>(*v + 7); },
                       [](int32_t* v) { *v += 7; },
                       [](bool* v) { *v = !*v; },
                       [](QString* v) { *v += QStringLiteral("x"); },
                   },
                   k.Of(r));
    }
    r = DefaultSetting(DEVICE_TYPE_D);
    EXPECT_TRUE(r == DefaultSetting(DEVICE_TYPE_D));
    EXPECT_EQ(r.Model, DEVICE_TYPE_D);
    EXPECT_EQ(DefaultSetting(DEVICE_TYPE_A).Model, DEVICE_TYPE_A);
    // The two records differ in Model, which SettingChanged ignores, so this holds only while no
    // other default depends on the model.
    EXPECT_FALSE(SettingChanged(DefaultSetting(DEVICE_TYPE_A), DefaultSetting(DEVICE_TYPE_D)));
}

TEST_F(SettingsRecordTest, ChangeTestComparesEveryFieldButModel) {
    struct Case {
        const char* name;
        std::function<void(SettingsRecord&)> edit;
        bool changed;
    };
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
        SettingsRecord working = DefaultSetting(DEVICE_TYPE_A);
        // Set before the copy is taken, so that the "d1" case differs from saved in nothing but
        // letter case.
        working.CenterCmd[2] = QStringLiteral("D1");
        const SettingsRecord saved = working;
        c.edit(working);
        EXPECT_EQ(SettingChanged(working, saved), c.changed) << c.name;
    }
}

TEST(OneBasedTest, IndexesFromOneAndRefusesOutside) {
    OneBased<int, 3> a;
    a[1] = 10;
    a[3] = 30;
    // begin() is index 1 and end() - 1 is index 3, so iteration and operator[] cover the same
    // elements.
    EXPECT_EQ(*a.begin(), 10);
    EXPECT_EQ(*(a.end() - 1), 30);
    EXPECT_THROW(a[0], std::out_of_range);
    EXPECT_THROW(a[4], std::out_of_range);
}

}  // namespace
