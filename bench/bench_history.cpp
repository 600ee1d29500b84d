// The register with many records (100,000, or the first argument): kv500cli history --code X
// as its own process and the listing in this process, the history window's model opened and
// filtered, and one record opened and completed (what recording adds to a transfer).
// Aims: history --code under 50 ms, recording under 5 ms.
#include "platform/AppPaths.h"
#include "register/Register.h"
#include "register/ui/HistoryWindow.h"
#include "settings/ProgramData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Fractions are kept: 2,500,000 ns gives 2.5.
double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

// The measurements share one temporary folder and one register file, so their order matters: the
// register is filled first, and recording comes last because it adds transfers that the listing
// and the model would otherwise have to carry.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; the register then holds images but no transfers
    // from the fill.
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    QFile::copy(QStringLiteral(KV_BIN_DIR "/kv500cli"), dir.filePath(QStringLiteral("kv500cli")));
    QFile::copy(QStringLiteral(KV_BIN_DIR "/DEFAULT.CFG"), dir.filePath(QStringLiteral("DEFAULT.CFG")));
    const QString path = dir.filePath(QStringLiteral("register.sqlite3"));
    // Child processes inherit the environment, so this has to be set before the first kv500cli is
    // started.
    qputenv("KV500_REGISTER", path.toLocal8Bit());
    QString problem;
    std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
    if (!reg) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Records of 2,000 sites and 500 images, written in one transaction.
    QElapsedTimer fill;
    fill.start();
    QSqlQuery q(reg->Database());
    // Outside a transaction SQLite would commit each INSERT separately, and the fill would mostly
    // wait for the disk.
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery img(reg->Database());
    img.prepare(QStringLiteral("INSERT INTO images (sha256, bytes) VALUES (?, ?)"));
    for (int i = 0; i < 500; ++i) {
        // char(i) repeats after 256 values, so images 1 and 257 have the same 400 filler bytes;
        // the number appended keeps their contents, and so their hashes, different.
        const QByteArray bytes = QByteArray(400, char(i)) + QByteArray::number(i);
        img.addBindValue(Sha256Hex(bytes));
        img.addBindValue(bytes);
        img.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO transfers (kind, started_at, ended_at, user_name, host_name, file_path, port_number, port_path, "
                             "device_model, firmware_version, image_sha256, id_code, numbers, result) "
                             "VALUES (?, ?, ?, 'installer', 'laptop', ?, ?, ?, 5, '1.23', ?, ?, ?, ?)"));
    // Records are one minute apart from 1,000 days ago: 100,000 of them cover about 69 days and
    // all lie in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1000);
    for (int i = 0; i < records; ++i) {
        // Records go round the sites: record 3234 belongs to site 1234, in district 12 with code
        // C1234. With 100,000 records each site has 50.
        const int site = i % 2000;
        const QString at = start.addSecs(i * 60).toString(Qt::ISODateWithMs);
        q.addBindValue(i % 3 == 0 ? QStringLiteral("read") : QStringLiteral("write"));
        q.addBindValue(at);
        q.addBindValue(at);
        q.addBindValue(QStringLiteral("/home/installer/sites/地区%1/現場%2.INI").arg(site / 100).arg(site));
        q.addBindValue(1 + i % 9);
        q.addBindValue(QStringLiteral("/dev/ttyUSB%1").arg(i % 4));
        // Has to build the same bytes as the image loop above, or the hash would name no row of
        // images.
        q.addBindValue(Sha256Hex(QByteArray(400, char(i % 500)) + QByteArray::number(i % 500)));
        q.addBindValue(QStringLiteral("C%1").arg(site));
        q.addBindValue(QStringLiteral(" 0312345678 0459%1 ").arg(site, 6, 10, QLatin1Char('0')));
        q.addBindValue(i % 50 == 0 ? QStringLiteral("failure") : QStringLiteral("success"));
        q.exec();
    }
    q.exec(QStringLiteral("COMMIT"));
    q.finish();
    std::printf("records: %d (filled in %.0f ms)\n", records, Ms(fill));

    // Larger than any real time, so the first round replaces it. The best of five rounds is kept,
    // which leaves out delays from a cold file cache or other processes.
    double cliMs = 1e18;
    for (int round = 0; round < 5; ++round) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(dir.filePath(QStringLiteral("kv500cli")), {QStringLiteral("history"), QStringLiteral("--code"), QStringLiteral("C1234")});
        // False also when the program could not be started or ran longer than 60 s; the exit code
        // counts only after a normal wait.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "history failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        cliMs = std::min(cliMs, Ms(t));
    }
    // Starting the process is part of the time measured above; this run shows roughly how much of
    // it is not the history query.
    QProcess version;
    QElapsedTimer vt;
    vt.start();
    version.start(dir.filePath(QStringLiteral("kv500cli")), {QStringLiteral("--version")});
    version.waitForFinished(60000);
    const double startMs = Ms(vt);
    std::printf("kv500cli history --code C1234: %.1f ms (aim: under 50; kv500cli --version alone: %.1f ms)\n", cliMs, startMs);

    QElapsedTimer lt;
    lt.start();
    RegisterFilter byCode;
    byCode.code = QStringLiteral("C1234");
    const size_t found = reg->List(byCode, &problem).size();
    std::printf("listing by code in this process: %.2f ms (%zu records)\n", Ms(lt), found);

    QElapsedTimer mt;
    mt.start();
    HistoryModel model(*reg);
    const int firstRows = model.rowCount();
    const double openMs = Ms(mt);
    mt.restart();
    // In the paths written above, this text occurs for site 123 and sites 1230 to 1239: 11 sites,
    // or 550 of 100,000 records.
    model.SetFilterText(QStringLiteral("現場123"));
    const int filteredRows = model.rowCount();
    const double filterMs = Ms(mt);
    mt.restart();
    // The filter is still set, so this times sorting the filtered model, not the whole register.
    model.sort(HistoryModel::File, Qt::AscendingOrder);
    const double sortMs = Ms(mt);
    std::printf("history window's model: opened %.1f ms (%d rows fetched), filtered %.1f ms (%d rows), sorted %.1f ms\n", openMs,
                firstRows, filterMs, filteredRows, sortMs);

    double recordMs = 1e18;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer rt;
        rt.start();
        // The register is opened once for Begin and again for Finish, with the first connection
        // closed in between, so each round pays for two openings. reg stays open beside them.
        std::unique_ptr<Register> r = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
        TransferRecord start;
        start.filePath = QStringLiteral("/home/installer/sites/new.INI");
        const std::optional<int64_t> id = r ? r->Begin(start, &problem) : std::nullopt;
        r.reset();
        r = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
        TransferRecord end;
        // 1,000 bytes of a value that differs each round: no round repeats an image, and the
        // filled ones are only 401 to 403 bytes long, so each Finish brings a new image.
        end.image = QByteArray(1000, char(round));
        end.result = TransferResult::Success;
        // A failed first open or Begin leaves id empty and is noticed only here; the order of the
        // tests keeps an empty id or r from being dereferenced.
        if (!id || !r || !r->Finish(*id, end, &problem)) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return 1;
        }
        recordMs = std::min(recordMs, Ms(rt));
    }
    std::printf("recording one transfer (open, begin, open, finish): %.2f ms (aim: under 5)\n", recordMs);
    return 0;
}
