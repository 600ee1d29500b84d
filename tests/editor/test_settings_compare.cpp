// Two settings compared as the device would hold them: the core routine and kv500cli diff.
#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kFixtures = QStringLiteral(KV_SOURCE_DIR "/tests/fixtures/");

class SettingsCompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadProgramData();
    }
    static QStringList Lines(const SettingsComparison& c) {
        QStringList lines;
        for (const SettingsDifference& d : c.differences) lines << DifferenceLine(d);
        return lines;
    }

    TempProgramFolder folder_;
};

struct CliRun {
    int rc;
    QString out;
    QString err;
};
CliRun Cli(const QStringList& args) {
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.rc = RunCli(args, out, err);
    return r;
}

TEST_F(SettingsCompareTest, FixtureFilesCompareByField) {
    struct Case {
        const char* b;
        int rc;
        QString out;
    };
    const Case cases[] = {
        {"site-a.INI", kCliOk, QStringLiteral("２つの設定ファイルの内容は一致しています。\n")},
        // One number and one message changed: exactly those two lines.
        {"site-b.INI", kCliError,
         QStringLiteral("通報先２ 電話番号\t09012345678\t09087654321\n"
                        "入力２ ON メッセージ\t入力２　ＯＮ\tガス漏れ警報\n")},
        // The same settings for the other type.
        {"site-d.INI", kCliError, QStringLiteral("機種\tKavrin 500A（アナログ回線タイプ）\tKavrin 500D（携帯電話タイプ）\n")},
    };
    for (const Case& c : cases) {
        const CliRun r = Cli({QStringLiteral("diff"), kFixtures + QStringLiteral("site-a.INI"), kFixtures + QLatin1String(c.b)});
        EXPECT_EQ(r.rc, c.rc) << c.b;
        EXPECT_EQ(r.out, c.out) << c.b;
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST_F(SettingsCompareTest, WhatTheDeviceHoldsAlikeIsEqual) {
    SettingsRecord a = DefaultSetting(DEVICE_TYPE_A);
    a.FreeMessage = true;
    a.KutenCode = false;
    struct Case {
        const char* what;
        std::function<void(SettingsRecord&)> change;
        bool onlyWithAll;  // differs in a field the image does not carry
    };
    const Case cases[] = {
        // Half-width and full-width forms that have one free-message code.
        {"same bytes", [](SettingsRecord& r) { r.Message[1] = QStringLiteral("ｱON1"); }, false},
        // Both are 35 steps of 20 ms.
        {"same steps", [](SettingsRecord& r) { r.ChatterTime[2] = 710; }, false},
        {"limit", [](SettingsRecord& r) { r.MaxHalfChars = 40; }, true},
        {"limit choice", [](SettingsRecord& r) { r.MojiLimit = 1; }, true},
    };
    a.Message[1] = QStringLiteral("アＯＮ１");
    a.ChatterTime[2] = 700;
    ASSERT_EQ(TheProgramData().Codec().EncodeMessage(QStringLiteral("ｱON1"), true, false, false), TheProgramData().Codec().EncodeMessage(a.Message[1], true, false, false));
    for (const Case& c : cases) {
        SettingsRecord b = a;
        c.change(b);
        EXPECT_TRUE(CompareSettings(a, b, TheProgramData()).Equal()) << c.what << ": " << Lines(CompareSettings(a, b, TheProgramData())).join(u'|').toStdString();
        EXPECT_EQ(CompareSettings(a, b, TheProgramData(), true).Equal(), !c.onlyWithAll) << c.what;
    }
}

TEST_F(SettingsCompareTest, DifferencesInTheWindowsWords) {
    const SettingsRecord a = DefaultSetting(DEVICE_TYPE_A);
    SettingsRecord b = a;
    b.TelType[1] = 2;
    b.TelNum[1] = QStringLiteral("09012345678");
    b.CenterCmd[1] = QStringLiteral("0990512001D5D2D9#D1D8#D1D7");
    b.MustCall[1] = true;
    b.RegularTime = 12;
    b.RedialCount = 3;
    b.BlackOutTime = 60000;
    b.ChatterTime[4] = 1500;
    b.InputType[3] = 1;
    b.Circuit = 2;
    b.RegularMail = true;
    b.RecNumber[1] = QStringLiteral("0311112222");
    b.Message[12] = QStringLiteral("定期連絡");
    EXPECT_EQ(Lines(CompareSettings(a, b, TheProgramData())),
              (QStringList{
                  QStringLiteral("通報先１ 種類\t(設定しない)\t携帯メール（携帯電話に文字メッセージで通報）"),
                  QStringLiteral("通報先１ 電話番号\t（なし）\t09012345678"),
                  QStringLiteral("通報先１ 携帯メールセンター\t（なし）\tそらいろメールセンター"),
                  QStringLiteral("通報先１ 必ず通報\t何所か１ヵ所\t必ず通報"),
                  QStringLiteral("定期通報\tしない\tする"),
                  QStringLiteral("定期通報時間\t24時間毎\t12時間毎"),
                  QStringLiteral("リダイヤル回数\t制限無し\t３回"),
                  QStringLiteral("停電判定時間\t1秒\t1分"),
                  QStringLiteral("電話回線の種類\tプッシュ回線\tダイヤル回線"),
                  QStringLiteral("入力信号の接点仕様 入力信号３\tα接点（チェックなし）\tβ接点（チェックあり）"),
                  QStringLiteral("入力信号の判定時間 入力４\t700 ms\t1500 ms"),
                  QStringLiteral("着信を受け付ける電話番号1\t（なし）\t0311112222"),
                  QStringLiteral("定期通報 メッセージ\t定期通報\t定期連絡"),
              }));
    // Values the page shows alike are told apart by what is stored.
    SettingsRecord c = a;
    c.RedialCount = 10;
    EXPECT_EQ(Lines(CompareSettings(c, a, TheProgramData())), QStringList{QStringLiteral("リダイヤル回数\t１０回\t制限無し")});
}

TEST_F(SettingsCompareTest, RecordWithoutImageIsNotCompared) {
    const SettingsRecord a = DefaultSetting(DEVICE_TYPE_A);
    SettingsRecord b = a;
    b.RegularTime = 300;  // one byte in the image
    const SettingsComparison c = CompareSettings(a, b, TheProgramData());
    EXPECT_EQ(c.unbuildable, 2);
    EXPECT_FALSE(c.Equal());
    EXPECT_TRUE(c.differences.empty());
    EXPECT_FALSE(c.problem.isEmpty());
}

TEST_F(SettingsCompareTest, DiffRefusesWhatItCannotCompare) {
    const QString a = kFixtures + QStringLiteral("site-a.INI");
    const QString missing = folder_.file(QStringLiteral("ない.INI"));
    const QString bad = folder_.file(QStringLiteral("bad.INI"));
    WriteBytes(bad, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("定期通報時間=300")}));
    struct Case {
        QStringList args;
        QString errPart;
    };
    const Case cases[] = {
        {{QStringLiteral("diff"), a}, QStringLiteral("diff コマンドの引数は")},
        {{QStringLiteral("diff"), a, a, QStringLiteral("--type"), QStringLiteral("X")}, QStringLiteral("--type には A か D")},
        {{QStringLiteral("diff"), a, missing}, missing + QStringLiteral(" が見つかりません。")},
        {{QStringLiteral("diff"), bad, a}, bad + QStringLiteral(": 本体メモリイメージを作れませんでした")},
    };
    for (const Case& c : cases) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.rc, kCliUsage) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.errPart)) << r.err.toStdString();
    }
}

TEST_F(SettingsCompareTest, DiffAllListsFieldsTheImageLacks) {
    const QString a = folder_.file(QStringLiteral("a.INI"));
    const QString b = folder_.file(QStringLiteral("b.INI"));
    WriteBytes(a, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("送信最大半角文字数=50")}));
    WriteBytes(b, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("送信最大半角文字数=40")}));
    EXPECT_EQ(Cli({QStringLiteral("diff"), a, b}).rc, kCliOk);
    const CliRun all = Cli({QStringLiteral("diff"), QStringLiteral("--all"), a, b});
    EXPECT_EQ(all.rc, kCliError);
    EXPECT_EQ(all.out, QStringLiteral("送信最大半角文字数\t50\t40\n"));
}

}  // namespace
