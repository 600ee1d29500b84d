#include "serial/mdlAPIErr.h"

#include "platform/CommPort.h"

#include <QSet>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::vector<int32_t> kListed = {
    1, 2, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 20, 22, 23, 24, 31, 38, 39, 52, 53, 55, 57, 58,
    60, 66, 67, 80, 82, 83, 85, 86, 87, 101, 104, 107, 108, 109, 111, 112, 114, 117, 118, 119,
    120, 122, 123, 124, 129, 130, 133, 134, 135, 138, 142, 144, 145, 146, 147, 149, 151, 153,
    157, 159, 160, 161, 170, 173, 174, 180, 182, 183, 186, 188, 189, 190, 191, 192, 193, 194,
    195, 196, 197, 198, 199, 202, 203, 206, 209, 230, 254, 255, 266, 267, 275, 276, 277, 278,
    282, 487, 534, 994, 996, 997, 1002, 1003, 1004, 1006, 1007, 1009, 1010, 1011, 1012, 1013,
    1021, 1051, 1052, 1057, 1059, 1063, 1064, 1065, 1071, 1074, 1076, 1078, 1100, 1101, 1102,
    1106, 1107, 1111, 1114, 1117, 1119, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1128, 1129,
    1200, 1201, 1202, 1204, 1205, 1206, 1208, 1209, 1210, 1211, 1212, 1213, 1214, 1215, 1216,
    1217, 1218, 1221, 1307, 1308, 1310, 1315, 1318, 1324, 1327, 1328, 1329, 1331, 1335, 1336,
    1337, 1338, 1343, 1344, 1345, 1346, 1347, 1348, 1349, 1351, 1352, 1353, 1354, 1356, 1357,
    1358, 1359, 1360, 1361, 1365, 1367, 1368, 1379, 1383, 1388, 1392, 1393, 1400, 1401, 1402,
    1403, 1404, 1405, 1407, 1409, 1410, 1411, 1412, 1413, 1414, 1418, 1419, 1421, 1422, 1424,
    1425, 1426, 1427, 1428, 1429, 1431, 1432, 1435, 1436, 1438, 1439, 1441, 1443, 1444, 1448,
    1449, 1500, 1501, 1503, 1751, 1752, 1753, 1784, 1793, 1799, 1800, 1801, 1803, 1804, 1805,
    1810, 1899, 2202, 2404};

const QString kSharedRun = QStringLiteral("オペレーティング システムは 引数 を実行できません。");
const QString kSharedApp = QStringLiteral("オペレーティング システムはこのアプリケーション プログラムを実行できません。");

}  // namespace

TEST(ApiErrorText, TableHoldsExactlyTheListedNumbers) {
    ASSERT_EQ(kListed.size(), 253u);
    std::vector<int32_t> found;
    for (int32_t n = -1000; n <= 70000; ++n)
        if (!ApiErrorText(n).isEmpty()) found.push_back(n);
    EXPECT_EQ(found, kListed);
}

TEST(ApiErrorText, QuotedRowsLetterForLetter) {
    const struct { int32_t n; const char* text; } rows[] = {
        {1, "関数が正しくありません。"},
        {2, "システムは指定されたファイルを見つけることができません。"},
        {5, "アクセスは拒否されました。"},
        {6, "内部ファイル識別子が正しくありません。"},
        {31, "システムにアタッチしているデバイスが機能していません。"},
        {87, "パラメータが正しくありません。"},
        {120, "入力されたAPI は､ Windows/NTモードでのみ動作します。"},
        {122, "システム コールに渡されたデータ領域が小さすぎます。"},
        {170, "要求されたリソースは使用中です。"},
        {191, "引数 はWindows/NTモードでは実行できません。"},
        {996, "重複I/Oイベントがシグナル状態ではありません。"},
        {997, "重複I/O操作が進行中です。"},
        {1117, "I/Oデバイス エラーのため要求を実行できませんでした。"},
        {1121, "シリアルI/Oのタイムアウトです。"},
        {1784, "供給されたユーザー バッファは､ 要求された操作に対しては無効です。"},
    };
    for (const auto& r : rows) EXPECT_EQ(ApiErrorText(r.n), QString::fromUtf8(r.text)) << r.n;
}

