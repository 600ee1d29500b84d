/*
 * Turns a field name typed by a user into a settings-file key, and a typed text into the value of
 * that field. SettingsKeyOfField tries the keys first; failing that, it learns the compare's names
 * by changing one key at a time in a probe record and noting which names the compare then reports.
 * Its result is what AssignField expects as keyName, since that function looks up keys alone. Both
 * work on the typed pointer that a key's Of gives for a record, and both explain a refusal through
 * the optional problem pointer.
 */
#include "register/FieldAssignment.h"

#include "editor/SettingsCompare.h"
#include "settings/SettingsFile.h"
#include "util/Cp932.h"

#include <QMap>
#include <QSet>

namespace {

// A record with every destination and permitted number in use, so that a change of any field
// shows in the compare.
SettingsRecord ProbeBase() {
    SettingsRecord r = DefaultSetting(DEVICE_TYPE_A);
    for (int n = 1; n <= kDestinations; ++n) {
        r.TelType[n] = 1;
        // Each destination gets a number of its own; n = 2 gives "0312345672".
        r.TelNum[n] = QStringLiteral("031234567%1").arg(n);
    }
    for (int n = 1; n <= kRecNumbers; ++n) r.RecNumber[n] = QStringLiteral("090000000%1").arg(n);
    return r;
}

// The new value has to differ from the old one whatever the type, or the compare would report
// nothing: a flag flips, a text grows by "1", an int32_t moves by 1000, and the remaining type
// becomes 0, or 1 when it was 0.
void Change(SettingsFieldRef field) {
    std::visit([](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, bool>) *p = !*p;
        else if constexpr (std::is_same_v<T, QString>) *p = p->isEmpty() ? QStringLiteral("1") : *p + QStringLiteral("1");
        else if constexpr (std::is_same_v<T, int32_t>) *p = *p + 1000;
        else *p = *p == 0 ? 1 : 0;
    }, field);
}

// Compare name -> key; a name several keys change is kept with an empty key.
QMap<QString, QString> CaptionKeys(const ProgramData& data) {
    QMap<QString, QString> out;
    const SettingsRecord base = ProbeBase();
    for (const SettingsFileKey& key : SettingsFileKeys()) {
        SettingsRecord changed = base;
        Change(key.Of(changed));
        for (const SettingsDifference& d : CompareSettings(base, changed, data, true).differences) {
            // A blanked name stays blank: a third key differs from the empty text too and comes
            // through here again.
            if (out.contains(d.field) && out.value(d.field) != key.key) out[d.field] = QString();
            else out[d.field] = key.key;
        }
    }
    return out;
}

}  // namespace

std::optional<QString> SettingsKeyOfField(const QString& given, const ProgramData& data, QString* problem) {
    const QString name = given.trimmed();
    for (const SettingsFileKey& key : SettingsFileKeys())
        if (key.key == name) return key.key;
    // Building this map costs one compare for each key, so it waits until the name has failed as a
    // key.
    const QMap<QString, QString> captions = CaptionKeys(data);
    // The compare's names use a full-width blank or a plain one between their parts.
    QString spaced = name;
    // Only the blank is folded, on both sides; a full-width "２" and a plain "2" still count as
    // different.
    spaced.replace(QChar(0x3000), QLatin1Char(' '));
    for (auto it = captions.begin(); it != captions.end(); ++it) {
        QString caption = it.key();
        caption.replace(QChar(0x3000), QLatin1Char(' '));
        if (caption != spaced) continue;
        if (it.value().isEmpty()) {
            if (problem) *problem = QStringLiteral("項目「%1」は複数のキーにまたがるため、設定ファイルのキー名で指定してください。").arg(name);
            return std::nullopt;
        }
        return it.value();
    }
    if (problem)
        *problem = QStringLiteral("「%1」という項目はありません。設定ファイルのキー名 (例 電話番号2) か、比較の項目名 (例 通報先２ 電話番号) で指定してください。")
                       .arg(name);
    return std::nullopt;
}

bool AssignField(SettingsRecord& record, const QString& keyName, const QString& value, QString* problem) {
    const SettingsFileKey* key = nullptr;
    for (const SettingsFileKey& k : SettingsFileKeys())
        if (k.key == keyName) key = &k;
    if (!key) {
        if (problem) *problem = QStringLiteral("「%1」という項目はありません。").arg(keyName);
        return false;
    }
    // Returns false so that a branch can report and leave in one statement. The branches call it
    // before they assign, so a refused value leaves the record as it was.
    auto bad = [&](const QString& form) {
        if (problem) *problem = QStringLiteral("%1 の値「%2」は使えません（%3）。").arg(keyName, value, form);
        return false;
    };
    return std::visit([&](auto* p) -> bool {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, bool>) {
            // The English words match in any case, the Japanese ones exactly. The value is not
            // trimmed here, so " True" is refused.
            if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || value == QStringLiteral("する")) *p = true;
            else if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || value == QStringLiteral("しない")) *p = false;
            else return bad(QStringLiteral("True か False を指定してください"));
            return true;
        } else if constexpr (std::is_same_v<T, QString>) {
            // The whole text is checked before it is stored. An empty value passes and clears the
            // field.
            for (const QChar c : value) {
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return bad(QStringLiteral("改行は入れられません"));
                if (cp932::CodeOf(c.unicode()) < 0)
                    return bad(QStringLiteral("「%1」は設定ファイルの文字コード (シフト JIS) で表せません").arg(c));
            }
            *p = value;
            return true;
        } else if constexpr (std::is_same_v<T, int32_t>) {
            bool ok = false;
            const int v = value.trimmed().toInt(&ok);
            if (!ok) return bad(QStringLiteral("整数を指定してください"));
            *p = v;
            return true;
        } else {
            bool ok = false;
            // toShort clears ok for a number outside the range, so 40000 is refused and does not
            // wrap to a negative value.
            const short v = value.trimmed().toShort(&ok);
            if (!ok) return bad(QStringLiteral("-32768 ～ 32767 の整数を指定してください"));
            *p = v;
            return true;
        }
    }, key->Of(record));
}
