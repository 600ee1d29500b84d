#include "util/IniFile.h"

#include "util/Cp932.h"

#include "util/FsPath.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsSectionLine(const QString& line) {
    return line.size() >= 2 && line.front() == u'[' && line.back() == u']';
}

bool IsKeyLine(const QString& line) {
    return !line.startsWith(u';') && line.contains(u'=');
}

// Views into the line: the look-ups compare names without copying them.
QStringView SectionName(const QString& sectionLine) {
    return QStringView(sectionLine).mid(1, sectionLine.size() - 2);
}

QStringView KeyOf(const QString& keyLine) {
    return QStringView(keyLine).left(keyLine.indexOf(u'='));
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView TrimBlanks(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return text.mid(b, e - b);
}

QString ValueOf(const QString& keyLine) {
    return keyLine.mid(keyLine.indexOf(u'=') + 1);
}

// Splits the file's bytes into lines: a line ends at CR LF or at a lone CR, and with lfEnds at a
// lone LF too (else a lone LF stays in the line). Text after the last line end is a line of its
// own when it is not empty. CR and LF never occur inside a CP932 double-byte character nor a
// UTF-8 sequence, so the bytes are split before decoding.
QStringList SplitLines(QByteArrayView bytes, IniEncoding encoding, bool lfEnds) {
    const auto decode = [encoding](QByteArrayView line) {
        return encoding == IniEncoding::Utf8 ? QString::fromUtf8(line) : cp932::Decode(line.toByteArray());
    };
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] != '\r' && !(lfEnds && bytes[i] == '\n')) continue;
        lines.append(decode(bytes.sliced(start, i - start)));
        if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(decode(bytes.sliced(start)));
    return lines;
}

// A decimal number: optional sign, digits with an optional point, optional exponent;
// blanks around it allowed. Anything else (hex, words, inf, nan) is not a number.
std::optional<double> ParseNumber(const QString& text) {
    const QString t = TrimBlanks(text).toString();

    qsizetype i = 0;
    const qsizetype n = t.size();
    auto isDigit = [&](qsizetype k) { return k < n && t[k] >= u'0' && t[k] <= u'9'; };
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (isDigit(i)) { ++i; ++digits; }
    if (i < n && t[i] == u'.') {
        ++i;
        while (isDigit(i)) { ++i; ++digits; }
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    if (i != n) return std::nullopt;

    // The text is a valid number here; a magnitude beyond the range of a double comes back as
    // inf (overflow) or 0 (underflow), with ok false in both cases.
    bool ok = false;
    return QLocale::c().toDouble(t, &ok);
}

Failure Mismatch(const char* op) {
    return Failure::Program(kTypeMismatchError, QStringLiteral("Cls_Ini.") + QLatin1String(op),
                            QStringLiteral("型が一致しません。"));
}

Failure Overflow(const char* op) {
    return Failure::Program(kOverflowError, QStringLiteral("Cls_Ini.") + QLatin1String(op),
                            QStringLiteral("オーバーフローしました。"));
}

Failure InvalidCall() {
    return Failure::Program(kInvalidCallError, QStringLiteral("Cls_Ini.SetValue"),
                            QStringLiteral("プロシージャの呼び出し、または引数が不正です。"));
}

// Nearest integer, halves to the even neighbour, within [lo, hi].
template <class T>
Expected<T> ToInteger(const QString& text, const char* op) {
    const std::optional<double> v = ParseNumber(text);
    if (!v) return Mismatch(op);
    if (!std::isfinite(*v)) return Overflow(op);
    double r = std::round(*v);  // halves away from zero
    if (std::fabs(*v - std::trunc(*v)) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, *v);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return Overflow(op);
    return static_cast<T>(r);
}

QString FloatText(double value, int digits) {
    if (value == 0.0) return QStringLiteral("0");  // no "-0"
    QString s = QString::number(value, 'g', digits);
    s.replace(u'e', u'E');
    return s;
}

}  // namespace

// ---- look-ups ----

