#pragma once
// What a call that can fail gives back: its value or a Failure. A Failure carries what the user
// reads and what SYSTEM.LOG records ("number:text(time)source(line)"); the layers below the
// windows and kv500cli return it or hand it to the reporter their owner gave them, and only
// the windows and kv500cli turn it into a box, a stderr line and a log line.
#include <QString>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

inline constexpr int32_t kClassErrorNumber = static_cast<int32_t>(0x80040001u);
inline constexpr int32_t kTypeMismatchError = 13;  // a value that does not convert
inline constexpr int32_t kOverflowError = 6;
inline constexpr int32_t kInvalidCallError = 5;  // an argument the operation cannot take

enum class FailureKind {
    Program,  // a caught program error: a run-time number, the module or "Class.Operation" as source
    Serial,   // a failed serial call: the error number, its Japanese text, the routine text
    File,     // a file that could not be read or written
};

struct Failure {
    FailureKind kind = FailureKind::Program;
    int32_t number = 0;
    QString text;    // the Japanese text the user reads
    QString source;  // the log's source: module with its dot, "Class.Operation" or routine text
    int32_t line = 0;
    // The system's own words for a failed file call (a run-time error's description), which a
    // box may show apart from text; empty for most failures.
    QString detail = {};

    static Failure Program(int32_t number, QString source, QString text, int32_t line = 0) {
        return {FailureKind::Program, number, std::move(text), std::move(source), line};
    }
    bool operator==(const Failure&) const = default;

    // The same failure with module as its source when it has none of its own (a failure that
    // belongs to the window that tells it).
    Failure InModule(const QString& module) const {
        Failure f = *this;
        if (f.source.isEmpty()) f.source = module;
        return f;
    }
};

template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    T value_or(T def) const { return ok() ? value() : std::move(def); }
    const Failure& failure() const { return std::get<1>(v_); }

    // Equal to a value when it holds that value (a failure equals none).
    template <class U>
        requires(!std::is_same_v<U, Failure> && !std::is_same_v<U, Expected> && std::equality_comparable_with<T, U>)
    bool operator==(const U& other) const { return ok() && value() == other; }
    bool operator==(const Expected& other) const {
        if (ok() != other.ok()) return false;
        return ok() ? value() == other.value() : failure() == other.failure();
    }

private:
    std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : f_(std::move(failure)) {}

    bool ok() const { return !f_; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *f_; }

private:
    std::optional<Failure> f_;
};
