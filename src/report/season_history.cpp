// A survey against the folder's other years, and the changes between
// surveys that may not be snow.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/report_format.h"
#include "report/season_history.h"

namespace dpx {

namespace {

// Indexed by month minus 1, so the month must be checked to lie in 1 to 12 first.
constexpr std::string_view month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

/// Days since 1970-01-01 of a date of the civil calendar.
long days_from_civil(int y, int m, int d)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // the counted year and keeps the month formula free of leap cases.
    y -= m <= 2;
    // Rounds down for negative years too: plain division would put year -1 in era 0 instead of era
    // -1.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Days since 1 March, from 0. For 1 April the month term is 1, and (153 + 2) / 5 gives 31, the
    // length of March.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. That date
    // has era 4 and day 135080 of the era: 584388 + 135080 - 719468 = 0.
    return static_cast<long>(era) * 146097L + doe - 719468L;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Trailing blanks are cut so that names padded to different widths in two tables still match.
// Stations are matched between surveys by this key, since their index can change from table to
// table.
std::string station_key(const station_table& st, std::size_t i)
{
    return std::string(trim_right(st.sta_name[i]));
}

/// Each station's index in a table by its name; the first of a name.
std::unordered_map<std::string, std::size_t> stations_by_name(const station_table& st)
{
    std::unordered_map<std::string, std::size_t> by_name;
    // Bounded by both the name list and ng, so names beyond the station count are not indexed.
    // emplace leaves an existing entry alone, which is what keeps the first of a repeated name.
    for (std::size_t i = 0; i < st.sta_name.size() && i < static_cast<std::size_t>(st.ng); ++i)
        by_name.emplace(station_key(st, i), i);
    return by_name;
}

// Sorts the caller's vector in place and needs at least one value: with none, the even branch
// would read before the start. For 80, 100, 120, 140 the result is (100 + 120) / 2 = 110.
double median_of(std::vector<double>& v)
{
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2.0;
}

std::string class_list(const std::vector<int>& cs)
{
    std::string t = cs.size() == 1 ? "class " : "classes ";
    for (std::size_t k = 0; k < cs.size(); ++k) t += (k ? ", " : "") + std::to_string(cs[k]);
    return t;
}

}  // namespace

// Reads the first eight characters as yyyymmdd without checking that they are digits. A shorter
// text gives a default season_date. The water year starts in October and bears the year it ends
// in: 20231015 belongs to 2024, 20230915 to 2023.
season_date season_date_of(std::string_view d)
{
    season_date s;
    if (d.size() < 8) return s;
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = at; k < at + n; ++k) v = 10 * v + (d[k] - '0');
        return v;
    };
    s.year = number(0, 4);
    s.month = number(4, 2);
    s.day = number(6, 2);
    s.days = days_from_civil(s.year, s.month, s.day);
    s.water_year = s.month >= 10 ? s.year + 1 : s.year;
    return s;
}

std::string long_date(std::string_view yyyymmdd)
{
    const season_date d = season_date_of(yyyymmdd);
    // Keeps the month from indexing outside the name table; such a text is returned as it came.
    if (d.month < 1 || d.month > 12) return std::string(yyyymmdd);
    return std::to_string(d.day) + " " + std::string(month_names[d.month - 1]) + " " + std::to_string(d.year);
}

std::string shown_date(std::string_view d)
{
    if (d.size() < 8) return std::string(d);
    return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2));
}