QStringView IniFile::keyOf(const QString& keyLine) const {
    return syntax_ == IniSyntax::Tolerant ? TrimBlanks(KeyOf(keyLine)) : KeyOf(keyLine);
}

int IniFile::firstSection(const QString& name) const {
    for (size_t i = 0; i < sections_.size(); ++i)
        if (SectionName(sections_[i].line) == name) return static_cast<int>(i);
    return -1;
}

int32_t IniFile::KeyCount(int32_t number, const QString& name) const {
    if (sectCount_ <= 0 || number >= sectCount_) return 0;
    if (number >= 0) return sections_[static_cast<size_t>(number)].keyCount;
    if (name.isEmpty()) {
        int32_t total = 0;
        for (const SectionRecord& s : sections_) total += s.keyCount;
        return total;
    }
    const int i = firstSection(name);
    return i < 0 ? 0 : sections_[static_cast<size_t>(i)].keyCount;
}

QString IniFile::GetSect(int32_t number) const {
    if (number < 0 || number >= sectCount_) return QString();
    return SectionName(sections_[static_cast<size_t>(number)].line).toString();
}

QString IniFile::GetKey(const QString& section, int32_t number) const {
    if (sectCount_ <= 0 || number < 0) return QString();
    const int i = firstSection(section);
    if (i < 0) return QString();
    const SectionRecord& s = sections_[static_cast<size_t>(i)];
    if (number >= s.keyCount) return QString();
    return keyOf(s.keys[number]).toString();
}

QString IniFile::GetValue(const QString& section, const QString& key, const QString& def) const {
    // The first line of the key in the first section of the name that has it, looked up in an
    // index made on the first look-up (a settings file is read key by key).
    if (!index_) {
        index_.emplace();
        for (const SectionRecord& s : sections_) {
            QHash<QString, QString>& keys = (*index_)[SectionName(s.line).toString()];
            for (const QString& line : s.keys) {
                const QString k = keyOf(line).toString();
                if (!keys.contains(k)) keys.insert(k, ValueOf(line));
            }
        }
    }
    const auto keys = index_->constFind(section);
    if (keys == index_->constEnd()) return def;
    const auto value = keys->constFind(key);
    return value == keys->constEnd() ? def : *value;
}

// ---- changes ----

