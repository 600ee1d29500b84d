// kv500cli sites over a generated tree of settings files (10,000, or the first argument),
// against iconv -f CP932 -t UTF-8 over the same files in the same run (the floor: reading and
// converting every byte once). Prints both times and their ratio; the aim is at most 3.
// A second argument keeps the tree in that folder (made anew).
#include "platform/AppPaths.h"
#include "app/ProgramDataOfRun.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "SitesTree.h"

namespace {

// Runs program with args, its output thrown away; milliseconds, or -1 when it failed.
double TimedRun(const QString& program, const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    QFile::copy(QStringLiteral(KV_BIN_DIR "/kv500cli"), dir.filePath(QStringLiteral("kv500cli")));
    QFile::copy(QStringLiteral(KV_BIN_DIR "/DEFAULT.CFG"), dir.filePath(QStringLiteral("DEFAULT.CFG")));
    LoadProgramData();
    const QString tree = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("sites"));
    // The register of the run: an empty one of its own.
    qputenv("KV500_REGISTER", dir.filePath(QStringLiteral("register.sqlite3")).toLocal8Bit());
    if (!MakeSitesTree(tree, files)) {
        std::fprintf(stderr, "could not write the tree\n");
        return 1;
    }
    QStringList paths;
    QDirIterator it(tree, {QStringLiteral("*.INI")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    std::printf("files: %lld\n", static_cast<long long>(paths.size()));

    // The files into the page cache before either run.
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly)) f.readAll();
    }
    // iconv over every file, as few processes as the argument list allows (xargs).
    QFile list(dir.filePath(QStringLiteral("files.txt")));
    if (!list.open(QIODevice::WriteOnly)) return 1;
    for (const QString& p : paths) list.write(QFile::encodeName(p) + '\0');
    list.close();
    double iconvMs = 1e18, sitesMs = 1e18;
    for (int round = 0; round < 3; ++round) {
        const double i = TimedRun(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xargs -0 iconv -f CP932 -t UTF-8 < files.txt > /dev/null")},
                                  dir.path());
        const double s = TimedRun(dir.filePath(QStringLiteral("kv500cli")), {QStringLiteral("sites"), tree});
        if (i < 0 || s < 0) return 1;
        iconvMs = std::min(iconvMs, i);
        sitesMs = std::min(sitesMs, s);
    }
    std::printf("iconv -f CP932 -t UTF-8 (floor): %.1f ms\n", iconvMs);
    std::printf("kv500cli sites:                 %.1f ms\n", sitesMs);
    std::printf("ratio: %.2f (aim: at most 3)\n", sitesMs / iconvMs);
    return 0;
}
