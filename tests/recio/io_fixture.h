// A record layer over a temporary folder, its console kept in a string.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "recio/recio.h"
#include "test_folder.h"

namespace dpx {

class IoSystem : public ::testing::Test {
protected:
    test_folder dir;
    std::ostringstream con;
    io_system io{dir.path(), con};

    std::string stop_text(auto&& f)
    {
        try {
            f();
        } catch (const program_stop& s) {
            return s.text;
        }
        return "(no stop)";
    }
};

}  // namespace dpx