Expected<void> IniFile::SetValue(const QString& section, const QString& key, const QString& value) {
    index_.reset();
    // A line break would end the line early and add keys or sections of its own.
    auto breaks = [](const QString& t) { return t.contains(u'\r') || t.contains(u'\n'); };
    if (breaks(section) || breaks(key) || breaks(value) || path_.isEmpty()) return InvalidCall();
    const QString line = key + u'=' + value;
    SectionRecord* target = nullptr;
    for (SectionRecord& s : sections_) {
        if (s.keyCount >= 1 && SectionName(s.line) == section) {
            target = &s;
            break;
        }
    }
    if (target) {
        bool replaced = false;
        for (QString& old : target->keys) {
            if (keyOf(old) == key) {
                old = line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            target->keys.append(line);
            ++target->keyCount;
        }
    } else {
        SectionRecord s;
        s.line = u'[' + section + u']';
        s.keys.append(line);
        s.keyCount = 1;
        sections_.push_back(std::move(s));
        ++sectCount_;
    }
    if (mode_ != 0 && !Save())
        return Failure{FailureKind::File, 0, QStringLiteral("ファイル ") + path_ + QStringLiteral(" に書き込めません。"),
                       QStringLiteral("Cls_Ini.Save"), 0};
    return {};
}

bool IniFile::Delete(const QString& section, const QString& key) {
    index_.reset();
    if (sectCount_ <= 0) return false;
    bool removed = false;
    if (!key.isEmpty()) {
        for (SectionRecord& s : sections_) {
            if (SectionName(s.line) != section) continue;
            if (s.keyCount == 0) continue;  // GetValue looks past an empty section; so must Delete
            const qsizetype before = s.keys.size();
            s.keys.removeIf([&](const QString& line) { return keyOf(line) == key; });
            if (s.keys.size() != before) removed = true;
            s.keyCount = static_cast<int32_t>(s.keys.size());
        }
    } else {
        const size_t before = sections_.size();
        std::erase_if(sections_, [&](const SectionRecord& s) { return SectionName(s.line) == section; });
        removed = sections_.size() != before;
        sectCount_ = static_cast<int32_t>(sections_.size());
    }
    return mode_ != 0 ? Save() : removed;
}

// ---- file ----

IniReadResult IniFile::Read() {
    // The name goes to the system as its bytes (it need not be UTF-8).
    if (!fspath::ExistsOrLink(path_)) return {IniRead::Missing};  // a dangling link is Unreadable
    if (!fspath::IsFile(path_)) return {IniRead::Unreadable};
    // These files are a few kilobytes; anything this large is not one of them.
    constexpr int64_t kMaxBytes = 32 * 1024 * 1024;
    QByteArray bytes;
    if (fspath::ReadFile(path_, kMaxBytes, &bytes) != 0) return {IniRead::Unreadable};
    return ReadFrom(bytes);
}

IniReadResult IniFile::ReadFrom(const QByteArray& bytes, IniEncoding encoding) {
    index_.reset();
    if (bytes.isEmpty()) return {IniRead::Empty};
    QByteArrayView text(bytes);
    if (encoding == IniEncoding::Utf8 && text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    const bool tolerant = syntax_ == IniSyntax::Tolerant;
    if (tolerant)
        while (text.endsWith('\x1A')) text.chop(1);  // the end mark of old editors
    lines_ = SplitLines(text, encoding, tolerant);
    sections_.clear();
    SectionRecord* current = nullptr;
    for (const QString& line : std::as_const(lines_)) {
        if (IsSectionLine(line)) {
            sections_.push_back(SectionRecord{line, {}, 0});
            current = &sections_.back();
        } else if (IsKeyLine(line) && current) {
            current->keys.append(line);
            ++current->keyCount;
        }
    }
    sectCount_ = static_cast<int32_t>(sections_.size());
    return {IniRead::Read};
}

void IniFile::rebuildLines() {
    if (sectCount_ <= 0) {
        lines_ = QStringList{QString()};
        return;
    }
    if (lines_.isEmpty()) lines_.append(QStringLiteral("[Dummy]"));
    QStringList out;
    qsizetype i = 0;
    size_t j = 0;
    const size_t records = sections_.size();
    while (j < records) {
        if (i >= lines_.size() || IsSectionLine(lines_[i])) {
            if (j > 0 && !out.isEmpty() && !out.back().isEmpty()) out.append(QString());
            out.append(sections_[j].line);
            out.append(sections_[j].keys);
            ++j;
        } else if (!IsKeyLine(lines_[i])) {
            out.append(lines_[i]);
        }
        ++i;
    }
    lines_ = out;
}

namespace {

QByteArray LineBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += cp932::Encode(line) + QByteArray("\r\n", 2);
    return bytes;
}

// Rewrites the file over its old bytes; when the new content does not go in whole (a full
// disk), the old content is put back and the save fails.
bool SaveInPlace(const QString& path, const QByteArray& bytes) {
    const int fd = fspath::Open(path, O_RDWR | O_NOFOLLOW);
    if (fd < 0) return false;
    QByteArray old;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        old.append(buf, static_cast<qsizetype>(n));
    }
    // Unbuffered: a failed write leaves nothing behind to be written later.
    auto put = [fd](const QByteArray& content) {
        struct stat st {};
        return ::lseek(fd, 0, SEEK_SET) == 0 && fspath::WriteAll(fd, content) == 0 &&
               ::ftruncate(fd, content.size()) == 0 && ::fstat(fd, &st) == 0 && st.st_size == content.size();
    };
    bool ok = put(bytes);
    if (!ok) put(old);
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool IniFile::Save() {
    rebuildLines();
    if (path_.isEmpty()) return false;
    const QByteArray bytes = LineBytes(lines_);
    // The path itself: a link there is replaced (ReplaceFile), never written through.
    const std::optional<struct stat> target = fspath::LinkStat(path_);
    if (target && !S_ISREG(target->st_mode) && !S_ISDIR(target->st_mode) && !S_ISLNK(target->st_mode)) {
        // A device or pipe: written in place, never replaced.
        const int fd = fspath::Open(path_, O_WRONLY | O_TRUNC | O_NOFOLLOW);
        if (fd < 0) return false;
        const bool ok = fspath::WriteAll(fd, bytes) == 0;
        return ::close(fd) == 0 && ok;
    }
    // A file is written beside the old one and then put in its place, so that a failed save
    // or a crash leaves the old content as it was.
    const fspath::Replace replaced = fspath::ReplaceFile(path_, bytes);
    if (replaced != fspath::Replace::NoNewFile) return replaced == fspath::Replace::Done;
    // Only when the folder takes no new file (no room for another entry, no right to add one)
    // is an existing file rewritten in place.
    return target && S_ISREG(target->st_mode) && SaveInPlace(path_, bytes);
}

void IniFile::Release() {
    index_.reset();
    path_.clear();
    mode_ = 0;
    sectCount_ = 0;
    section_.clear();
    lines_.clear();
    sections_.clear();
}

// ---- typed accessors ----

QString IniFile::IntText(int32_t value) { return QString::number(value); }
QString IniFile::BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
QString IniFile::DoubleText(double value) { return FloatText(value, 15); }
QString IniFile::SingleText(float value) { return FloatText(static_cast<double>(value), 7); }

Expected<void> IniFile::SetInt(const QString& key, int16_t value) { return SetValue(section_, key, IntText(value)); }

Expected<int16_t> IniFile::GetInt(const QString& key, int16_t def) const {
    return ToInteger<int16_t>(GetValue(section_, key, IntText(def)), "GetInt");
}

Expected<void> IniFile::SetLong(const QString& key, int32_t value) { return SetValue(section_, key, IntText(value)); }

Expected<int32_t> IniFile::GetLong(const QString& key, int32_t def) const {
    return ToInteger<int32_t>(GetValue(section_, key, IntText(def)), "GetLong");
}

Expected<void> IniFile::SetBool(const QString& key, bool value) { return SetValue(section_, key, BoolText(value)); }

Expected<bool> IniFile::GetBool(const QString& key, bool def) const {
    const QString value = GetValue(section_, key, BoolText(def));
    const QString text = syntax_ == IniSyntax::Tolerant ? TrimBlanks(value).toString() : value;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    const std::optional<double> v = ParseNumber(text);
    if (!v) return Mismatch("GetBool");
    return *v != 0.0;
}

Expected<void> IniFile::SetString(const QString& key, const QString& value) { return SetValue(section_, key, value); }

QString IniFile::GetString(const QString& key, const QString& def) const { return GetValue(section_, key, def); }

Expected<void> IniFile::SetDouble(const QString& key, double value) { return SetValue(section_, key, DoubleText(value)); }

Expected<double> IniFile::GetDouble(const QString& key, double def) const {
    const std::optional<double> v = ParseNumber(GetValue(section_, key, DoubleText(def)));
    if (!v) return Mismatch("GetDouble");
    if (!std::isfinite(*v)) return Overflow("GetDouble");
    return *v;
}

Expected<void> IniFile::SetSingle(const QString& key, float value) { return SetValue(section_, key, SingleText(value)); }

Expected<float> IniFile::GetSingle(const QString& key, float def) const {
    const std::optional<double> v = ParseNumber(GetValue(section_, key, SingleText(def)));
    if (!v) return Mismatch("GetSingle");
    if (!std::isfinite(*v) || std::fabs(*v) > static_cast<double>(std::numeric_limits<float>::max()))
        return Overflow("GetSingle");
    return static_cast<float>(*v);
}
