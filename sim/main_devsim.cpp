// kv500-devsim: a simulated Kavrin 500 on a pseudo-terminal.
#include "platform/ConsoleUi.h"
#include "sim/PtyServer.h"
#include "util/FsPath.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// A signal handler receives no context pointer, so the running server is reached through this
// global. It is set just before the handlers are installed and cleared once Run has returned;
// while it is null a signal does nothing.
PtyDeviceServer* g_server = nullptr;

// Only asks the server to stop, through a call made for signal handlers. The real work of ending,
// such as saving the memory, happens in main after Run returns.
void OnSignal(int)
{
    if (g_server) g_server->RequestStop();
}

// Messages go to stderr so that, once the device is being served, stdout carries nothing but
// terminal paths, one per line, for a calling script to read.
void Say(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

const char kHelp[] =
    "使い方: kv500-devsim [オプション]\n"
    "Kavrin 500 の模擬装置を疑似端末で動かします。標準出力の1行目に端末のパスを出します。\n"
    "\n"
    "  --model A|D            機種 (既定 A)。電源ONで \"C1A\" / \"C1D\" と CR を送ります\n"
    "  --firmware N           バージョン応答 (0～999、3桁で送ります。既定 123 = 1.23)\n"
    "  --firmware-text TEXT   バージョン応答の文字列をそのまま指定します (CR は自動で付きます)\n"
    "  --memory FILE          本体メモリ (4096バイトまで) を読み込みます。既定は消去状態 (全 0xFF)\n"
    "  --save FILE            終了時に本体メモリ (4096バイト) を書き出します\n"
    "  --paced                9600bps の速さで1バイトずつ送ります (既定)\n"
    "  --instant              応答をすぐに送ります\n"
    "  --fault KIND[=N]       異常を起こします (複数指定可):\n"
    "                           cable-after=N   N番目のフレーム受信でケーブルを抜きます (既定 1)\n"
    "                           silent          フレームに応答しません\n"
    "                           garbage-model   電源ONで機種コードの代わりに雑音を送ります\n"
    "                           wrong-model     電源ONで他方の機種コードを送ります\n"
    "                           bad-version[=N] バージョン応答を N にします (既定 200)\n"
    "                           flip-verify[=N] N回目の書き込み直後の読み出しで1バイト反転 (既定 1)\n"
    "  --events FILE          回線イベントのスクリプト (1行1イベント、\"wait ミリ秒\" で待ち)\n"
    "  --event TEXT           回線イベント行を1つ追加します (例 \"!A7\"。CR は自動で付きます)\n"
    "  --power-on-delay MS    ポートが開かれてから MS ミリ秒後に自動で電源ONにします\n"
    "                         (ポートが閉じられると電源OFF)\n"
    "  --auto-unplug MS       最後のフレームから MS ミリ秒後に自動でケーブルを抜きます\n"
    "  --link PATH            現在の端末を指すシンボリックリンクを PATH に作ります\n"
    "  --help, -h             この説明を表示します\n"
    "  --version              このプログラムのバージョンを表示します\n"
    "\n"
    "標準入力のコマンド: on / off (電源)、unplug / plug (ケーブル)、event TEXT、status、quit\n"
    "ケーブルを抜くと端末を閉じます (プログラム側は CTS OFF とみなします。--link のリンクは\n"
    "消えます)。plug で新しい端末を作り、そのパスを標準出力に1行出します (リンクも作り直します)。\n"
    "イベントのエスケープ: \\r \\n \\t \\\\ \\xHH、行末の \\c で CR を付けません。\n"
    "SIGINT / SIGTERM または quit で終了します。\n";

// Accepts min and max themselves and leaves *value untouched on failure, so callers can pass a
// config field directly. Empty or non-numeric text fails like a number out of range: with 0 to
// 999, "1000" and "" are both refused.
bool ParseInt(const QString& text, int min, int max, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return false;
    *value = v;
    return true;
}

// Only a regular file, opened without waiting: a pipe would hang the start.
bool ReadSmallFile(const QString& path, qint64 limit, QByteArray* bytes, QString* error)
{
    // The result is 0 or an errno value; EFBIG and EINVAL get wording of their own because the
    // system's text for them would not tell the user about the size limit or the file type.
    const int err = fspath::ReadFile(path, limit, bytes);
    if (err == 0) return true;
    if (err == EFBIG)
        *error = QStringLiteral("ファイル %1 が大きすぎます (%2 バイトまで)").arg(path).arg(limit);
    else if (err == EINVAL)
        *error = QStringLiteral("ファイル %1 を開けません: 通常のファイルではありません").arg(path);
    else
        *error = QStringLiteral("ファイル %1 を開けません: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
    return false;
}

// Splits "KIND=N" at the first "=" and sets the one field that belongs to the kind, so repeated
// --fault options add up. On failure *faults is unchanged and *error holds the message.
bool ParseFault(const QString& option, kvsim::DeviceFaults* faults, QString* error)
{
    const QString kind = option.section(QLatin1Char('='), 0, 0);
    const bool hasValue = option.contains(QLatin1Char('='));
    // Takes everything after the first "=", so "cable-after=1=2" yields "1=2", which ParseInt then
    // refuses instead of silently using 1.
    const QString value = option.section(QLatin1Char('='), 1);
    int n = 0;
    // Puts the number in n. The default applies only when there is no "=" at all; "cable-after="
    // has an empty value and is an error.
    auto number = [&](int def, int min, int max) {
        if (!hasValue) {
            n = def;
            return true;
        }
        if (ParseInt(value, min, max, &n)) return true;
        *error = QStringLiteral("--fault %1 の値は %2～%3 で指定してください").arg(kind).arg(min).arg(max);
        return false;
    };
    if (kind == QLatin1String("cable-after")) {
        if (!number(1, 1, 1000000)) return false;
        faults->cableAfterFrame = n;
    } else if (kind == QLatin1String("silent") && !hasValue) {
        // The kinds without a number test !hasValue in their condition, so "silent=1" matches no
        // branch and is reported as unknown.
        faults->silent = true;
    } else if (kind == QLatin1String("garbage-model") && !hasValue) {
        faults->garbageModel = true;
    } else if (kind == QLatin1String("wrong-model") && !hasValue) {
        faults->wrongModel = true;
    } else if (kind == QLatin1String("bad-version")) {
        if (!number(200, 0, 999)) return false;
        faults->badVersion = n;
    } else if (kind == QLatin1String("flip-verify")) {
        if (!number(1, 1, 1000000)) return false;
        faults->flipVerify = n;
    } else {
        *error = QStringLiteral("不明な異常の種類です: %1").arg(option);
        return false;
    }
    return true;
}

bool SaveMemory(const QString& path, const QByteArray& memory)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an earlier file at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(memory) != memory.size() || !file.commit()) {
        Say(QStringLiteral("本体メモリを %1 に保存できません: %2").arg(path, file.errorString()));
        return false;
    }
    Say(QStringLiteral("本体メモリを %1 に保存しました。").arg(path));
    return true;
}

}  // namespace

