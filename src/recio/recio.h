// Record I/O layer: numbered units over files and the console, formatted and
// free-format records, blank-padded texts, stops, date and time, the command
// line and guarded array creation. Each part has its own header under
// recio/; this one includes them all.
#pragma once

#include "recio/arrays.h"
#include "recio/file_echo.h"
#include "recio/items.h"
#include "recio/layout.h"
#include "recio/memory_folder.h"
#include "recio/progress.h"
#include "recio/real_rows.h"
#include "recio/stops.h"
#include "recio/texts.h"
#include "recio/units.h"
