/*
 * Tests two lookups: SystemErrorNumber turns an errno, plus whether a port was being opened, into
 * a system error number, and SystemErrorText turns such a number into its Japanese message. The
 * first test chains them over a range of errno values, the way a port failure becomes readable.
 * The others compare chosen rows with literal texts, or scan a range of numbers for spelling rules
 * and accidental duplicates.
 */
#include "serial/SystemErrorTexts.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Several numbers carry this same sentence, so the duplicate scan has to exempt it.
const QString kSharedRun = QStringLiteral("オペレーティング システムは 引数 を実行できません。");
const QString kSharedApp = QStringLiteral("オペレーティング システムはこのアプリケーション プログラムを実行できません。");

}  // namespace

// Every number a link can report has a text.
TEST(SystemErrorText, EveryNumberOfThePortLayerHasAText) {
    for (int err = 0; err < 4096; ++err) {
        // The flag can change the result for the same errno: ENODEV gives 2 while opening and 31
        // otherwise, so both cases are walked.
        for (bool opening : {true, false}) {
            const auto n = static_cast<int32_t>(SystemErrorNumber(err, opening));
            // 0 means no failure and has the empty text; without this guard errno 0 would fail the
            // check.
            if (n != 0) {
                EXPECT_FALSE(SystemErrorText(n).isEmpty()) << "errno " << err << " -> " << n;
            }
        }
    }
}

TEST(SystemErrorText, QuotedRowsLetterForLetter) {
    const struct { int32_t n; const char* text; } rows[] = {
        {1, "関数が正しくありません。"},
        {2, "システムは指定されたファイルを見つけることができません。"},
        {4, "システムはファイルを開くことができません。"},
        {5, "アクセスは拒否されました。"},
        {6, "内部ファイル識別子が正しくありません。"},
        {8, "このコマンドを実行するのに十分な記憶域がありません。"},
        {31, "システムにアタッチしているデバイスが機能していません。"},
        {87, "パラメータが正しくありません。"},
        {120, "入力されたAPI は､ Windows/NTモードでのみ動作します。"},
        {122, "システム コールに渡されたデータ領域が小さすぎます。"},
        {170, "要求されたリソースは使用中です。"},
        {191, "引数 はWindows/NTモードでは実行できません。"},
        {995, "スレッドの終了またはアプリケーションの要求によって､ I/O 処理は中止されました。"},
        {996, "重複I/Oイベントがシグナル状態ではありません。"},
        {997, "重複I/O操作が進行中です。"},
        {1117, "I/Oデバイス エラーのため要求を実行できませんでした。"},
        {1121, "シリアルI/Oのタイムアウトです。"},
        {1784, "供給されたユーザー バッファは､ 要求された操作に対しては無効です。"},
    };
    for (const auto& r : rows) EXPECT_EQ(SystemErrorText(r.n), QString::fromUtf8(r.text)) << r.n;
}

TEST(SystemErrorText, OwnTextsDescribeTheirOwnNumber) {
    const struct { int32_t n; const char* text; } rows[] = {
        {104, "割り込み処理中は排他セマフォを要求できません。"},  // ERROR_INVALID_AT_INTERRUPT_TIME
        {149, "SUBST されているドライブ上のディレクトリに､ ドライブを JOIN しようとしました。"},  // ERROR_IS_SUBST_TARGET
        {1106, "マルチボリューム パーティションの新しいテープにアクセスしたときに､ 現在のブロック サイズが正しくありませんでした。"},  // ERROR_INVALID_BLOCK_LENGTH
        {1107, "テープを読み込むときにテープのパーティション情報が見つかりませんでした。"},  // ERROR_DEVICE_NOT_PARTITIONED
        {1432, "単一選択リスト ボックスに対するメッセージが無効です。"},  // ERROR_INVALID_LB_MESSAGE
    };
    for (const auto& r : rows) EXPECT_EQ(SystemErrorText(r.n), QString::fromUtf8(r.text)) << r.n;
}

TEST(SystemErrorText, SharedTextsAndConventions) {
    // 191 is left out although its neighbours share the sentence: it has a text of its own, pinned
    // above.
    for (int32_t n : {182, 188, 189, 190, 192, 194, 195, 198, 202}) EXPECT_EQ(SystemErrorText(n), kSharedRun) << n;
    EXPECT_EQ(SystemErrorText(196), kSharedApp);
    EXPECT_EQ(SystemErrorText(199), kSharedApp);

    // The texts keep the table's conventions, and no two numbers share a text by mistake.
    QMap<QString, int32_t> firstWith;
    for (int32_t n = 0; n <= 3000; ++n) {
        const QString t = SystemErrorText(n);
        if (t.isEmpty()) continue;
        EXPECT_FALSE(t.contains(u'、')) << n;                          // only the half-width form
        EXPECT_EQ(t.count(u'､'), t.count(QStringLiteral("､ "))) << n;  // always followed by a blank
        EXPECT_FALSE(t.contains(u'%')) << n;                           // placeholders read 引数
        EXPECT_TRUE(t.endsWith(u'。')) << n;
        // Placed after the spelling checks, so the shared sentences still have to meet them.
        if (t == kSharedRun || t == kSharedApp) continue;
        EXPECT_FALSE(firstWith.contains(t)) << n << " has the text of " << firstWith.value(t);
        // On a duplicate this replaces the stored number, so a third one would be reported against
        // the second, not the first.
        firstWith.insert(t, n);
    }
}

TEST(SystemErrorText, UnlistedNumbersGiveTheEmptyText) {
    // 3 lies between 2 and 4, which have texts, so a gap must not borrow a neighbour's. Negative
    // numbers and the INT32 limits must give the empty text like other unlisted numbers.
    for (int32_t n : {0, 27, 288, 3, 65535, -1, -5, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(SystemErrorText(n).isEmpty()) << n;
}

TEST(SystemErrorNumber, PortFailuresMapToNumbersWithTexts) {
    const struct { int err; bool opening; int32_t n; } rows[] = {
        {ENOENT, true, 2}, {ENODEV, true, 2}, {ENODEV, false, 31}, {EACCES, true, 5}, {EBUSY, true, 5},
        {EBADF, false, 6}, {EINVAL, false, 87}, {ETIMEDOUT, false, 1121}, {EIO, false, 1117},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SystemErrorNumber(r.err, r.opening), r.n) << r.err;
        EXPECT_FALSE(SystemErrorText(r.n).isEmpty()) << r.n;
    }
    EXPECT_EQ(SystemErrorNumber(0), 0);
}
