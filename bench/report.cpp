// The table and the CSV lines.
#include "report.h"

#include <algorithm>
#include <optional>

#include "app_scans.h"

namespace nw::bench {
namespace {

// Ties a workload's key to the text that starts its table line. The key must equal Row::workload
// exactly, because find compares whole strings; a key that no row carries prints dashes instead of
// failing.
struct Line {
  const char* workload;
  const char* label;
};

// These rows hold nanoseconds and are printed in microseconds, in this order. The copy floors
// belong here because they are times too, although they are derived from byte counts. A workload
// left out of both arrays still reaches the CSV, but not the table.
constexpr Line timed_lines[] = {
    {"W1", "W1 insert 1..N in order"},
    {"W2", "W2 insert shuffled"},
    {"W3", "W3 random lookup + read"},
    {"W4", "W4 read all, key order"},
    {"W5", "W5 replace (a and b)"},
    {"W5a", "W5a  same length"},
    {"W5b", "W5b  40 bytes longer"},
    {"W6", "W6 delete shuffled"},
    {"W5b_batch", "W5b in one batch"},
    {"W6_batch", "W6 in one batch"},
    {"W7", "W7 reopen + select (op)"},
    {"W8", "W8 reopen + first change (op)"},
    {"W5b_copy_floor", "W5b floor: its copies"},
    {"W6_copy_floor", "W6 floor: its copies"},
};

// These rows hold bytes, so they need the other divisor: 524288 bytes print as 0.500.
constexpr Line size_lines[] = {
    {"W1_file_bytes", "file after W1 (MiB)"},      {"W5b_copied_bytes", "W5b copied per op (MiB)"},
    {"W6_copied_bytes", "W6 copied per op (MiB)"}, {"peak_rss_bytes", "peak RSS (MiB)"},
    {"peak_anon_bytes", "peak anonymous (MiB)"},
};

// Returns the first match, so if a size was measured twice the table shows the earlier run. An
// empty result means "not measured", which differs from a measured zero.
std::optional<double> find(const std::vector<Row>& rows, const std::string& workload, int64_t n,
                           const std::string& engine) {
  for (const Row& row : rows) {
    if (row.workload == workload && row.n == n && row.engine == engine) return row.value;
  }
  return std::nullopt;
}

std::vector<int64_t> sizes_of(const std::vector<Row>& rows) {
  std::vector<int64_t> sizes;
  for (const Row& row : rows) {
    // The address book's rows carry app_contacts as their n; counting them would add a block full
    // of dashes for a size the workloads never ran at.
    if (row.workload.starts_with("W") &&
        std::find(sizes.begin(), sizes.end(), row.n) == sizes.end()) {
      sizes.push_back(row.n);
    }
  }
  // Sizes arrive in the order the rows were measured, which follows the command line; the blocks
  // go from small to large.
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

void print_header(const std::vector<std::string>& engines, std::FILE* out) {
  std::fprintf(out, "%-26s", "");
  for (const std::string& engine : engines) std::fprintf(out, "%16s", engine.c_str());
  // Starts at 1 because the first engine is the base of every ratio; with one engine or none there
  // are no ratio columns.
  for (size_t e = 1; e < engines.size(); ++e) {
    std::fprintf(out, "%22s", (engines[e] + "/" + engines[0]).c_str());
  }
  std::fprintf(out, "\n");
}

void print_line(const std::vector<Row>& rows, const Line& line, int64_t n,
                const std::vector<std::string>& engines, double scale, std::FILE* out) {
  std::fprintf(out, "%-26s", line.label);
  std::vector<std::optional<double>> values;
  for (const std::string& engine : engines) {
    values.push_back(find(rows, line.workload, n, engine));
    // run_workloads adds a row with this suffix only when the time limit cut the workload short,
    // so its mere presence sets the mark.
    const bool partial =
        find(rows, std::string(line.workload) + "_partial_ops", n, engine).has_value();
    if (values.back()) {
      // The mark and 15 digits' width together fill the header's 16 columns.
      std::fprintf(out, "%s%15.3f", partial ? ">" : " ", *values.back() / scale);
    } else {
      std::fprintf(out, "%16s", "-");
    }
  }
  for (size_t e = 1; e < engines.size(); ++e) {
    // Ratios use the unscaled values, since the scale would cancel: 2000 ns against 5000 ns gives
    // 2.50x. A missing value on either side, or a zero base, gives a dash.
    if (values[0] && values[e] && *values[0] > 0) {
      std::fprintf(out, "%21.2fx", *values[e] / *values[0]);
    } else {
      std::fprintf(out, "%22s", "-");
    }
  }
  std::fprintf(out, "\n");
}

}  // namespace

// Writes every row as it came, including the "_partial_ops" rows, whose value is a count of
// operations rather than a time.
void print_csv(const std::vector<Row>& rows, std::FILE* out) {
  for (const Row& row : rows) {
    std::fprintf(out, "%s,%lld,%s,%.1f\n", row.workload.c_str(), static_cast<long long>(row.n),
                 row.engine.c_str(), row.value);
  }
}

void print_table(const std::vector<Row>& rows, const std::vector<std::string>& engines,
                 std::FILE* out) {
  constexpr double microsecond = 1e3;
  constexpr double mebibyte = 1024.0 * 1024.0;
  for (int64_t n : sizes_of(rows)) {
    std::fprintf(out, "N = %lld, microseconds per operation\n", static_cast<long long>(n));
    print_header(engines, out);
    for (const Line& line : timed_lines) print_line(rows, line, n, engines, microsecond, out);
    for (const Line& line : size_lines) print_line(rows, line, n, engines, mebibyte, out);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "'>': stopped at the time limit, the cost of the operations done so far.\n\n");
  // The scans are filed under the engine name "store", whichever engines head the columns. The
  // sentence appears only if all five values exist, so a run without the store leaves it out.
  const std::optional<double> add = find(rows, "A1", app_contacts, "store");
  const std::optional<double> found = find(rows, "A2", app_contacts, "store");
  const std::optional<double> search = find(rows, "A3", app_contacts, "store");
  const std::optional<double> words = find(rows, "A4", app_contacts, "store");
  const std::optional<double> digits = find(rows, "A5", app_contacts, "store");
  if (add && found && search && words && digits) {
    std::fprintf(out,
                 "Address book over %lld contacts: add's duplicate scan %.2f ms, find %.2f ms, "
                 "search of every field %.2f ms (two words, one accented: %.2f ms; a phone "
                 "number's digits: %.2f ms)\n",
                 static_cast<long long>(app_contacts), *add / 1e6, *found / 1e6, *search / 1e6,
                 *words / 1e6, *digits / 1e6);
  }
  const std::optional<double> first_screen = find(rows, "B1", app_contacts, "store");
  const std::optional<double> keystroke = find(rows, "B2", app_contacts, "store");
  const std::optional<double> undo = find(rows, "B3", app_contacts, "store");
  const std::optional<double> outside = find(rows, "B4", app_contacts, "store");
  if (first_screen && keystroke && undo && outside) {
    // The limits in this text are fixed words for the reader; no value is compared with them.
    // Nanoseconds are divided by 1e6 to give milliseconds.
    std::fprintf(out,
                 "Browser over %lld contacts: opening to the first screen %.2f ms (at most 60), "
                 "a filter keystroke redrawn %.2f ms (at most 15), an undo %.2f ms and a redraw "
                 "after another program's change %.2f ms (each at most 30)\n",
                 static_cast<long long>(app_contacts), *first_screen / 1e6, *keystroke / 1e6,
                 *undo / 1e6, *outside / 1e6);
  }
}

}  // namespace nw::bench
