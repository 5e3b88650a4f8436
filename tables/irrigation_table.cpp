/*
 * Builds the irrigation table from the control file and turns written schedule rules into calendar
 * events. The section reader takes each row word by word, and the method number decides which
 * items follow. For method 2 it hands the rest of the line to the rule reader, which walks the
 * text from left to right, expands each rule into dated events and appends them to the row's
 * 1-based calendar arrays. Input that cannot be read ends in a fatal table-entry error that names
 * the row's position, not its code.
 */
#include "tables/irrigation_table.h"

#include <utility>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/table_entry_reader.h"

using namespace TableEntryReader;

namespace {

// Numbers 1 and 2 in this text count the two rule formats, and both belong to table method 2.
constexpr const char* kRuleHelp =
    "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n"
    "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
    "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
    " where MM and DD are Month and day, XX is the first irrigation amount \n"
    " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
    " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
    " and AA is a repeat counter (only in the secound format).\n"
    " The model recognises both formats by the different formats by analysing the\n"
    " key-words \"starting from\", \"to\" and \"times\"\n"
    " note: there may be defined multiple irrigation schemes in one row,\n"
    " but they have to be of the same type (1. or 2.) \n"
    " and they have to be seperated by a semicolon (;)\n"
    " 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation must be provided\n"
    " 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation start must be provided\n";

constexpr std::string_view kStartingFrom = "starting from";

// Events are collected in a 0-based list; the shift to 1-based arrays happens when they are copied
// into the entry.
struct Event {
    long month;
    long day;
    double amount;
};

// Reads a rule's numbers: each keyword is searched from the consumed
// position on, and its number starts one character after the keyword.
class RuleText {
public:
    // Keeps only a view of the line, so the caller's text must outlive this object.
    RuleText(DiagStream* log, std::string_view line, int position) : log_(log), line_(line), position_(position) {}

    size_t Find(std::string_view keyword, size_t from) const { return line_.find(keyword, from); }
    // The keyword's position; the rule error when it is absent.
    size_t Require(std::string_view keyword, size_t from) const
    {
        const size_t at = line_.find(keyword, from);
        if (at == std::string_view::npos) Wrong();
        return at;
    }
    // The text from one character after the keyword at `at`.
    std::string_view After(size_t at, std::string_view keyword) const
    {
        // With "with 10 mm" at position 0 the number starts at 0 + 4 + 1 = 5. A keyword that ends
        // the line gives a start past the end, where substr would throw, hence the empty view.
        const size_t start = at + keyword.size() + 1;
        return start <= line_.size() ? line_.substr(start) : std::string_view{};
    }
    // Text behind the number is accepted, as in "10 mm". `used` returns how many characters were
    // consumed, so that a second number can be read from there.
    long Integer(std::string_view text, size_t* used = nullptr) const
    {
        int value = 0;
        const size_t n = ParseInteger(text, value);
        if (n == 0) Wrong();
        if (used != nullptr) *used = n;
        return value;
    }
    double Number(std::string_view text) const
    {
        double value = 0.0;
        if (ParseNumber(text, value) == 0) Wrong();
        return value;
    }
    // Month and day at the start of `text`, clamped to the calendar.
    std::pair<long, long> Date(std::string_view text, const MonthLengths& monthLength) const
    {
        size_t used = 0;
        long month = Integer(text, &used);
        long day = Integer(text.substr(used));
        month = month < 1 ? 1 : (month > 12 ? 12 : month);
        // The month must be clamped first, as it indexes the month table. For example, "13 40"
        // becomes month 12 and then day 31.
        const long last = monthLength[static_cast<size_t>(month)];
        day = day < 1 ? 1 : (day > last ? last : day);
        return {month, day};
    }
    [[noreturn]] void Wrong() const { IrrigationRuleError(log_, position_); }
    DiagStream* Log() const { return log_; }

private:
    DiagStream* log_;
    std::string_view line_;
    int position_;
};

// One step of `every` days from (month, day), into the next month at most
// once.
void Advance(long& month, long& day, long every, const MonthLengths& monthLength)
{
    // January 30 plus 5 days gives 35, which exceeds 31 and becomes February 4. December wraps to
    // January, since 12 % 12 + 1 = 1.
    day += every;
    const long length = monthLength[static_cast<size_t>(month)];
    if (day > length) {
        day -= length;
        month = month % 12 + 1;
    }
}

// Events of a "to" rule: from the start while they do not lie after the end.
std::vector<Event> EventsUpTo(std::pair<long, long> start, double first, std::pair<long, long> end, double last,
                              long every, const MonthLengths& monthLength)
{
    std::vector<Event> events;
    auto [month, day] = start;
    // An end date earlier in the start month yields no events, not a run through the whole year.
    if (month == end.first && day > end.second) return events;
    events.push_back({month, day, 0.0});
    while (true) {
        const long current = month;
        Advance(month, day, every, monthLength);
        // Months are compared for equality only, so a rule may run across the year's end, say from
        // November to February. The second test catches a step that leaves the end month without
        // landing behind the end day there. Since a step enters at most the next month, the end
        // month cannot be jumped over and the loop ends.
        if ((month == end.first && day > end.second) || (current == end.first && month != end.first)) break;
        events.push_back({month, day, 0.0});
    }
    const size_t n = events.size();
    // The weights of both amounts add up to 1. April 25 to May 10 every 7 days gives April 25, May
    // 2 and May 9; with amounts 10 and 20 they get 10, 15 and 20. The last amount thus falls on
    // the last event, even when that lies before the end date.
    for (size_t k = 1; k <= n; ++k) {
        // A single event gets the last amount.
        events[k - 1].amount = n == 1 ? last
                                      : first * static_cast<double>(n - k) / static_cast<double>(n - 1) +
                                            last * static_cast<double>(k - 1) / static_cast<double>(n - 1);
    }
    return events;
}

std::vector<Event> EventsRepeated(std::pair<long, long> start, double amount, long times, long every,
                                  const MonthLengths& monthLength)
{
    std::vector<Event> events;
    auto [month, day] = start;
    for (long k = 0; k < times; ++k) {
        // The first event stays on the start date: May 30, 3 times every 2 days, gives May 30,
        // June 1 and June 3.
        if (k > 0) Advance(month, day, every, monthLength);
        events.push_back({month, day, amount});
    }
    return events;
}

}  // namespace