TEST(ApiErrorText, OwnTextsDescribeTheirOwnNumber) {
    const struct { int32_t n; const char* text; } rows[] = {
        {104, "割り込み処理中は排他セマフォを要求できません。"},  // ERROR_INVALID_AT_INTERRUPT_TIME
        {149, "SUBST されているドライブ上のディレクトリに､ ドライブを JOIN しようとしました。"},  // ERROR_IS_SUBST_TARGET
        {1106, "マルチボリューム パーティションの新しいテープにアクセスしたときに､ 現在のブロック サイズが正しくありませんでした。"},  // ERROR_INVALID_BLOCK_LENGTH
        {1107, "テープを読み込むときにテープのパーティション情報が見つかりませんでした。"},  // ERROR_DEVICE_NOT_PARTITIONED
        {1432, "単一選択リスト ボックスに対するメッセージが無効です。"},  // ERROR_INVALID_LB_MESSAGE
    };
    for (const auto& r : rows) EXPECT_EQ(ApiErrorText(r.n), QString::fromUtf8(r.text)) << r.n;
}

TEST(ApiErrorText, SharedTextsAndConventions) {
    for (int32_t n : {182, 188, 189, 190, 192, 194, 195, 198, 202}) EXPECT_EQ(ApiErrorText(n), kSharedRun) << n;
    EXPECT_EQ(ApiErrorText(196), kSharedApp);
    EXPECT_EQ(ApiErrorText(199), kSharedApp);

    int withComma = 0;
    QSet<QString> others;
    int otherCount = 0;
    for (int32_t n : kListed) {
        const QString t = ApiErrorText(n);
        if (t.contains(QStringLiteral("､ "))) ++withComma;
        EXPECT_FALSE(t.contains(u'、')) << n;                          // only the half-width form
        EXPECT_EQ(t.count(u'､'), t.count(QStringLiteral("､ "))) << n;  // always followed by a blank
        EXPECT_FALSE(t.contains(u'%')) << n;                           // placeholders read 引数
        EXPECT_TRUE(t.endsWith(u'。')) << n;
        if (t != kSharedRun && t != kSharedApp) {
            others.insert(t);
            ++otherCount;
        }
    }
    EXPECT_EQ(withComma, 53);
    EXPECT_EQ(otherCount, 253 - 11);
    EXPECT_EQ(others.size(), otherCount);  // every other number has a text of its own
}

TEST(ApiErrorText, UnlistedNumbersGiveTheEmptyText) {
    for (int32_t n : {0, 8, 27, 288, 995, 3, 65535, -1, -5, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(ApiErrorText(n).isEmpty()) << n;
}

TEST(FetchLastAPIError, StoresNumberAndText) {
    SetLastAPIError(5);
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 5);
    EXPECT_EQ(LastAPIErrorText(), QStringLiteral("アクセスは拒否されました。"));

    SetLastAPIError(8);  // reported, but without a text
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 8);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());

    SetLastAPIError(0);
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 0);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());

    SetLastAPIError(87);
    FetchLastAPIError();
    ClearLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 0);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());
}

TEST(FetchLastAPIError, LastSystemErrorBelongsToTheThread) {
    SetLastAPIError(170);
    std::thread([] { SetLastAPIError(6); }).join();
    EXPECT_EQ(GetLastAPIError(), 170);
}

TEST(FetchLastAPIError, PortFailuresMapToNumbersWithTexts) {
    const struct { int err; int32_t n; } rows[] = {
        {ENOENT, 2}, {EACCES, 5}, {EBUSY, 5}, {EBADF, 6}, {EINVAL, 87}, {EIO, 1117},
    };
    for (const auto& r : rows) {
        SetLastAPIError(static_cast<int32_t>(win::ErrorFromErrno(r.err, true)));
        FetchLastAPIError();
        EXPECT_EQ(LastAPIErrorNumber(), r.n) << r.err;
        EXPECT_FALSE(LastAPIErrorText().isEmpty()) << r.n;
    }
}
