#include "util/StringList.h"


#include <utility>

// ---- ListValue ----

QString ListValue::toText() const {
    if (const QString* s = std::get_if<QString>(&v_)) return *s;
    if (const int32_t* n = std::get_if<int32_t>(&v_)) return QString::number(*n);
    return QString();
}

int32_t ListValue::toInt() const {
    if (const int32_t* n = std::get_if<int32_t>(&v_)) return *n;
    if (const QString* s = std::get_if<QString>(&v_)) {
        bool ok = false;
        const int32_t n = s->trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// ---- comparison ----

namespace {

Failure Misuse(const char* op, const char* description) {
    return Failure::Program(kClassErrorNumber, QStringLiteral("CStringList.") + QLatin1String(op),
                            QLatin1String(description));
}

// (a + b) / 2 to the nearest integer, halves to the even neighbour (a + b >= 0 here).
int32_t HalfEvenMid(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    int64_t q = sum / 2;
    if ((sum & 1) != 0 && (q & 1) != 0) ++q;
    return static_cast<int32_t>(q);
}

// Half-width katakana U+FF61..U+FF9F as full-width characters.
constexpr char16_t kHalfKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
static_assert(sizeof(kHalfKana) / sizeof(kHalfKana[0]) == 0xFF9F - 0xFF61 + 1);

constexpr char16_t kHalfVoiced = 0xFF9E;      // ﾞ
constexpr char16_t kHalfSemiVoiced = 0xFF9F;  // ﾟ

// Full-width katakana with the voiced mark, 0 when there is none.
char16_t Voiced(char16_t k) {
    if (k >= 0x30AB && k <= 0x30C1 && (k - 0x30AB) % 2 == 0) return k + 1;  // カ..チ
    if (k == 0x30C4 || k == 0x30C6 || k == 0x30C8) return k + 1;              // ツ テ ト
    if (k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0) return k + 1;  // ハ..ホ
    if (k == 0x30A6) return 0x30F4;                                           // ウ -> ヴ
    if (k == 0x30EF) return 0x30F7;                                           // ワ -> ヷ
    if (k == 0x30F2) return 0x30FA;                                           // ヲ -> ヺ
    return 0;
}

char16_t SemiVoiced(char16_t k) {
    if (k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0) return k + 2;  // ハ..ホ -> パ..ポ
    return 0;
}

// Next character of s from position i in its canonical form for the case-insensitive order:
// width folded (full-width ASCII -> ASCII, half-width katakana -> full-width, with a following
// half-width voiced or semi-voiced mark joined in), hiragana -> katakana, case folded.
char16_t NextFolded(const QString& s, qsizetype& i) {
    char16_t c = s[i].unicode();
    ++i;
    if (c >= 0xFF61 && c <= 0xFF9F) {
        char16_t k = kHalfKana[c - 0xFF61];
        if (i < s.size()) {
            const char16_t next = s[i].unicode();
            const char16_t joined = next == kHalfVoiced       ? Voiced(k)
                                    : next == kHalfSemiVoiced ? SemiVoiced(k)
                                                              : char16_t(0);
            if (joined != 0) {
                k = joined;
                ++i;
            }
        }
        c = k;
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
        c = static_cast<char16_t>(c - 0xFEE0);
    } else if (c == 0x3000) {
        c = u' ';
    } else if (c >= 0xFFE0 && c <= 0xFFE6) {
        static constexpr char16_t kSigns[] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};
        c = kSigns[c - 0xFFE0];
    }
    if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E) c = static_cast<char16_t>(c + 0x60);
    return QChar::toCaseFolded(c);
}

}  // namespace

