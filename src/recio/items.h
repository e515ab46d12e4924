// Items of a record: the values a record is written from and the variables
// it is read into.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "recio/texts.h"

namespace dpx {

/// One item written to a record: an integer, a 32-bit real, a text, or a run
/// of reals or integers that counts as one item per element.
struct out_item {
    enum class kind { integer, real, text, reals, integers };
    kind k;
    long long i = 0;
    float r = 0;
    std::string_view s;
    std::span<const float> rs;
    std::span<const int> is;

    out_item(int v) : k(kind::integer), i(v) {}
    out_item(long long v) : k(kind::integer), i(v) {}
    out_item(float v) : k(kind::real), r(v) {}
    out_item(std::string_view v) : k(kind::text), s(v) {}
    out_item(const char* v) : k(kind::text), s(v) {}
    out_item(const std::string& v) : k(kind::text), s(v) {}
    template <std::size_t N>
    out_item(const padded_text<N>& v) : k(kind::text), s(v.view()) {}
    out_item(std::span<const float> v) : k(kind::reals), rs(v) {}
    out_item(std::span<float> v) : k(kind::reals), rs(v) {}
    out_item(std::span<const int> v) : k(kind::integers), is(v) {}

    /// Number of values this item stands for.
    std::size_t count() const
    {
        return k == kind::reals ? rs.size() : k == kind::integers ? is.size() : 1;
    }
};

/// One variable a record is read into. A text variable keeps its length:
/// what is read is padded or cut to it. A char variable takes one character.
/// A span of reals counts as one item per element.
struct in_item {
    enum class kind { integer, real, text, character, reals };
    kind k;
    int* i = nullptr;
    float* r = nullptr;
    std::string* s = nullptr;
    char* c = nullptr;
    std::span<float> rs;

    in_item(int& v) : k(kind::integer), i(&v) {}
    in_item(float& v) : k(kind::real), r(&v) {}
    in_item(std::string& v) : k(kind::text), s(&v) {}
    in_item(char& v) : k(kind::character), c(&v) {}
    in_item(std::span<float> v) : k(kind::reals), rs(v) {}

    std::size_t count() const { return k == kind::reals ? rs.size() : 1; }
};

}  // namespace dpx
