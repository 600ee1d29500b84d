/*
 * Finds settings files under the given folders and turns them into entries for a list of sites.
 * One thread first walks the folders with a Walker, which gathers paths to read, entries refused
 * without opening, and notes on unreadable folders. Then several threads read the gathered files,
 * each result going into its own slot, and the refused entries join them before the final sort by
 * path. The two functions at the end work on finished entries and touch no file.
 */
#include "register/Sites.h"

#include "editor/CheckSettings.h"
#include "register/TransferRecording.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString Reason(int err) { return FileRunTimeError(err).description; }

// At least one character must precede the extension: "a.ini" and "A.INI" pass, ".ini" alone does
// not.
bool IsSettingsName(const char* name) {
    const size_t n = strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".ini") == 0;
}

QString KindOfNode(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("名前付きパイプ (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("デバイスファイル");
    if (S_ISSOCK(mode)) return QStringLiteral("ソケット");
    return QStringLiteral("特殊なファイル");
}

// Folder and Entry call each other to descend the tree. Linked folders are only queued here, so
// the caller must empty linked after the walk or their files are missed.
struct Walker {
    std::set<std::pair<dev_t, ino_t>> seen;   // folders entered, by device and inode
    // Folders reached through a link, entered after the folders themselves: a file is listed
    // under its own folder's path when that is among those given.
    std::vector<std::pair<QString, struct stat>> linked;
    std::vector<QString> files;
    std::vector<SiteEntry> refused;
    QStringList notes;

    // The entry keeps the default check, Clean, so problem is what tells it from a file that was
    // read.
    void Refuse(const QString& path, const QString& why) {
        SiteEntry e;
        e.path = path;
        e.problem = why;
        refused.push_back(std::move(e));
    }

    void Folder(const QString& path, const struct stat& st) {
        // The pair is recorded before the folder is opened, so a link back to a parent ends here
        // instead of recursing, and so does a folder given twice.
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;   // reached again through a link
        const QByteArray native = QFile::encodeName(path);
        DIR* dir = opendir(native.constData());
        if (!dir) {
            notes << QStringLiteral("%1: フォルダーを読めません（%2）").arg(path, Reason(errno));
            return;
        }
        // Names are collected and the directory closed before descending, so a deep tree does not
        // hold one open directory per level.
        std::vector<std::string> names;
        while (dirent* d = readdir(dir)) {
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
            names.emplace_back(d->d_name);
        }
        closedir(dir);
        // readdir gives no fixed order; sorting makes the walk, and the choice between two links
        // to one folder, repeatable.
        std::sort(names.begin(), names.end());
        const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        for (const std::string& name : names) Entry(prefix + QFile::decodeName(name.c_str()), name.c_str());
    }

    void Entry(const QString& path, const char* name) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // stat follows links, so a link to a regular file counts as a file. errno is saved at
        // once, before another call can change it.
        if (stat(native.constData(), &st) != 0) {
            const int err = errno;
            if (!IsSettingsName(name)) return;
            if (err == ELOOP) Refuse(path, QStringLiteral("シンボリックリンクが循環しています"));
            else if (err == ENOENT) Refuse(path, QStringLiteral("リンク先がありません"));
            else Refuse(path, QStringLiteral("調べられません（%1）").arg(Reason(err)));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            struct stat own {};
            // lstat tells the link from its target. With a link "a" to its sibling folder "b", "a"
            // is queued although it sorts first, "b" is entered, and the queued "a" is later
            // dropped through seen.
            if (lstat(native.constData(), &own) == 0 && S_ISLNK(own.st_mode)) linked.emplace_back(path, st);
            else Folder(path, st);
            return;
        }
        if (!IsSettingsName(name)) return;
        if (!S_ISREG(st.st_mode)) return Refuse(path, KindOfNode(st.st_mode) + QStringLiteral("のため読みません"));
        files.push_back(path);
    }
};

