#pragma once
// A fixed array indexed from 1, as the settings record's arrays are.
#include <array>
#include <cassert>

template <class T, int N>
class OneBased {
public:
    static constexpr int kSize = N;

    T& operator[](int i) {
        assert(i >= 1 && i <= N);
        return items_[static_cast<size_t>(i - 1)];
    }
    const T& operator[](int i) const {
        assert(i >= 1 && i <= N);
        return items_[static_cast<size_t>(i - 1)];
    }
    void fill(const T& value) { items_.fill(value); }
    static constexpr int size() { return N; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool operator==(const OneBased&) const = default;

private:
    std::array<T, N> items_{};
};
