// Rows of reals written straight into a block of records.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "recio/layout.h"

namespace dpx {

/// Rows of reals written straight into a block of records, each row exactly
/// as `io_system::write` writes it under the layout the writer was made
/// from: "(n<field>)" or "(n(mx,<field>))" with <field> one fw.d or ew.d.
/// Each row starts a record and goes on to further records after n values.
/// The fields f5.2 over 0 … 1 and f5.1 over -99 … 999 are built by a
/// dedicated path (no layout walk, no allocation, a table per value); every
/// other field and value takes the layer's general editors.
class real_rows {
public:
    /// Takes the shape of `fmt`; any other layout is a programming error and
    /// stops the program.
    explicit real_rows(const layout& fmt);

    /// Appends the records of one row of `values` to `block`, each ended by
    /// `record_end`. An empty row is one empty record.
    void append(std::string& block, std::span<const float> values) const;

private:
    enum class path { hundredths, tenths, fixed, expo };
    path path_ = path::fixed;
    std::size_t per_record_ = 1;  // values per record
    std::size_t gap_ = 0;         // blanks before each field
    int width_ = 0;
    int decimals_ = 0;
    bool widen_ = false;
};

}  // namespace dpx
