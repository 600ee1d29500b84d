// kv500: the setting tool of the Kavrin 500.
#include "app/ProgramDataOfRun.h"
#include "app/Startup.h"
#include "app/ui/StartProgram.h"
#include "monitor/ui/LineMonitorWindow.h"
#include "platform/AppPaths.h"
#include "app/CoreToUi.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/QtUiServices.h"
#include "platform/ui/ShownReporter.h"
#include "register/ui/HistoryWindow.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "transfer/SettingsDump.h"
#include "transfer/ui/TraceWindow.h"
#include "transfer/ui/PortDialog.h"
#include "transfer/ui/TransferWizard.h"
#include "util/Cp932.h"
#include "util/FsPath.h"
#include "util/Version.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The menu bar's first icon (its extension button's, one of Qt's own PNG pictures) has Qt's image
// reader ask every image format plugin whether it reads it, which loads them all. Loaded here
// first, the libraries are in memory and linked by the time the window asks for them.
void LoadImagePlugins(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) QLibrary(dir.filePath(name)).load();
}

}  // namespace

int main(int argc, char** argv) {
    // The file argument keeps the bytes of a name that is not UTF-8.
    const QStringList args = fspath::Arguments(argc, argv);
    const StartArgs start = ParseStartArgs(args);
    if (start.action != StartArgs::Action::Run) {
        QTextStream out(start.action == StartArgs::Action::Usage ? stderr : stdout);
        if (start.action == StartArgs::Action::Version) {
            out << QStringLiteral("kv500 ") << ProgramVersionString() << '\n';
            return 0;
        }
        if (start.action == StartArgs::Action::Usage) out << QStringLiteral("kv500: ") << start.problem << '\n';
        out << StartHelpText();
        return start.action == StartArgs::Action::Usage ? 2 : 0;
    }

    // The font configuration, the image plugins, the CP932 tables and DEFAULT.CFG take some
    // milliseconds to load, build and read: in parallel with the window system's start.
    StartOptions options;
    const QString imagePlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats");
    std::thread warmUp([&options, imagePlugins] {
        LoadFontConfiguration();
        LoadImagePlugins(imagePlugins);
        cp932::CodeOf(u' ');
        options.startupData = ReadStartupData();
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kv500"));
    // Qt's own texts (file dialog columns, standard buttons, dates) in Japanese, whatever the
    // locale of the session.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QApplication::setApplicationVersion(ProgramVersionString());
    QApplication::setDesktopFileName(QStringLiteral("kv500"));
    // The program's own icon file, the same picture as the one installed in the icon theme: a
    // theme look-up would read the theme's index and folders first (some 6 ms of the start).
    // Read as the PNG it is: a reader left to guess loads every image format plugin to ask it.
    // Installed, it is the icon theme's file under ../share/icons/; the theme itself only when
    // neither is there.
    QString iconPath = DataFile(QStringLiteral("kv500.png"));
    if (!QFileInfo::exists(iconPath))
        iconPath = QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/icons/hicolor/128x128/apps/kv500.png"));
    if (QFileInfo::exists(iconPath)) {
        QImageReader iconFile(iconPath, "png");
        iconFile.setAutoDetectImageFormat(false);
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(iconFile.read())));
    } else {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kv500")));
    }
    ShownReporter reporter;
    if (qEnvironmentVariableIsSet("KV500_EXIT_WHEN_SHOWN")) app.installEventFilter(&reporter);
    InstallFontSubstitutions();
    QApplication::setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    QFontMetrics(QApplication::font()).height();  // loads the font while the tables are built
    warmUp.join();
    QtUiServices ui;
    SetUi(&ui);
    ConnectCoreToUi();
    if (!CheckCodePageAtStart()) return 1;

    options.hooks.openTransferWizard = [](MainWindowApi& api, const TransferJob& job) { OpenTransferWizard(api, job); };
    options.hooks.openCompareRead = [](MainWindowApi& api, const TransferJob& job, ReadReceiver receiver) {
        OpenTransferWizard(api, job, std::move(receiver));
    };
    options.hooks.openPortDialog = [](MainWindowApi& api, int16_t deviceType) { OpenPortDialog(api, deviceType); };
    options.hooks.openLineMonitor = [](MainWindowApi& api) { OpenLineMonitor(api); };
    options.hooks.openHistory = [](QWidget* owner, std::function<SettingsRecord()> settings,
                                   std::function<QString()> fileName) {
        ShowHistoryWindow({&TheProgramData(), std::move(settings), std::move(fileName)}, owner);
    };
    SetTraceWindowOpener([](const TransferJob& job) {
        ShowTraceWindow([record = job.record, &data = job.data] { return SettingsDumpOf(record, data.Codec()); });
    });
    if (!start.file.isEmpty()) options.file = fspath::Absolute(start.file);
    if (!StartProgram(options)) {
        DisconnectCoreFromUi();
        SetUi(nullptr);
        return 1;
    }
    const int rc = app.exec();
    DisconnectCoreFromUi();
    SetUi(nullptr);
    return rc;
}