namespace {

/// For each other year, the survey standing for the calendar day of survey
/// `n` (see same_day_surveys), with the year it stands for.
std::vector<std::pair<int, std::size_t>> matched_by_year(std::span<const dated_stations> surveys, std::size_t n)
{
    // The surveys must be sorted by date: the first and last give the range of years, and the
    // binary search below relies on ascending days.
    std::vector<std::pair<int, std::size_t>> matched;
    if (n >= surveys.size()) return matched;
    std::vector<long> days(surveys.size());
    for (std::size_t i = 0; i < surveys.size(); ++i) days[i] = season_date_of(surveys[i].date).days;
    const season_date self = season_date_of(surveys[n].date);
    // One year is added at each end because a window can reach across New Year: a survey in early
    // January may stand for a late December day of the year before, a year in which no survey is
    // dated.
    const int first = season_date_of(surveys.front().date).year - 1;
    const int last = season_date_of(surveys.back().date).year + 1;
    for (int y = first; y <= last; ++y) {
        if (y == self.year) continue;
        // 29 February falls back to the 28th in years without a leap day.
        const int day = self.month == 2 && self.day == 29 && !leap(y) ? 28 : self.day;
        const long target = days_from_civil(y, self.month, day);
        std::size_t best = no_survey;
        // One more than the widest offset allowed, so the first survey inside the window is taken.
        long best_off = same_day_window + 1;
        const auto from = std::lower_bound(days.begin(), days.end(), target - same_day_window);
        for (auto it = from; it != days.end() && *it <= target + same_day_window; ++it) {
            const long off = std::labs(*it - target);
            // Strictly nearer, so of two surveys equally far from the target the earlier one
            // stays.
            if (off < best_off) {
                best_off = off;
                best = static_cast<std::size_t>(it - days.begin());
            }
        }
        // A year with no survey in the window is left out, and survey n is never compared with
        // itself.
        if (best != no_survey && best != n) matched.emplace_back(y, best);
    }
    return matched;
}

}  // namespace

// The result follows ascending years, with gaps where a year had no match.
std::vector<std::size_t> same_day_surveys(std::span<const dated_stations> surveys, std::size_t n)
{
    std::vector<std::size_t> matched;
    for (const auto& [year, m] : matched_by_year(surveys, n)) matched.push_back(m);
    return matched;
}

std::size_t year_before(std::span<const dated_stations> surveys, std::size_t n)
{
    if (n >= surveys.size()) return no_survey;
    const int year = season_date_of(surveys[n].date).year;
    // The year compared is the one the survey stands for, not the one in its date, so a late
    // December survey can serve as the year before for an early January one.
    for (const auto& [y, m] : matched_by_year(surveys, n))
        if (y == year - 1) return m;
    return no_survey;
}

double station_history::percent() const
{
    // A median of 0 has no percentage, so NaN is returned as it is for an unknown history. A value
    // of 120 against a median of 80 gives 150.
    return known() && median > 0 ? 100.0 * value / median : std::numeric_limits<double>::quiet_NaN();
}

// Gives one entry for each station and class of survey n with a usable value, ordered by station
// and then class. Each entry is measured against the same station, found by name, in the surveys
// that same_day_surveys picks. The result is empty when n is out of range or the survey has no
// table.
std::vector<station_history> station_histories(std::span<const dated_stations> surveys, std::size_t n)
{
    std::vector<station_history> out;
    if (n >= surveys.size() || !surveys[n].stations) return out;
    const station_table& st = *surveys[n].stations;
    struct other {
        const station_table* table;
        std::unordered_map<std::string, std::size_t> by_name;
    };
    std::vector<other> others;
    // The name index of each matched survey is built once here, not again for each station and
    // class.
    for (std::size_t m : same_day_surveys(surveys, n))
        if (surveys[m].stations) others.push_back({surveys[m].stations, stations_by_name(*surveys[m].stations)});
    std::vector<double> values;
    for (int k = 1; k <= st.ng; ++k) {
        const std::string name = station_key(st, static_cast<std::size_t>(k - 1));
        for (int c = 1; c <= st.classcount; ++c) {
            const float v = st.swe(k, c);
            // Written as a negation so that NaN is skipped along with negative values; 0 is a real
            // value and is kept.
            if (!(v >= 0.0f)) continue;
            station_history h;
            h.station = k;
            h.cls = c;
            h.value = v;
            values.clear();
            for (const other& o : others) {
                const auto at = o.by_name.find(name);
                // The other year may lack this station or have fewer classes; it then adds nothing
                // and is not counted in years.
                if (at == o.by_name.end() || c > o.table->classcount) continue;
                const float w = o.table->swe(static_cast<int>(at->second) + 1, c);
                if (w >= 0.0f && std::isfinite(w)) values.push_back(w);
            }
            h.years = static_cast<int>(values.size());
            // median_of needs a value, so without one the summary fields keep their defaults. The
            // entry is still added, with years at 0.
            if (!values.empty()) {
                h.least = *std::min_element(values.begin(), values.end());
                h.largest = *std::max_element(values.begin(), values.end());
                h.median = median_of(values);
            }
            out.push_back(h);
        }
    }
    return out;
}

