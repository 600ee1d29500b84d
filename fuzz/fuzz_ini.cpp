// IniFile: read arbitrary bytes, save, read again; both reads hold the same sections, keys and
// values (text the code page cannot carry comes back as the code page writes it).
#include "FuzzSupport.h"

#include "util/Cp932.h"
#include "util/IniFile.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

struct Snapshot {
    QStringList sections;
    QList<QStringList> keys;
    QList<QStringList> values;
    bool operator==(const Snapshot&) const = default;
};

// ASCII comes back as it is; only other text takes the round trip through the code page.
QString AsWritten(const QString& text) {
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) return text;
    return cp932::Decode(cp932::Encode(text));
}

Snapshot Take(const IniFile& ini, bool asWritten) {
    Snapshot s;
    QStringList names;
    for (int32_t i = 0; i < ini.SectCount(); ++i) names << ini.GetSect(i);
    for (const QString& name : std::as_const(names)) s.sections << (asWritten ? AsWritten(name) : name);
    // Keys and values as the look-ups see them: the first section of each name, looked up once
    // a name.
    QHash<QString, std::pair<QStringList, QStringList>> seen;
    for (const QString& name : std::as_const(names)) {
        if (const auto it = seen.constFind(name); it != seen.constEnd()) {
            s.keys << it->first;
            s.values << it->second;
            continue;
        }
        QStringList keys, values;
        // The look-ups are linear: the first keys of the first sections are enough to compare
        // (every section's name is compared).
        const int32_t count = seen.size() < 32 ? std::min<int32_t>(ini.KeyCount(-1, name), 32) : 0;
        for (int32_t k = 0; k < count; ++k) {
            const QString key = ini.GetKey(name, k);
            keys << (asWritten ? AsWritten(key) : key);
            const QString value = ini.GetValue(name, key);
            values << (asWritten ? AsWritten(value) : value);
        }
        // Two keys that differ only in characters the code page cannot carry are written alike;
        // read again, a look-up finds the first of them.
        if (asWritten) {
            for (qsizetype k = 0; k < keys.size(); ++k) values[k] = values[keys.indexOf(keys[k])];
        }
        seen.insert(name, {keys, values});
        s.keys << keys;
        s.values << values;
    }
    // Likewise sections: read again, a name written alike finds the first of them.
    if (asWritten) {
        for (qsizetype i = 0; i < s.sections.size(); ++i) {
            const qsizetype first = s.sections.indexOf(s.sections[i]);
            s.keys[i] = s.keys[first];
            s.values[i] = s.values[first];
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    // The input is read from memory (a file's bytes go the same way); the saved file is read back.
    static const QString path = FuzzInit() + QStringLiteral("/fuzz.ini");
    IniFile first;
    first.SetPath(path);
    if (!first.ReadFrom(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) return 0;
    const Snapshot before = Take(first, true);
    if (!first.Save()) FuzzFail("save failed");

    IniFile second;
    second.SetPath(path);
    if (!second.Read()) {
        // Only a file without sections may come back empty.
        if (before.sections.isEmpty()) return 0;
        FuzzFail("saved file does not read");
    }
    const Snapshot after = Take(second, false);
    if (!(before == after)) {
        QString detail;
        for (const QString& s : before.sections) detail += QStringLiteral("[%1]").arg(s);
        detail += QStringLiteral(" -> ");
        for (const QString& s : after.sections) detail += QStringLiteral("[%1]").arg(s);
        // The first key or value that differs.
        for (qsizetype i = 0; i < std::min(before.keys.size(), after.keys.size()); ++i) {
            for (qsizetype k = 0; k < std::max(before.keys[i].size(), after.keys[i].size()); ++k) {
                const QString b = before.keys[i].value(k) + QLatin1Char('=') + before.values[i].value(k);
                const QString a = after.keys[i].value(k) + QLatin1Char('=') + after.values[i].value(k);
                if (a != b) {
                    detail += QStringLiteral(" key %1: ").arg(k) + b + QStringLiteral(" -> ") + a;
                    i = before.keys.size();
                    break;
                }
            }
        }
        FuzzFail("second read differs", detail);
    }
    return 0;
}
