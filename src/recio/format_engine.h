// Inner workings of layouts shared by the record layer's sources.
#pragma once

#include <string>
#include <string_view>

#include "recio/recio.h"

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

[[noreturn]] void layout_mismatch(const layout& fmt, std::string_view what);

/// Walks the fields of a layout in order: groups with their repeat counts,
/// then, while the visitor still has items at the end of the layout, a new
/// record (`v.next_record()`) from the last top-level group on (format
/// reversion). The visitor provides:
///   bool has_item();                       // an item is left
///   bool data(const layout::field&);       // one value; false stops the walk
///   bool slash();                          // end of record; false stops
///   void literal(const layout::field&);
///   void skip(int width);                  // nx
///   bool next_record();                    // reversion; false stops
template <class Visitor>
void walk_layout(const layout& fmt, Visitor& v)
{
    using fk = layout::field::kind;
    const auto& fields = fmt.fields();
    std::size_t data_seen = 0;

    // Returns false when the walk stops: no item for a data descriptor, or
    // the visitor said so.
    auto run = [&](auto& self, std::size_t begin, std::size_t end) -> bool {
        for (std::size_t i = begin; i < end; ++i) {
            const layout::field& f = fields[i];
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
                v.literal(f);
                break;
            case fk::skip:
                v.skip(f.width);
                break;
            case fk::slash:
                if (!v.slash()) return false;
                break;
            default:
                for (int r = 0; r < f.repeat; ++r) {
                    if (!v.has_item()) return false;
                    ++data_seen;
                    if (!v.data(f)) return false;
                }
            }
        }
        return true;
    };

    const std::size_t n = fields.size();
    if (!run(run, 0, n)) return;
    while (v.has_item()) {
        if (!v.next_record()) return;
        const std::size_t before = data_seen;
        bool go = true;
        const std::size_t start = fmt.reversion_start();
        if (start < n && fields[start].k == fk::group_open) {
            const auto close = static_cast<std::size_t>(fields[start].match);
            for (int r = 0; r < fields[start].repeat && go; ++r) go = run(run, start + 1, close);
            if (go) go = run(run, close + 1, n);
        } else {
            go = run(run, 0, n);
        }
        if (data_seen == before) layout_mismatch(fmt, "items left but no data descriptor");
        if (!go) return;
    }
}

/// Writes `items` under `fmt` into `rec`, calling `emit(rec)` at the end of
/// every record (emit must clear rec).
template <class Emit>
void run_layout(const layout& fmt, std::initializer_list<out_item> list, std::string& rec, Emit&& emit)
{
    using fk = layout::field::kind;

    struct writer {
        const layout& fmt;
        item_cursor items;
        std::string& rec;
        Emit& emit;
        std::size_t pending = 0;  // blanks of nx, written only when something follows

        void flush_pending()
        {
            if (pending) {
                rec.append(pending, ' ');
                pending = 0;
            }
        }
        bool has_item() { return items.has(); }
        bool data(const layout::field& f)
        {
            flush_pending();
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
            default: {
                float value;
                if (it.k == out_item::kind::real)
                    value = it.r;
                else if (it.k == out_item::kind::reals)
                    value = it.rs[e];
                else
                    layout_mismatch(fmt, "a real descriptor met an integer or a text");
                if (f.k == fk::fixed)
                    edit_fixed(rec, value, f.width, f.digits, fmt.widens());
                else
                    edit_expo(rec, value, f.width, f.digits);
            }
            }
            items.next();
            return true;
        }
        bool slash()
        {
            pending = 0;
            emit(rec);
            return true;
        }
        void literal(const layout::field& f)
        {
            flush_pending();
            rec += f.literal;
        }
        void skip(int width) { pending += static_cast<std::size_t>(width); }
        bool next_record() { return slash(); }
    };

    writer w{fmt, item_cursor(list.begin(), list.end()), rec, emit};
    walk_layout(fmt, w);
    emit(rec);
}

}  // namespace dpx
