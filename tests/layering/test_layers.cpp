// The folders stand in layers, each including only its own and those below it: no include goes
// up and none goes round in a circle. The order is the one the libraries link in; a new folder
// takes its place here. The programs' mains (app/main_*.cpp) wire every layer and stand above
// them all.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Lowest first. A ui/ folder stands above every folder without windows.
const QStringList kLayers = {
    QStringLiteral("util"),      QStringLiteral("platform"),    QStringLiteral("encoding"),
    QStringLiteral("settings"),  QStringLiteral("serial"),      QStringLiteral("sim"),
    QStringLiteral("transfer"),  QStringLiteral("editor"),      QStringLiteral("monitor"),
    QStringLiteral("register"),  QStringLiteral("app"),         QStringLiteral("platform/ui"),
    QStringLiteral("monitor/ui"), QStringLiteral("transfer/ui"), QStringLiteral("editor/ui"),
    QStringLiteral("register/ui"), QStringLiteral("app/ui"),
};

// The text of a source file in a layer, by its path relative to the source folder.
QString SourceText(const QDir& root, const QString& file) {
    QFile f(root.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The layer of a path relative to the source folder ("editor/ui/Page.h" -> "editor/ui"); empty
// for what is not in a layer (Qt, the standard library, generated tables).
QString LayerOf(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2) return {};
    const QString layer = parts.size() > 2 && parts[1] == QLatin1String("ui") ? parts[0] + QStringLiteral("/ui") : parts[0];
    return kLayers.contains(layer) ? layer : QString();
}

TEST(Layers, NoFolderIncludesAHigherOne) {
    const QDir root(QStringLiteral(KV_SOURCE_DIR));
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList upward;
    int files = 0;
    for (const QString& layer : kLayers) {
        QDirIterator it(root.filePath(layer), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
        while (it.hasNext()) {
            const QString file = root.relativeFilePath(it.next());
            ASSERT_EQ(LayerOf(file), layer) << file.toStdString();
            if (it.fileName().startsWith(QLatin1String("main_"))) continue;
            const QString text = SourceText(root, file);
            ASSERT_FALSE(text.isEmpty()) << file.toStdString();
            ++files;
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                const QString to = LayerOf(target);
                if (!to.isEmpty() && kLayers.indexOf(to) > kLayers.indexOf(layer))
                    upward << file + QStringLiteral(" -> ") + target;
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(upward.isEmpty()) << upward.join(QLatin1Char('\n')).toStdString();
}

// Below the windows and kv500cli a failure is handed back or to the reporter the owner gave; only
// the windows and app/ tell it (the system log's own file tells its own failures).
TEST(Layers, OnlyWindowsAndTheProgramsTellFailures) {
    const QDir root(QStringLiteral(KV_SOURCE_DIR));
    static const QRegularExpression call(QStringLiteral("^(?!\\s*//).*\\b(ReportError|ShowSysLogError)\\s*\\("),
                                         QRegularExpression::MultilineOption);
    QStringList telling;
    for (const QString& layer : kLayers) {
        if (layer.endsWith(QLatin1String("/ui")) || layer == QLatin1String("app")) continue;
        QDirIterator it(root.filePath(layer), {QStringLiteral("*.cpp")}, QDir::Files);
        while (it.hasNext()) {
            const QString file = root.relativeFilePath(it.next());
            if (file == QLatin1String("serial/SystemLog.cpp")) continue;
            for (auto m = call.globalMatch(SourceText(root, file)); m.hasNext();)
                telling << file + QStringLiteral(": ") + m.next().captured(0).trimmed();
        }
    }
    EXPECT_TRUE(telling.isEmpty()) << telling.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