// Runs on several threads at once, so it may change nothing but its own locals; data is shared and
// const.
SiteEntry ReadSite(const QString& path, const ProgramData& data) {
    SiteEntry e;
    e.path = path;
    SettingsRecord record;
    SettingsLoadDetail detail;
    const SettingsLoad loaded = LoadSettings(path, DEVICE_TYPE_A, record, &detail);
    if (loaded != SettingsLoad::Loaded) {
        e.problem = SettingsLoadReason(loaded, detail);
        // An empty problem would read as a loaded file, hence the fallback to the general text.
        if (e.problem.isEmpty()) e.problem = SettingsLoadText(loaded);
        return e;
    }
    e.model = record.Model;
    e.idCode = record.IdCode;
    // A number whose kind is 0 is still listed; SiteCallsNumber passes over it.
    for (int n = 1; n <= kDestinations; ++n)
        if (record.TelType[n] != 0 || !record.TelNum[n].isEmpty()) e.destinations.push_back({n, record.TelType[n], record.TelNum[n]});
    const SettingsCheckResult check = CheckSettingsRecord(record, data.NoEntry(), data.Codec());
    // Errors take precedence: a file that also lacks keys shows its error lines without the
    // missing-keys warning.
    if (check.HasErrors()) {
        e.check = SiteEntry::Check::Errors;
        e.checkLines = check.lines;
    } else if (!detail.missing.isEmpty()) {
        // Keys the file lacked took their defaults: the file loads, but is not what was kept.
        e.check = SiteEntry::Check::Warnings;
        e.checkLines << MissingKeysWarning(path, detail.missing);
    }
    return e;
}

}  // namespace

SiteScan ScanSites(const QStringList& folders, const ProgramData& data) {
    Walker walker;
    for (const QString& folder : folders) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(folder);
        if (stat(native.constData(), &st) != 0) {
            walker.notes << QStringLiteral("%1: 調べられません（%2）").arg(folder, Reason(errno));
            continue;
        }
        // A path given directly may also be a regular file, which is taken whatever its extension.
        if (S_ISDIR(st.st_mode)) walker.Folder(folder, st);
        else if (S_ISREG(st.st_mode)) walker.files.push_back(folder);
        else walker.Refuse(folder, KindOfNode(st.st_mode) + QStringLiteral("のため読みません"));
    }
    // Folder can queue more links while this runs, so the loop goes on until the queue is empty.
    // The front is copied out before erase destroys it.
    while (!walker.linked.empty()) {
        const auto [path, st] = walker.linked.front();
        walker.linked.erase(walker.linked.begin());
        walker.Folder(path, st);
    }
    SiteScan scan;
    scan.notes = walker.notes;
    // The files are read on every core; each thread takes the next file not yet taken.
    scan.entries.resize(walker.files.size());
    // The first on this thread alone: what the readers set up on first use is set up once.
    if (!walker.files.empty()) scan.entries[0] = ReadSite(walker.files[0], data);
    std::atomic<size_t> next{1};
    auto work = [&] {
        // The atomic increment gives an index to one thread, and entries already has its full
        // size, so the writes need no lock. Resizing entries here would break that.
        for (size_t i = next++; i < walker.files.size(); i = next++) scan.entries[i] = ReadSite(walker.files[i], data);
    };
    // One thread per 64 files plus one, capped by the cores, this thread included: 200 files on 8
    // cores give 200 / 64 + 1 = 4, and 1000 files give 16, cut to 8. hardware_concurrency may
    // return 0, hence the max.
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), walker.files.size() / 64 + 1);
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // All threads must have ended before entries grows below, since push_back may move the
    // elements.
    for (std::thread& t : pool) t.join();
    for (SiteEntry& e : walker.refused) scan.entries.push_back(std::move(e));
    std::sort(scan.entries.begin(), scan.entries.end(), [](const SiteEntry& a, const SiteEntry& b) { return a.path < b.path; });
    return scan;
}

bool SiteCallsNumber(const SiteEntry& entry, const QString& number) {
    const QString wanted = DialledDigits(number);
    // Without this, a search text holding no digits would match destinations that hold none
    // either.
    if (wanted.isEmpty()) return false;
    for (const SiteDestination& d : entry.destinations)
        if (d.kind != 0 && DialledDigits(d.number) == wanted) return true;
    return false;
}

// Tells the check's verdict alone. An entry that did not load still has Clean, so look at problem
// first.
QString SiteCheckText(const SiteEntry& entry) {
    switch (entry.check) {
    case SiteEntry::Check::Clean: return QStringLiteral("正常");
    case SiteEntry::Check::Warnings: return QStringLiteral("警告");
    case SiteEntry::Check::Errors: return QStringLiteral("エラー %1").arg(entry.checkLines.size());
    }
    return {};
}
