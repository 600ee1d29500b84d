#pragma once
// Sectioned key/value text file (CP932, CR LF), read whole into memory, looked up and changed
// there, and written whole again by Save. Comment, blank and other lines keep their places.
//
// Line kinds (judged on the raw line, no trimming):
//   section line: first char "[" and last char "]"  -> name between them
//   key line:     not starting with ";" and holding "=" -> key before the first "=", value after
//   other line:   everything else
// Names and keys match exactly (case-sensitive, ordinal). Section and key numbers count from 0.
//
// Tolerant syntax, for files people edit by hand (settings files): a lone LF ends a line too,
// Ctrl-Z at the end of the file is dropped, keys match with ASCII blanks and tabs around them
// removed, and truth values are read with such blanks removed. Text values stay as written.
#include "util/Failure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// What Read found. Converts to true only for Read.
enum class IniRead { Read, Missing, Empty, Unreadable };
struct IniReadResult {
    IniRead status;
    operator bool() const { return status == IniRead::Read; }
    // Missing or empty: nothing was read, and saving the object over the file loses nothing.
    bool NothingThere() const { return status == IniRead::Missing || status == IniRead::Empty; }
};

enum class IniEncoding { Cp932, Utf8 };  // Utf8: a byte-order mark at the start is dropped
enum class IniSyntax { Exact, Tolerant };

class IniFile {
public:
    IniSyntax Syntax() const { return syntax_; }
    void SetSyntax(IniSyntax syntax) {
        syntax_ = syntax;
        index_.reset();
    }

    QString Path() const { return path_; }
    void SetPath(const QString& path) { path_ = path; }
    // Non-zero: every SetValue and Delete saves the file at once and returns the save's result.
    int16_t Mode() const { return mode_; }
    void SetMode(int16_t mode) { mode_ = mode; }

    int32_t SectCount() const { return sectCount_; }
    // number < 0: empty name -> total keys of all sections, else keys of the first section of
    // that name; number >= 0: keys of that section (name ignored). 0 when out of range.
    int32_t KeyCount(int32_t number, const QString& name) const;
    QString GetSect(int32_t number) const;                       // name without brackets
    QString GetKey(const QString& section, int32_t number) const;  // first section of the name
    QString GetValue(const QString& section, const QString& key,
                     const QString& def = QString()) const;
    // Stores the line (and saves the file in Mode). Fails with kInvalidCallError for a section,
    // key or value holding CR or LF and for an object without a path, as a File failure when
    // the save of Mode fails.
    Expected<void> SetValue(const QString& section, const QString& key, const QString& value);
    bool Delete(const QString& section, const QString& key);  // empty key: the whole section

    // Reads the file whole. Missing (no such file, or no path), Empty (a file of 0 bytes) and
    // Unreadable (not a file, cannot be opened or read, or oversized: over 32 MiB) leave the
    // object unchanged.
    IniReadResult Read();
    // The same on bytes already read (Empty for none); the path is kept for Save.
    IniReadResult ReadFrom(const QByteArray& bytes, IniEncoding encoding = IniEncoding::Cp932);
    // False when the file cannot be opened or a write fails.
    bool Save();
    void Release();

    // Current section for the typed accessors.
    QString Section() const { return section_; }
    void SetSection(const QString& name) { section_ = name; }

    // Typed accessors on Section(). Getters fail (kTypeMismatchError, or kOverflowError for a
    // number out of range, "Cls_Ini.<Getter>" as source) when the stored text does not convert;
    // an empty value is such a failure, a missing key gives the default back.
    Expected<void> SetInt(const QString& key, int16_t value);
    Expected<int16_t> GetInt(const QString& key, int16_t def = 0) const;
    Expected<void> SetLong(const QString& key, int32_t value);
    Expected<int32_t> GetLong(const QString& key, int32_t def = 0) const;
    Expected<void> SetBool(const QString& key, bool value);  // "True" / "False"
    Expected<bool> GetBool(const QString& key, bool def = false) const;
    Expected<void> SetString(const QString& key, const QString& value);
    QString GetString(const QString& key, const QString& def = QString()) const;
    Expected<void> SetDouble(const QString& key, double value);  // at most 15 significant digits
    Expected<double> GetDouble(const QString& key, double def = 0.0) const;
    Expected<void> SetSingle(const QString& key, float value);  // at most 7 significant digits
    Expected<float> GetSingle(const QString& key, float def = 0.0f) const;

    // Text forms used by the typed accessors (also handy for callers and tests).
    static QString IntText(int32_t value);
    static QString BoolText(bool value);
    static QString DoubleText(double value);
    static QString SingleText(float value);

private:
    struct SectionRecord {
        QString line;      // "[name]"
        QStringList keys;  // whole key lines "key=value", in file order
        int32_t keyCount = 0;
    };

    int firstSection(const QString& name) const;
    QStringView keyOf(const QString& keyLine) const;
    void rebuildLines();

    QString path_;
    int16_t mode_ = 0;
    int32_t sectCount_ = 0;
    std::vector<SectionRecord> sections_;
    QStringList lines_;
    QString section_;
    IniSyntax syntax_ = IniSyntax::Exact;
    // Section name -> key -> value of its first line, for GetValue; dropped by every change.
    mutable std::optional<QHash<QString, QHash<QString, QString>>> index_;
};