double median_index::percent() const
{
    // A ratio of sums, not a mean of ratios, so stations with much snow weigh more. Values 90 and
    // 30 against medians 100 and 20 give 120 / 120, or 100 percent, where the mean of 90 and 150
    // percent would be 120.
    return stations > 0 && medians > 0 ? 100.0 * values / medians : std::numeric_limits<double>::quiet_NaN();
}

median_index class_index(std::span<const station_history> histories, int cls)
{
    median_index m;
    // Value and median are added together or not at all, so both sums cover the same stations.
    for (const station_history& h : histories)
        if (h.cls == cls && h.known()) {
            ++m.stations;
            m.values += h.value;
            m.medians += h.median;
        }
    return m;
}

median_index basin_index(std::span<const station_history> histories, std::span<const double> weights)
{
    median_index m;
    // A station can contribute through several classes but is counted once.
    std::set<int> counted;
    for (const station_history& h : histories) {
        const auto k = static_cast<std::size_t>(h.cls - 1);
        // A class number of 0 wraps to a huge index and is dropped by the size test. The negated
        // comparison also drops a NaN weight. With weights 0.25 and 0.75, values of 100 and 200
        // add 175 to the sum.
        if (!h.known() || k >= weights.size() || !(weights[k] > 0)) continue;
        counted.insert(h.station);
        m.values += weights[k] * h.value;
        m.medians += weights[k] * h.median;
    }
    m.stations = static_cast<int>(counted.size());
    return m;
}

