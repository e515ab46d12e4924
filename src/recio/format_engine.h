// Inner workings of layouts shared by the record layer's sources.
#pragma once

#include <string>
#include <string_view>

#include "recio.h"

namespace dpx {

/// Field editors: each appends exactly one field to `out`.
void edit_fixed(std::string& out, float v, int w, int d, bool widen);
void edit_expo(std::string& out, float v, int w, int d);
void edit_integer(std::string& out, long long v, int w, int m);
void edit_text(std::string& out, std::string_view s, int w);

/// Walks the values of an item list, one element of a span at a time.
class item_cursor {
public:
    item_cursor(const out_item* begin, const out_item* end) : cur_(begin), end_(end) {}
    bool has()
    {
        while (cur_ != end_ && elem_ >= cur_->count()) {
            ++cur_;
            elem_ = 0;
        }
        return cur_ != end_;
    }
    const out_item& item() const { return *cur_; }
    std::size_t element() const { return elem_; }
    void next()
    {
        ++elem_;
        ++consumed_;
    }
    std::size_t consumed() const { return consumed_; }

private:
    const out_item* cur_;
    const out_item* end_;
    std::size_t elem_ = 0;
    std::size_t consumed_ = 0;
};

[[noreturn]] void layout_mismatch(const format& fmt, std::string_view what);

/// Writes `items` under `fmt` into `rec`, calling `emit(rec)` at the end of
/// every record (emit must clear rec).
template <class Emit>
void run_layout(const format& fmt, std::initializer_list<out_item> list, std::string& rec, Emit&& emit)
{
    using fk = format::field::kind;
    const auto& fields = fmt.fields();
    item_cursor items(list.begin(), list.end());
    std::size_t pending = 0;  // blanks of nx, written only when something follows

    auto put = [&](const format::field& f) {
        if (pending) {
            rec.append(pending, ' ');
            pending = 0;
        }
        const out_item& it = items.item();
        const std::size_t e = items.element();
        switch (f.k) {
        case fk::text:
            if (it.k != out_item::kind::text) layout_mismatch(fmt, "a text descriptor met a number");
            edit_text(rec, it.s, f.width);
            break;
        case fk::integer:
            if (it.k == out_item::kind::integer)
                edit_integer(rec, it.i, f.width, f.digits);
            else if (it.k == out_item::kind::integers)
                edit_integer(rec, it.is[e], f.width, f.digits);
            else
                layout_mismatch(fmt, "an integer descriptor met a real or a text");
            break;
        case fk::fixed:
        case fk::expo: {
            float v;
            if (it.k == out_item::kind::real)
                v = it.r;
            else if (it.k == out_item::kind::reals)
                v = it.rs[e];
            else
                layout_mismatch(fmt, "a real descriptor met an integer or a text");
            if (f.k == fk::fixed)
                edit_fixed(rec, v, f.width, f.digits, fmt.widens());
            else
                edit_expo(rec, v, f.width, f.digits);
            break;
        }
        default:
            break;
        }
        items.next();
    };

    // Returns false when a data descriptor found no item left.
    auto run = [&](auto& self, std::size_t begin, std::size_t end) -> bool {
        for (std::size_t i = begin; i < end; ++i) {
            const format::field& f = fields[i];
            switch (f.k) {
            case fk::group_open: {
                const auto close = static_cast<std::size_t>(f.match);
                for (int r = 0; r < f.repeat; ++r)
                    if (!self(self, i + 1, close)) return false;
                i = close;
                break;
            }
            case fk::group_close:
                break;
            case fk::literal:
                if (pending) {
                    rec.append(pending, ' ');
                    pending = 0;
                }
                rec += f.literal;
                break;
            case fk::skip:
                pending += static_cast<std::size_t>(f.width);
                break;
            case fk::slash:
                pending = 0;
                emit(rec);
                break;
            default:
                for (int r = 0; r < f.repeat; ++r) {
                    if (!items.has()) return false;
                    put(f);
                }
            }
        }
        return true;
    };

    const std::size_t n = fields.size();
    if (run(run, 0, n)) {
        while (items.has()) {
            pending = 0;
            emit(rec);
            const std::size_t before = items.consumed();
            bool done = true;
            const std::size_t start = fmt.reversion_start();
            if (start < n && fields[start].k == fk::group_open) {
                const auto close = static_cast<std::size_t>(fields[start].match);
                for (int r = 0; r < fields[start].repeat && done; ++r) done = run(run, start + 1, close);
                if (done) done = run(run, close + 1, n);
            } else {
                done = run(run, 0, n);
            }
            if (items.consumed() == before) layout_mismatch(fmt, "items left but no data descriptor");
            if (!done) break;
        }
    }
    emit(rec);
}

}  // namespace dpx
