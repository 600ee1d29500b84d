// LoadSettings on arbitrary bytes; a file that loads is saved and loaded again to an equal
// record.
#include "FuzzSupport.h"

#include "util/Cp932.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

namespace {

// Texts as the file's code page writes them (a character without a CP932 form becomes "?").
SettingsRecord AsWritten(SettingsRecord r) {
    for (const SettingsFileKey& k : SettingsFileKeys())
        { SettingsFieldRef ref = k.Of(r); if (auto text = std::get_if<QString*>(&ref)) **text = cp932::Decode(cp932::Encode(**text)); }
    return r;
}

bool HasLineBreak(SettingsRecord r) {
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        SettingsFieldRef ref = k.Of(r);
        if (auto text = std::get_if<QString*>(&ref); text && ((*text)->contains(u'\n') || (*text)->contains(u'\r')))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    FuzzInit();
    const QString path = FuzzFile(QStringLiteral("fuzz.ini"), data, size);
    const int16_t type = (size > 0 && (data[0] & 1)) ? DEVICE_TYPE_D : DEVICE_TYPE_A;
    SettingsRecord record = DefaultSetting(type);
    if (LoadSettings(path, type, record) != SettingsLoad::Loaded) return 0;
    const SettingsRecord loaded = AsWritten(record);

    const QString out = FuzzInit() + QStringLiteral("/saved.ini");
    if (HasLineBreak(record)) {
        // A text with a line break is refused by the INI object: the save fails cleanly.
        if (SaveSettings(out, record, SaveMode::Overwrite).outcome == SettingsSave::Written)
            FuzzFail("a text with a line break was saved");
        return 0;
    }
    if (!UnsavableCharacterProblem(record).isEmpty()) {
        // Read as UTF-8, a text CP932 cannot hold: the save is refused before anything is written.
        if (SaveSettings(out, record, SaveMode::Overwrite).outcome == SettingsSave::Written)
            FuzzFail("a character CP932 cannot hold was saved");
        return 0;
    }
    if (SaveSettings(out, record, SaveMode::Overwrite).outcome != SettingsSave::Written)
        FuzzFail("save of a loaded record failed");
    SettingsRecord back = DefaultSetting(type);
    if (LoadSettings(out, type, back) != SettingsLoad::Loaded) FuzzFail("saved file does not load");
    if (!(back == loaded)) FuzzFail("record changed by save and load", RecordDifference(loaded, back));
    return 0;
}
