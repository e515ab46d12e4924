// Layouts (edit-descriptor lists), parsed once, and the records written
// under them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "recio/items.h"

namespace dpx {

/// A layout such as "(a20,10x,a40)" or "(9999(1x,f5.1))", parsed once.
/// Descriptors: aw, a, iw, iw.m, fw.d, ew.d, nx, /, quoted literals and
/// n(...) groups. Input takes a, aw, iw, fw.d, ew.d, nx and /.
class layout {
public:
    /// Parses `text`; a layout the layer cannot read is a programming error
    /// and stops the program.
    explicit layout(std::string_view text);

    /// When set, a real too wide for its f field is written with the same
    /// decimals in the least width that holds it, instead of asterisks.
    layout& widen_on_overflow(bool on = true)
    {
        widen_ = on;
        return *this;
    }

    struct field {
        enum class kind { text, integer, fixed, expo, skip, slash, literal, group_open, group_close };
        kind k = kind::text;
        int width = 0;   // 0 for `a` without width
        int digits = 0;  // d of fw.d and ew.d, m of iw.m (-1 when absent)
        int repeat = 1;  // groups: repeat count; data fields: expanded already
        int match = 0;   // groups: index of the matching parenthesis
        std::string literal{};

        static field of(kind k_)
        {
            field f;
            f.k = k_;
            return f;
        }
    };

    const std::vector<field>& fields() const { return fields_; }
    bool widens() const { return widen_; }
    /// Index of the field where format reversion starts.
    std::size_t reversion_start() const { return reversion_; }
    /// The layout as it was written.
    std::string_view text() const { return text_; }

private:
    std::string text_;
    std::vector<field> fields_;
    std::size_t reversion_ = 0;
    bool widen_ = false;
};

/// Appends the records `items` make under `fmt` to `records` (one string per
/// record). Used by units and internal writes alike.
void format_records(const layout& fmt, std::initializer_list<out_item> items, std::vector<std::string>& records);

/// Writes `items` under `fmt` into a single text (the first record).
std::string write_text(const layout& fmt, std::initializer_list<out_item> items);

/// Appends one free-format record of `items` to `record`.
void format_free(std::initializer_list<out_item> items, std::string& record);

/// The characters that end a record in the files the layer writes, as the
/// system's own programs end their lines. A block of records handed to
/// `io_system::write_records` ends each record with it.
#ifdef _WIN32
inline constexpr std::string_view record_end = "\r\n";
#else
inline constexpr std::string_view record_end = "\n";
#endif

}  // namespace dpx
