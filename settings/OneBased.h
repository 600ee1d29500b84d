#pragma once
// A fixed array indexed from 1, as the settings record's arrays are.
// An index outside 1..N throws std::out_of_range instead of touching memory outside the array.
#include <array>
#include <cstddef>
#include <stdexcept>

template <class T, int N>
class OneBased {
public:
    static constexpr int kSize = N;

    T& operator[](int i) { return items_[slot(i)]; }
    const T& operator[](int i) const { return items_[slot(i)]; }
    void fill(const T& value) { items_.fill(value); }
    static constexpr int size() { return N; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool operator==(const OneBased&) const = default;

private:
    static std::size_t slot(int i) {
        if (i < 1 || i > N) throw std::out_of_range("OneBased index");
        return static_cast<std::size_t>(i - 1);
    }
    std::array<T, N> items_{};
};
