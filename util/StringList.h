#pragma once
// List of strings with attached values; optionally kept sorted with binary search.
// Misuse fails (kClassErrorNumber, "CStringList.<Op>", description) before anything changes.
#include "util/Failure.h"

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

// Attached value of a list item: a text, a 32-bit integer or nothing.
//   ListValue()                 nothing
//   ListValue::Text(s) / ListValue(s)   text
//   ListValue::Int(n)  / ListValue(n)   integer
// toText() gives the text (an integer in decimal, nothing as ""); toInt() gives the integer
// (a text that holds a decimal integer converted, anything else 0).
class ListValue {
public:
    ListValue() = default;
    ListValue(const QString& text) : v_(text) {}  // NOLINT: implicit on purpose
    ListValue(int32_t value) : v_(value) {}       // NOLINT: implicit on purpose

    static ListValue Text(const QString& text) { return ListValue(text); }
    static ListValue Int(int32_t value) { return ListValue(value); }

    bool isNothing() const { return std::holds_alternative<std::monostate>(v_); }
    bool isText() const { return std::holds_alternative<QString>(v_); }
    bool isInt() const { return std::holds_alternative<int32_t>(v_); }
    QString toText() const;
    int32_t toInt() const;

    bool operator==(const ListValue& other) const { return v_ == other.v_; }

private:
    std::variant<std::monostate, QString, int32_t> v_;
};

class StringList {
public:
    // Duplicates policies for AddObject on a sorted list.
    static constexpr int32_t kDupAccept = 0;
    static constexpr int32_t kDupIgnore = 1;
    static constexpr int32_t kDupError = 2;

    bool Sorted() const { return sorted_; }
    Expected<int32_t> Add(const QString& s);  // value: integer 1
    Expected<int32_t> AddObject(const QString& s, const ListValue& value);
    void Clear();
    Expected<void> Delete(int32_t index);
    Expected<void> Exchange(int32_t index1, int32_t index2);
    // Binary search (the list must be sorted); index gets the position found or the insertion
    // point.
    bool Find(const QString& s, int32_t& index) const;
    Expected<QString> Strings(int32_t index) const;
    int32_t Capacity() const { return capacity_; }
    int32_t Count() const { return count_; }
    Expected<ListValue> GetObject(int32_t index) const;
    int32_t IndexOf(const QString& s) const;  // -1 when absent
    Expected<void> Insert(int32_t index, const QString& s);  // value: integer 1
    Expected<void> InsertObject(int32_t index, const QString& s, const ListValue& value);
    Expected<void> SetStrings(int32_t index, const QString& s);
    Expected<void> PutObject(int32_t index, const ListValue& value);
    void SetCapacity(int32_t capacity);  // never below Count
    void SetSorted(bool sorted);
    // -1, 0 or 1. Case-sensitive: ordinal UTF-16. Otherwise letter case, kana type
    // (hiragana/katakana) and width (half/full) are ignored.
    int32_t CompareStrings(const QString& s1, const QString& s2) const;
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);
    int32_t Duplicates() const { return duplicates_; }
    void SetDuplicates(int32_t duplicates) { duplicates_ = duplicates; }

private:
    struct Item {
        QString text;
        ListValue value;
    };

    void SwapItems(int32_t i, int32_t j);
    void GrowCapacity();
    void InsertAt(int32_t index, const QString& s, const ListValue& value);
    void SortRange(int32_t l, int32_t r);
    void Resort();
    void SortAll();

    std::vector<Item> items_;  // capacity_ slots, the first count_ in use
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool sorted_ = false;
    int32_t duplicates_ = 0;
    bool caseSensitive_ = false;
};
