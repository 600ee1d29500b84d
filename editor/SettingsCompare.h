#pragma once
// Compares two settings records as a device would hold them: each record's memory image is
// built and decoded back, and the decoded records are compared field by field. Fields the image
// does not carry are left out unless all fields are asked for; a text that codes to the same
// bytes counts as the same. The lookup lists of the records' type must have been read (the
// names of mail centres and answering services come from them).
#include "settings/SettingsRecord.h"

class ProgramData;

#include <QString>
#include <vector>

struct SettingsDifference {
    QString field;  // as the window shows it: "通報先２ 電話番号", "入力１ ON メッセージ"
    QString a;      // value in the first record, in the window's words
    QString b;      // value in the second record
    bool operator==(const SettingsDifference&) const = default;
};

struct SettingsComparison {
    std::vector<SettingsDifference> differences;  // in the order of the window's pages
    // 1 or 2 when the first or second record's image cannot be built (too large, a value out
    // of range): nothing was compared; problem says why.
    int unbuildable = 0;
    QString problem;
    bool Equal() const { return unbuildable == 0 && differences.empty(); }
};

// allFields: also the fields the image does not carry (the character-limit choice and its
// limits), compared as they are.
// data: the code tables that build the images, the lookup lists and the limit table that name
// the values.
SettingsComparison CompareSettings(const SettingsRecord& a, const SettingsRecord& b, const ProgramData& data,
                                   bool allFields = false);

// One difference as a line: field, value A, value B, separated by tabs.
QString DifferenceLine(const SettingsDifference& difference);
// Every difference as its line, each ending in LF; whenEqual and LF when there is none.
QString ComparisonText(const SettingsComparison& result, const QString& whenEqual);

// The texts when nothing differs.
QString DeviceMatchesFileText();   // "本体の設定はファイルと一致しています。"
QString FilesMatchText();          // "２つの設定ファイルの内容は一致しています。"