void IrrigationRuleError(DiagStream* log, int position)
{
    fatal(log, err::kTableEntry, "irrigation description for irrigation type ", position, " is wrong ", kRuleHelp);
}

void ReadIrrigationRules(DiagStream* log, std::string_view line, const MonthLengths& monthLength, int position,
                         IrrigationTableEntry& entry)
{
    const RuleText rule(log, line, position);
    // Collected apart from the entry, so a wrong later rule throws before the entry has been
    // changed.
    std::vector<Event> events;
    size_t at = rule.Require(kStartingFrom, 0);
    while (at != std::string_view::npos) {
        if (rule.Find("to", at) == std::string_view::npos && rule.Find("times", at) == std::string_view::npos) {
            rule.Wrong();
        }
        const auto start = rule.Date(rule.After(at, kStartingFrom), monthLength);
        const size_t with = rule.Require("with", at);
        const double first = rule.Number(rule.After(with, "with"));
        // Moves behind this "with", so that the searches below find only what follows the first
        // amount.
        at = with + 4;
        std::vector<Event> made;
        // The search for "to" runs to the end of the line, past the current rule. A "times" rule
        // followed by a "to" rule would therefore be taken for a "to" rule, which is why the rules
        // of one line must share a format.
        if (const size_t to = rule.Find("to", at); to != std::string_view::npos) {
            const auto end = rule.Date(rule.After(to, "to"), monthLength);
            const size_t lastWith = rule.Require("with", to + 2);
            const double last = rule.Number(rule.After(lastWith, "with"));
            const size_t every = rule.Require("every", lastWith + 4);
            const long step = rule.Integer(rule.After(every, "every"));
            // Without a step of at least one day the events never end.
            if (step < 1) rule.Wrong();
            made = EventsUpTo(start, first, end, last, step, monthLength);
            at = every + 5;
        } else if (const size_t times = rule.Find("times", at); times != std::string_view::npos) {
            // "times" only selects the format; the repeat count is read behind "mm", as the 5 in
            // "with 10 mm 5 times".
            const size_t mm = rule.Require("mm", at);
            const long count = rule.Integer(rule.After(mm, "mm"));
            const size_t every = rule.Require("every", mm + 2);
            const long step = rule.Integer(rule.After(every, "every"));
            if (count < 1 || step < 1) rule.Wrong();
            made = EventsRepeated(start, first, count, step, monthLength);
            at = every + 5;
        } else {
            // Reached when "to" or "times" stands only between "starting from" and "with": the
            // first test finds it, the searches behind "with" do not.
            if (log != nullptr) *log << "FATAL: none of the keywords \"to\" or \"times\" could be found!\n" << kEndEntry;
            rule.Wrong();
        }
        events.insert(events.end(), made.begin(), made.end());
        // The next rule is found by its opening keyword alone; a semicolon in between is passed
        // over as text.
        at = rule.Find(kStartingFrom, at);
    }

    // Element 0 is a placeholder that makes the events count from 1. It is added only to an empty
    // calendar, so a further call appends behind the events already there.
    if (entry.months.empty()) {
        entry.months.assign(1, 0);
        entry.days.assign(1, 0);
        entry.amounts.assign(1, 0.0);
    }
    for (const Event& e : events) {
        entry.months.push_back(e.month);
        entry.days.push_back(e.day);
        entry.amounts.push_back(e.amount);
    }
    entry.tabcnt = static_cast<int>(entry.months.size()) - 1;
}

