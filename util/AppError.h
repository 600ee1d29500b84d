#pragma once
// Error raised by the utility classes and by conversions, in the manner of a run-time error:
// a number, the source ("Class.Operation" or "module.") and a description.
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

inline constexpr int32_t kClassErrorNumber = static_cast<int32_t>(0x80040001u);
inline constexpr int32_t kTypeMismatchError = 13;  // a value that does not convert
inline constexpr int32_t kOverflowError = 6;
inline constexpr int32_t kInvalidCallError = 5;  // an argument the operation cannot take

class AppError : public std::exception {
public:
    AppError(int32_t number, QString source, QString description)
        : number_(number), source_(std::move(source)), description_(std::move(description)),
          what_(description_.toStdString()) {}

    int32_t number() const { return number_; }
    const QString& source() const { return source_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int32_t number_;
    QString source_;
    QString description_;
    std::string what_;
};