// Compares each survey with the one before it, and for falls to 0 also with the one after. Every
// entry of season must have a table, and histories must run parallel to season. Messages come
// survey by survey: lost stations, gained stations, then jumps in order of station name.
std::vector<std::string> season_warnings(std::span<const dated_stations> season,
                                         std::span<const std::vector<station_history>> histories)
{
    std::vector<std::string> w;
    // A station's history in class c of survey n, or null.
    const auto history = [&](std::size_t n, std::size_t k, int c) -> const station_history* {
        if (n >= histories.size()) return nullptr;
        // k counts from 0 and the stored station from 1. Null means that the station had no usable
        // value in this class or that survey n has no histories.
        for (const station_history& h : histories[n])
            if (h.station == static_cast<int>(k) + 1 && h.cls == c) return &h;
        return nullptr;
    };
    // Outside the range of its own other years, with a known history.
    const auto outside = [&](std::size_t n, std::size_t k, int c, double v) {
        const station_history* h = history(n, k, c);
        // A value equal to the least or largest counts as inside, and an unknown history never
        // counts as outside.
        return h && h->known() && (v < h->least || v > h->largest);
    };
    const auto range_text = [&](std::size_t n, std::size_t k, int c) {
        // The pointer is used unchecked, so call this only where outside() has held for the same
        // survey, station and class.
        const station_history* h = history(n, k, c);
        return "outside its range on the same day in " + std::to_string(h->years) + " other years (" +
               fixed(h->least, 1) + " to " + fixed(h->largest, 1) + " mm)";
    };
    for (std::size_t n = 1; n < season.size(); ++n) {
        const station_table& before = *season[n - 1].stations;
        const station_table& now = *season[n].stations;
        const std::string shown_before = shown_date(season[n - 1].date), shown_now = shown_date(season[n].date);
        const bool one_year =
            season_date_of(season[n - 1].date).water_year == season_date_of(season[n].date).water_year;
        // Ordered maps, so that the lists and messages come out by name and not by table order.
        std::map<std::string, std::size_t> was, is;
        for (std::size_t i = 0; i < before.sta_name.size(); ++i) was.emplace(station_key(before, i), i);
        for (std::size_t i = 0; i < now.sta_name.size(); ++i) is.emplace(station_key(now, i), i);
        std::string lost, gained;
        for (const auto& [name, i] : was)
            if (!is.count(name)) lost += (lost.empty() ? "" : ", ") + name;
        for (const auto& [name, i] : is)
            if (!was.count(name)) gained += (gained.empty() ? "" : ", ") + name;
        if (!lost.empty()) w.push_back(shown_now + " lost stations since " + shown_before + ": " + lost);
        if (!gained.empty()) w.push_back(shown_now + " gained stations since " + shown_before + ": " + gained);

        // A station's jumps, one line a station: the classes they touch and
        // the first of them as an example.
        const station_table* next = n + 1 < season.size() ? season[n + 1].stations : nullptr;
        const bool next_one_year =
            next && season_date_of(season[n].date).water_year == season_date_of(season[n + 1].date).water_year;
        const std::map<std::string, std::size_t> later =
            next ? [&] {
                std::map<std::string, std::size_t> m;
                for (std::size_t i = 0; i < next->sta_name.size(); ++i) m.emplace(station_key(*next, i), i);
                return m;
            }()
                 : std::map<std::string, std::size_t>();
        // Only classes that both surveys have can be compared.
        const int classes = std::min(before.classcount, now.classcount);
        for (const auto& [name, i] : is) {
            const auto at = was.find(name);
            if (at == was.end()) continue;
            std::vector<int> doubled, dropped;
            for (int c = 1; c <= classes; ++c) {
                const float a = before.swe(static_cast<int>(at->second) + 1, c);
                const float b = now.swe(static_cast<int>(i) + 1, c);
                // The floor of 50 mm keeps small amounts from being flagged: 40 to 200 passes
                // unreported, while 60 to 125 is reported. Exactly double is not enough. Between
                // two water years the new value must also lie outside the station's own range.
                if (a >= 50.0f && b > 2.0f * a && (one_year || outside(n, i, c, b))) doubled.push_back(c);
                // A drop needs snow before, exactly 0 now and a survey after it.
                if (!next || !(a > 0.0f) || b != 0.0f) continue;
                const auto then = later.find(name);
                if (then == later.end() || c > next->classcount) continue;
                // Snow must be back in the next survey, as in 80, 0, 75. If the three surveys are
                // not all in one water year, 0 must also lie outside the station's known range, so
                // a place often bare on that day is not reported.
                if (next->swe(static_cast<int>(then->second) + 1, c) > 0.0f &&
                    ((one_year && next_one_year) || outside(n, i, c, 0.0)))
                    dropped.push_back(c);
            }
            if (!doubled.empty()) {
                // Classes were tried in ascending order, so the example is the lowest one flagged.
                const int c = doubled.front();
                const float a = before.swe(static_cast<int>(at->second) + 1, c);
                const float b = now.swe(static_cast<int>(i) + 1, c);
                w.push_back("station " + name + " more than doubled from " + shown_before + " to " + shown_now +
                            " in " + class_list(doubled) + " (class " + std::to_string(c) + ": " + fixed(a, 1) +
                            " to " + fixed(b, 1) + " mm" + (one_year ? "" : ", " + range_text(n, i, c)) +
                            "): check the survey");
            }
            if (!dropped.empty()) {
                const int c = dropped.front();
                // The range is quoted only in the case where outside() was required above, which
                // guarantees that range_text finds a history.
                const bool across = !(one_year && next_one_year);
                w.push_back("station " + name + " fell to 0 on " + shown_now + " and rose again on " +
                            shown_date(season[n + 1].date) + " in " + class_list(dropped) +
                            (across ? " (class " + std::to_string(c) + ": " + range_text(n, i, c) + ")" : "") +
                            ": check the survey of " + shown_now);
            }
        }
    }
    return w;
}

}  // namespace dpx