// Exit codes: 0 for a normal end, 1 when a file or the terminal fails, 2 for a usage error.
// Everything that can be wrong in the options or input files is checked before the terminal is
// created.
int main(int argc, char** argv)
{
    ConsoleUi ui;
    SetUi(&ui);
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    kvsim::DeviceConfig config;
    QString memoryPath, savePath, linkPath;
    QString error;
    auto fail = [](const QString& text) {
        Say(QStringLiteral("kv500-devsim: ") + text);
        Say(QStringLiteral("--help で使い方を表示します。"));
        return 2;
    };
    // A file that cannot be read is no usage error.
    auto fileError = [](const QString& text) {
        Say(QStringLiteral("kv500-devsim: ") + text);
        return 1;
    };

    for (int i = 0; i < args.size(); ++i) {
        const QString opt = args.at(i);
        // Takes the argument after the option and moves i onto it, so the loop goes on behind it:
        // for "--model D" at i = 0, i becomes 1 and the next option is read at 2. Returns false
        // when the option is the last argument.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) return false;
            *out = args.at(++i);
            return true;
        };
        QString v;
        if (opt == QLatin1String("--help") || opt == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (opt == QLatin1String("--paced")) {
            config.paced = true;
        } else if (opt == QLatin1String("--instant")) {
            config.paced = false;
        } else if (opt == QLatin1String("--model")) {
            if (!value(&v) || (v.toUpper() != QLatin1String("A") && v.toUpper() != QLatin1String("D")))
                return fail(QStringLiteral("--model には A か D を指定してください"));
            config.model = v.toUpper() == QLatin1String("D") ? 'D' : 'A';
        } else if (opt == QLatin1String("--version")) {
            std::printf("kv500-devsim %s\n", KV_VERSION);
            return 0;
        } else if (opt == QLatin1String("--firmware")) {
            int n = 0;
            if (!value(&v) || !ParseInt(v, 0, 999, &n))
                return fail(QStringLiteral("--firmware には 0～999 の数を指定してください"));
            // Pads to three digits, so 7 is sent as "007". --firmware-text sets the same field,
            // and the later of the two options wins.
            config.versionReply = QByteArray::number(n).rightJustified(3, '0');
        } else if (opt == QLatin1String("--firmware-text")) {
            // The CR that ends the reply is added on sending, so one inside the text would end the
            // reply early.
            if (!value(&v) || v.contains(QLatin1Char('\r')) || v.size() > 256)
                return fail(QStringLiteral("--firmware-text には CR を含まない256文字までの文字列を指定してください"));
            config.versionReply = v.toLatin1();
        } else if (opt == QLatin1String("--memory")) {
            if (!value(&memoryPath)) return fail(QStringLiteral("--memory にはファイルを指定してください"));
        } else if (opt == QLatin1String("--save")) {
            if (!value(&savePath)) return fail(QStringLiteral("--save にはファイルを指定してください"));
        } else if (opt == QLatin1String("--link")) {
            if (!value(&linkPath)) return fail(QStringLiteral("--link にはパスを指定してください"));
        } else if (opt == QLatin1String("--fault")) {
            if (!value(&v)) return fail(QStringLiteral("--fault には異常の種類を指定してください"));
            if (!ParseFault(v, &config.faults, &error)) return fail(error);
        } else if (opt == QLatin1String("--event")) {
            kvsim::EventStep step;
            if (!value(&v)) return fail(QStringLiteral("--event にはイベント行を指定してください"));
            if (!kvsim::ParseEventLine(v.toUtf8(), &step.bytes, &error))
                return fail(QStringLiteral("--event %1: %2").arg(v, error));
            // Steps from --event and --events go into one list, so their order on the command line
            // is the order of the script.
            config.events.push_back(step);
        } else if (opt == QLatin1String("--events")) {
            QByteArray text;
            std::vector<kvsim::EventStep> steps;
            if (!value(&v)) return fail(QStringLiteral("--events にはファイルを指定してください"));
            // The script may have up to 1048576 bytes. An unreadable file ends with code 1, but a
            // script with a syntax error counts as a usage error and ends with 2.
            if (!ReadSmallFile(v, 1 << 20, &text, &error)) return fileError(error);
            if (!kvsim::ParseEventScript(text, &steps, &error)) return fail(QStringLiteral("%1: %2").arg(v, error));
            config.events.insert(config.events.end(), steps.begin(), steps.end());
        } else if (opt == QLatin1String("--power-on-delay")) {
            if (!value(&v) || !ParseInt(v, 0, 3600000, &config.powerOnDelayMs))
                return fail(QStringLiteral("--power-on-delay には 0～3600000 のミリ秒数を指定してください"));
        } else if (opt == QLatin1String("--auto-unplug")) {
            if (!value(&v) || !ParseInt(v, 0, 3600000, &config.autoUnplugMs))
                return fail(QStringLiteral("--auto-unplug には 0～3600000 のミリ秒数を指定してください"));
        } else {
            return fail(QStringLiteral("不明なオプションです: %1").arg(opt));
        }
    }

    QByteArray image;
    // Read only after all options have been parsed, so usage errors are reported first, and before
    // the server exists, so a bad file leaves no terminal or link behind.
    if (!memoryPath.isEmpty() && !ReadSmallFile(memoryPath, kvsim::kMemorySize, &image, &error))
        return fileError(error);

    // The server takes its configuration by value, so options must be complete here; later changes
    // to config would not reach it.
    PtyDeviceServer server(config);
    if (!memoryPath.isEmpty()) server.LoadMemory(image);
    server.SetLinkPath(linkPath);
    if (!server.Open(&error)) {
        Say(QStringLiteral("kv500-devsim: ") + error);
        return 1;
    }
    // The first path is printed here; the terminal handler set below prints those that follow a
    // re-plug. The flush matters because stdout is block-buffered on a pipe, and a script waiting
    // for the path would otherwise get nothing.
    const QByteArray first = QFile::encodeName(server.SlavePath()) + '\n';
    std::fwrite(first.constData(), 1, size_t(first.size()), stdout);
    std::fflush(stdout);

    server.SetStatusHandler(Say);
    server.SetTerminalHandler([](const QString& path) {
        const QByteArray line = QFile::encodeName(path) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    });
    Say(QStringLiteral("Kavrin 500%1 の模擬装置を %2 で待ち受けています (%3)。")
            .arg(QString(QLatin1Char(config.model)),
                 server.SlavePath(),
                 config.paced ? QStringLiteral("9600bps") : QStringLiteral("即時応答")));

    // A negative delay means no automatic power-on, so the operator must be told to type "on". A
    // delay of 0 is a real setting: power comes on as soon as the port is opened.
    if (config.powerOnDelayMs < 0)
        Say(QStringLiteral("電源はOFFです。標準入力に on と入力すると電源が入ります (help でコマンド一覧)。"));
    g_server = &server;
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Losing the controlling terminal also ends through Run's normal return, so --save still takes
    // effect.
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed stdout or stderr pipe returns an error instead of
    // killing the process before the memory is saved.
    signal(SIGPIPE, SIG_IGN);

    server.Run(STDIN_FILENO);
    // The handlers stay installed, so with the pointer cleared a second Ctrl+C during the save is
    // ignored and cannot cut it short.
    g_server = nullptr;

    int rc = 0;
    // Read after Run has ended, so the image includes whatever the host wrote during the session.
    if (!savePath.isEmpty() && !SaveMemory(savePath, server.Memory())) rc = 1;
    return rc;
}