int32_t StringList::CompareStrings(const QString& s1, const QString& s2) const {
    if (caseSensitive_) {
        const int c = QString::compare(s1, s2, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    qsizetype i = 0, j = 0;
    while (i < s1.size() && j < s2.size()) {
        const char16_t a = NextFolded(s1, i);
        const char16_t b = NextFolded(s2, j);
        if (a != b) return a < b ? -1 : 1;
    }
    if (i < s1.size()) return 1;
    if (j < s2.size()) return -1;
    return 0;
}

// ---- public operations ----

Expected<int32_t> StringList::Add(const QString& s) { return AddObject(s, ListValue::Int(1)); }

Expected<int32_t> StringList::AddObject(const QString& s, const ListValue& value) {
    int32_t pos = count_;
    if (sorted_ && Find(s, pos)) {
        if (duplicates_ == kDupIgnore) return pos;
        if (duplicates_ == kDupError) return Misuse("AddObject", "duplicates error");
    }
    InsertAt(pos, s, value);
    return pos;
}

void StringList::Clear() {
    if (count_ == 0) return;
    items_.clear();
    items_.shrink_to_fit();
    count_ = 0;
    capacity_ = 0;
}

Expected<void> StringList::Delete(int32_t index) {
    if (index < 0 || index >= count_) return Misuse("Delete", "Index Error");
    for (int32_t k = index; k < count_ - 1; ++k) items_[k] = std::move(items_[k + 1]);
    --count_;
    items_[count_] = Item{};  // the slot stays reserved
    return {};
}

Expected<void> StringList::Exchange(int32_t index1, int32_t index2) {
    if (index1 < 0 || index1 >= count_) return Misuse("Exchange", "Index1 Error");
    if (index2 < 0 || index2 >= count_) return Misuse("Exchange", "Index2 Error");
    SwapItems(index1, index2);
    return {};
}

bool StringList::Find(const QString& s, int32_t& index) const {
    int32_t low = 0, high = count_ - 1;
    bool found = false;
    while (low <= high) {
        const int32_t mid = HalfEvenMid(low, high);
        const int32_t c = CompareStrings(items_[mid].text, s);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != kDupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

Expected<QString> StringList::Strings(int32_t index) const {
    if (index < 0 || index >= count_) return Misuse("Get", "Index Error");
    return items_[index].text;
}

Expected<ListValue> StringList::GetObject(int32_t index) const {
    if (index < 0 || index >= count_) return Misuse("GetObject", "Index Error");
    return items_[index].value;
}

int32_t StringList::IndexOf(const QString& s) const {
    if (sorted_) {
        int32_t pos = -1;
        return Find(s, pos) ? pos : -1;
    }
    for (int32_t k = 0; k < count_; ++k)
        if (CompareStrings(items_[k].text, s) == 0) return k;
    return -1;
}

Expected<void> StringList::Insert(int32_t index, const QString& s) { return InsertObject(index, s, ListValue::Int(1)); }

Expected<void> StringList::InsertObject(int32_t index, const QString& s, const ListValue& value) {
    if (sorted_) return Misuse("InsertObject", "Can't Insert Object In Sorted List");
    if (index < 0 || index > count_) return Misuse("InsertObject", "Index Error");
    InsertAt(index, s, value);
    return {};
}

Expected<void> StringList::SetStrings(int32_t index, const QString& s) {
    if (sorted_) return Misuse("Put", "Can't Put In Sorted List");
    if (index < 0 || index >= count_) return Misuse("Put", "Index Error");
    items_[index].text = s;
    return {};
}

Expected<void> StringList::PutObject(int32_t index, const ListValue& value) {
    if (index < 0 || index >= count_) return Misuse("PutObject", "Index Error");
    items_[index].value = value;
    return {};
}

void StringList::SetCapacity(int32_t capacity) {
    if (capacity < count_) capacity = count_;  // never drops items in use
    items_.resize(static_cast<size_t>(capacity));
    capacity_ = capacity;
}

void StringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    if (sorted) Resort();
    sorted_ = sorted;
}

void StringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_) return;
    caseSensitive_ = caseSensitive;
    // A list already flagged sorted is not reordered (SortAll skips it), so the mode is set
    // before Sorted is switched on.
    if (sorted_) Resort();
}

// ---- private operations ----

void StringList::SwapItems(int32_t i, int32_t j) { std::swap(items_[i], items_[j]); }

void StringList::GrowCapacity() {
    int32_t delta = 4;
    if (capacity_ > 64) {
        delta = capacity_ / 4;
        const int32_t rest = capacity_ % 4;
        if (rest > 2 || (rest == 2 && (delta & 1) != 0)) ++delta;
    } else if (capacity_ > 8) {
        delta = 16;
    }
    SetCapacity(capacity_ + delta);
}

void StringList::InsertAt(int32_t index, const QString& s, const ListValue& value) {
    if (count_ == capacity_) GrowCapacity();
    for (int32_t k = count_; k > index; --k) items_[k] = std::move(items_[k - 1]);
    items_[index].value = value;
    items_[index].text = s;
    ++count_;
}

void StringList::SortRange(int32_t l, int32_t r) {
    int32_t i = 0;
    do {
        i = l;
        int32_t j = r;
        int32_t p = HalfEvenMid(l, r);
        do {
            while (CompareStrings(items_[i].text, items_[p].text) < 0) ++i;
            while (CompareStrings(items_[j].text, items_[p].text) > 0) --j;
            if (i <= j) {
                SwapItems(i, j);
                if (p == i) p = j;
                else if (p == j) p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) SortRange(l, j);
        l = i;
    } while (i < r);
}

void StringList::Resort() { SortAll(); }

void StringList::SortAll() {
    if (sorted_ || count_ < 2) return;
    SortRange(0, count_ - 1);
}