namespace {

// Free-format items: one white-space separated word each, read whole.
class WordReader {
public:
    explicit WordReader(ControlFile& file) : file_(file) {}
    bool Word(std::string& word) { return file_.ReadWord(word); }
    bool Integer(int& value)
    {
        std::string word;
        // The number must fill the whole word: "12x" fails, although a number could be read from
        // its start.
        return file_.ReadWord(word) && ParseInteger(word, value) == word.size();
    }
    // Reads through the int form, so values are limited to the range of int, and `value` stays
    // unchanged on failure.
    bool Integer(long& value)
    {
        int number = 0;
        if (!Integer(number)) return false;
        value = number;
        return true;
    }
    bool Number(double& value)
    {
        std::string word;
        return file_.ReadWord(word) && ParseNumber(word, value) == word.size();
    }

private:
    ControlFile& file_;
};

}  // namespace

std::vector<IrrigationTableEntry> ReadIrrigationTableSection(DiagStream* log, ControlFile& file,
                                                             const MonthLengths& monthLength)
{
    const int count = ReadEntryCount(log, file, kIrrigationTableSection);
    std::vector<IrrigationTableEntry> table(static_cast<size_t>(count) + 1);
    table[0].code = count;
    WordReader in(file);
    for (int i = 1; i <= count; ++i) {
        IrrigationTableEntry& row = table[static_cast<size_t>(i)];
        row.code = i;
        // The order of the calls is the order of the words in the file, and the first failure
        // stops the reading.
        if (!in.Integer(row.code) || !in.Word(row.name) || !in.Integer(row.method) || !in.Integer(row.origin)) {
            fatal(log, err::kTableEntry, "for irrigation code ", i,
                  ": code, name, method, or origin could not be read correctly\n");
        }
        // Method 4 rows have no suction words in the file; reading them here would consume words
        // of what follows. The entry gets fixed values instead.
        if (row.method == 4) {
            if (!in.Number(row.minETRbyETP)) {
                fatal(log, err::kTableEntry, "for irrigation code ", i, ": min(ETR/ETP) could not be read correctly\n");
            }
            row.psi_dry = 20.0;
            row.psi_wet = 3.45;
        } else if (!in.Number(row.psi_dry) || !in.Number(row.psi_wet)) {
            fatal(log, err::kTableEntry, "for irrigation code ", i, ": psi_dry or psi_wet could not be read correctly\n");
        }

        if (row.method == 1) {
            // A negative count cannot be a number of events.
            if (!in.Integer(row.tabcnt) || row.tabcnt < 0) {
                fatal(log, err::kTableEntry, "for irrigation code ", i, ": tabcnt could not be read correctly\n");
            }
            // The cast comes after the test for a negative count, which would otherwise turn into
            // a huge size.
            const size_t size = static_cast<size_t>(row.tabcnt) + 1;
            row.months.assign(size, 0);
            row.days.assign(size, 0);
            row.amounts.assign(size, 0.0);
            for (size_t j = 1; j < size; ++j) {
                if (!in.Integer(row.months[j]) || !in.Integer(row.days[j]) || !in.Number(row.amounts[j])) {
                    fatal(log, err::kTableEntry, "for irrigation code ", i, " month[", j, "] or day[", j,
                          "] or amount[", j, "] could not be read\n");
                }
            }
        } else if (row.method == 2) {
            std::string rest;
            // Rules contain blanks, so reading changes from words to the remaining line. This must
            // directly follow psi_wet, as another word read first would take the start of the
            // rule.
            file.ReadFullLine(rest);
            ReadIrrigationRules(log, rest, monthLength, i, row);
        }
    }
    return table;
}
