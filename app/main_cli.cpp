// kv500cli: the conversions of the setting tool without a window.
#include "app/Cli.h"
#include "editor/ui/SheetDocument.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "serial/SystemLog.h"
#include "util/FsPath.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringConverter>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The command: the first argument that is not --verbose.
bool DrawsSheet(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) continue;
        return std::strcmp(argv[i], "sheet") == 0;
    }
    return false;
}

// Qt's note that a session without XDG_RUNTIME_DIR (root, a service) gets a folder in /tmp: the
// sheet uses no runtime folder, and the note is no business of a command-line user's.
QtMessageHandler g_qtMessages = nullptr;
void QuietRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output (kv500cli write ... | head) is a write error, not the end mid-frame.
    std::signal(SIGPIPE, SIG_IGN);
    // The sheet is drawn with Qt Gui's fonts, without a display.
    std::unique_ptr<QCoreApplication> app;
    if (DrawsSheet(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_qtMessages = qInstallMessageHandler(QuietRuntimeDirNote);
        app = std::make_unique<QGuiApplication>(argc, argv);
        SetSheetPdfMaker(&SettingsSheetPdf);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Shares the preferences file and the log of the main program.
    SetProgramBaseName(QStringLiteral("kv500"));
    ConsoleUi ui;
    SetUi(&ui);
    ConnectCoreToUi();
    if (!CheckCodePageAtStart()) return 1;
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    // From the raw bytes: QCoreApplication::arguments() has lost the bytes of a file name that
    // is not UTF-8 (a Shift_JIS name copied from Windows).
    const QStringList args = fspath::Arguments(argc, argv);
    int rc = RunCli(args, out, err);
    out.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (rc != kCliError) err << QStringLiteral("kv500cli: 結果を出力できませんでした（書き込みエラー）。") << Qt::endl;
        rc = kCliError;
    }
    err.flush();
    DisconnectCoreFromUi();
    SetUi(nullptr);
    return rc;
}
