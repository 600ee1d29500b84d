/*
 * Checks the table of system error texts and the way an error number reaches it. One test reads
 * the port layer's sources at run time and demands a text for the error names found there, so a
 * newly used number without a text fails here. Others compare texts letter for letter and hold the
 * table to its punctuation and uniqueness rules. The FetchLastAPIError tests follow the path from
 * the thread's last error, through the fetch, to the stored number and text. That stored pair
 * outlives a single fetch, so the tests set a number before they look at it.
 */
#include "serial/mdlAPIErr.h"

#include "platform/CommPort.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString kSharedRun = QStringLiteral("オペレーティング システムは 引数 を実行できません。");
const QString kSharedApp = QStringLiteral("オペレーティング システムはこのアプリケーション プログラムを実行できません。");

}  // namespace

// Every number the port layer can leave as last error has a text: the numbers it maps errno
// values to, and every ERROR_ name its sources set.
TEST(ApiErrorText, EveryNumberOfThePortLayerHasAText) {
    // Sweeps far past the errno values in use, so the fallback for unknown values is tested along
    // with the named ones. Both values of opening are tried because the mapping may depend on it.
    for (int err = 0; err < 4096; ++err) {
        for (bool opening : {true, false}) {
            const auto n = static_cast<int32_t>(win::ErrorFromErrno(err, opening));
            // 0 stands for no error and has the empty text.
            if (n != 0) {
                EXPECT_FALSE(ApiErrorText(n).isEmpty()) << "errno " << err << " -> " << n;
            }
        }
    }

    auto read = [](const char* name) {
        QFile f(QStringLiteral(KV_SOURCE_DIR "/platform/") + QLatin1String(name));
        // EXPECT and not ASSERT, which needs a function returning void. An unreadable file gives
        // an empty string.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll());
    };
    QMap<QString, int32_t> numbers;
    // Matches one fixed form, such as "constexpr DWORD ERROR_X = 5;", which gives ERROR_X the
    // number 5. A declaration written otherwise, say in hexadecimal, is not collected, and a use
    // of its name then stops the test below.
    const QRegularExpression declared(QStringLiteral("constexpr DWORD (ERROR_\\w+) = (\\d+);"));
    for (const auto& m : declared.globalMatch(read("CommPort.h"))) numbers[m.captured(1)] = m.captured(2).toInt();
    ASSERT_FALSE(numbers.isEmpty());
    int used = 0;
    // Searches plain text, so a name that stands in a comment counts as used too.
    const QRegularExpression use(QStringLiteral("\\bERROR_[A-Z_]+\\b"));
    for (const char* file : {"CommPort.cpp", "CommPortTty.cpp", "CommPortSim.cpp"}) {
        for (const auto& m : use.globalMatch(read(file))) {
            const QString name = m.captured(0);
            if (name == QStringLiteral("ERROR_SUCCESS")) continue;
            ASSERT_TRUE(numbers.contains(name)) << name.toStdString();
            EXPECT_FALSE(ApiErrorText(numbers[name]).isEmpty()) << file << ": " << name.toStdString();
            ++used;
        }
    }
    // Guards against a pattern that no longer finds anything, with which the loop would pass
    // without checking.
    EXPECT_GT(used, 0);
}

TEST(ApiErrorText, QuotedRowsLetterForLetter) {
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

// Numbers that share a text on purpose are pinned first; the loop then treats a repetition of any
// other text as an error.
TEST(ApiErrorText, SharedTextsAndConventions) {
    for (int32_t n : {182, 188, 189, 190, 192, 194, 195, 198, 202}) EXPECT_EQ(ApiErrorText(n), kSharedRun) << n;
    EXPECT_EQ(ApiErrorText(196), kSharedApp);
    EXPECT_EQ(ApiErrorText(199), kSharedApp);

    // The texts keep the table's conventions, and no two numbers share a text by mistake.
    QMap<QString, int32_t> firstWith;
    for (int32_t n = 0; n <= 3000; ++n) {
        const QString t = ApiErrorText(n);
        if (t.isEmpty()) continue;
        EXPECT_FALSE(t.contains(u'、')) << n;                          // only the half-width form
        // Compares two counts: a text with two commas, one of them not followed by a blank, gives
        // 2 against 1 and fails.
        EXPECT_EQ(t.count(u'､'), t.count(QStringLiteral("､ "))) << n;  // always followed by a blank
        EXPECT_FALSE(t.contains(u'%')) << n;                           // placeholders read 引数
        EXPECT_TRUE(t.endsWith(u'。')) << n;
        // Stands after the punctuation checks, so the two shared texts must pass those and are
        // excused from uniqueness alone.
        if (t == kSharedRun || t == kSharedApp) continue;
        EXPECT_FALSE(firstWith.contains(t)) << n << " has the text of " << firstWith.value(t);
        firstWith.insert(t, n);
    }
}

TEST(ApiErrorText, UnlistedNumbersGiveTheEmptyText) {
    // Holds gaps between listed numbers, negative numbers and both ends of int32_t, so a lookup
    // has to cope with the full range of its argument.
    for (int32_t n : {0, 27, 288, 3, 65535, -1, -5, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(ApiErrorText(n).isEmpty()) << n;
}

TEST(FetchLastAPIError, StoresNumberAndText) {
    SetLastAPIError(5);
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 5);
    EXPECT_EQ(LastAPIErrorText(), QStringLiteral("アクセスは拒否されました。"));

    SetLastAPIError(27);  // reported, but without a text
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 27);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());

    // A fetch of 0 is a store like the others: it must replace what the previous fetch left.
    SetLastAPIError(0);
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 0);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());

    // The fetch fills number and text first; they are empty from the step before, and clearing
    // them at once would prove nothing.
    SetLastAPIError(87);
    FetchLastAPIError();
    ClearLastAPIError();
    EXPECT_EQ(LastAPIErrorNumber(), 0);
    EXPECT_TRUE(LastAPIErrorText().isEmpty());
}

TEST(FetchLastAPIError, LastSystemErrorBelongsToTheThread) {
    SetLastAPIError(170);
    // join() makes sure that the other thread has set its 6 before the check. With one variable
    // for the whole process the result would be 6 and not 170.
    std::thread([] { SetLastAPIError(6); }).join();
    EXPECT_EQ(GetLastAPIError(), 170);
}

TEST(FetchLastAPIError, PortFailuresMapToNumbersWithTexts) {
    const struct { int err; int32_t n; } rows[] = {
        {ENOENT, 2}, {EACCES, 5}, {EBUSY, 5}, {EBADF, 6}, {EINVAL, 87}, {EIO, 1117},
    };
    for (const auto& r : rows) {
        // Follows the whole way from errno to text: ENOENT becomes 2, is set as last error,
        // fetched, and must then have a text. EACCES and EBUSY both end at 5.
        SetLastAPIError(static_cast<int32_t>(win::ErrorFromErrno(r.err, true)));
        FetchLastAPIError();
        EXPECT_EQ(LastAPIErrorNumber(), r.n) << r.err;
        EXPECT_FALSE(LastAPIErrorText().isEmpty()) << r.n;
    }
}
