// The index of a batch: each run's row from its working folder, as a page and as CSV.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/atomic_file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "batch.h"
#include "outputs/outputs.h"

namespace zemo::batch {

namespace {

// A summary or run result larger than this is not one of ours.
constexpr std::streamoff kMaxJsonBytes = 64 << 20;

using Json = nlohmann::json;

// stat follows symbolic links, so a link to a regular file counts. A failure of stat gives false
// as well, so a missing file and one that can't be examined look the same to the callers.
bool is_regular(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The JSON object in a file; a discarded value when it is missing, too large or not an object.
Json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json(Json::value_t::discarded);
  // The size is taken before anything is read, so that an oversized file is refused without being
  // loaded.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the seek or the stream failed, which the test for a negative size catches
  // before the cast below.
  if (size < 0 || size > kMaxJsonBytes) return Json(Json::value_t::discarded);
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount is what was really read. Cutting the text to it drops the zero bytes left over if the
  // file got shorter after its size was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The arguments nullptr and false mean no callback and no exceptions: bad syntax, an empty text
  // included, comes back as a discarded value. Well-formed JSON that is an array, a string or a
  // number is turned into one on the next line.
  Json value = Json::parse(text, nullptr, false);
  return value.is_object() ? value : Json(Json::value_t::discarded);
}

// The parser keeps an integer without a minus sign as unsigned, so 3 is a count while -1, 3.0 and
// "3" give none. A count of 0 stays distinct from a missing one.
std::optional<std::uint64_t> count_of(const Json& summary, const char* key) {
  const auto it = summary.find(key);
  if (it == summary.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// A missing key and a value that isn't a string both give the empty string, so callers treat empty
// as "not said".
std::string text_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts 0 to 255, the range of a Unix exit status; 256 or -1 gives none. read_row counts a
// finished run whose code is none as failed, so a damaged code can't pass for a good result.
std::optional<int> code_of(const Json& object) {
  const auto it = object.find("exit_code");
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto code = it->get<std::int64_t>();
  if (code < 0 || code > 255) return std::nullopt;
  return static_cast<int>(code);
}

// A summary holds what the index shows: its counts and its verdict.
bool is_summary(const Json& summary) {
  // The optionals are tested for presence, not for their value, so a summary with three counts of
  // 0 passes.
  return !summary.is_discarded() && count_of(summary, "records") && count_of(summary, "errors") &&
         count_of(summary, "warnings");
}

// The verdict a summary gives by itself, for runs made without --run-one: whatever exit codes
// the run used, an internal error is a failure, and errors or a data structure error (a record
// with errors) are errors.
Verdict verdict_of_summary(const Json& summary, std::string* message) {
  // The internal error is looked for first, so it outranks errors counted before the run stopped.
  // *message is set in that case alone and otherwise left as the caller had it.
  const auto stopped = summary.find("stopped");
  if (stopped != summary.end() && stopped->is_object() &&
      text_of(*stopped, "reason") == "internal error") {
    *message = text_of(*stopped, "message");
    return Verdict::kFailed;
  }
  // Either count is enough: errors 0 with records_with_errors 2 gives kErrors. is_summary doesn't
  // ask for records_with_errors, so a missing one counts as 0 here.
  if (count_of(summary, "errors").value_or(0) > 0 ||
      count_of(summary, "records_with_errors").value_or(0) > 0) {
    return Verdict::kErrors;
  }
  return Verdict::kClean;
}

void append_html(std::string& out, std::string_view text) {
  // Control characters would end a line or vanish: each is shown as U+FFFD.
  append_html_utf8_text(out, valid_utf8(text));
}

// A folder name as part of a link: every byte but the unreserved ones percent-encoded.
std::string link_to(std::string_view folder, std::string_view file) {
  // For example "a b" and "report.html" give "a%20b/report.html": the space is 0x20, whose halves
  // 2 and 0 pick the two digits. Only the folder is encoded; file goes in as it is, so it must be
  // a name that needs no encoding.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : folder) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and b >> 4
    // would index outside kHex.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '/';
  out += file;
  return out;
}

// A missing count becomes an empty text and not "0", so the page and the CSV keep "unknown" apart
// from "none found".
std::string number_text(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The page's own style and script. The script sorts the rows by the column whose header
// button is clicked, by each cell's data-value (numbers as numbers), ascending first.
constexpr std::string_view kStyle = R"(<style>
:root { color-scheme: light; font-family: system-ui, sans-serif; }
body { margin: 1.5rem; color: #1d232b; background: #f6f7f9; }
h1 { font-size: 1.4rem; margin: 0 0 .3rem; }
p.totals { margin: 0 0 1rem; color: #4a5563; }
.wrap { overflow-x: auto; background: #fff; border: 1px solid #d8dde4; border-radius: 6px; }
table { border-collapse: collapse; width: 100%; font-size: .92rem; }
th, td { padding: .45rem .7rem; border-bottom: 1px solid #e6e9ee; text-align: left; vertical-align: top; }
th { background: #eef1f5; position: sticky; top: 0; }
th button { all: inherit; cursor: pointer; padding: 0; font-weight: 600; }
th[aria-sort=ascending] button::after { content: " \25B2"; }
th[aria-sort=descending] button::after { content: " \25BC"; }
td.n, th.n { text-align: right; }
td.n { font-variant-numeric: tabular-nums; }
th { white-space: nowrap; }
td.file { overflow-wrap: anywhere; max-width: 36rem; }
p.folder code { font-size: .9rem; overflow-wrap: anywhere; }
.verdict { font-weight: 600; white-space: nowrap; }
.clean { color: #1c7c3a; } .errors { color: #b35c00; } .failed { color: #b3141b; } .not-finished { color: #6b7280; }
.message { display: block; font-weight: normal; color: #4a5563; font-size: .85rem; white-space: normal; }
</style>
)";

// A cell without data-value, such as the file name, is compared by its text. An empty number
// counts as -1, so rows without a count come before those with 0 when ascending. Appending rows
// that are already in the table moves them rather than copying them, and the sort is stable, so
// ties keep the order of the click before. A click on a column already ascending turns it to
// descending.
constexpr std::string_view kScript = R"(<script>
for (const th of document.querySelectorAll("th[data-type]")) {
  th.querySelector("button").addEventListener("click", () => {
    const body = document.querySelector("tbody");
    const column = th.cellIndex;
    const numeric = th.dataset.type === "number";
    const up = th.getAttribute("aria-sort") !== "ascending";
    for (const other of th.parentNode.cells) other.removeAttribute("aria-sort");
    th.setAttribute("aria-sort", up ? "ascending" : "descending");
    const key = (row) => {
      const cell = row.cells[column];
      const value = cell.dataset.value !== undefined ? cell.dataset.value : cell.textContent;
      return numeric ? (value === "" ? -1 : Number(value)) : value;
    };
    const rows = Array.from(body.rows);
    rows.sort((a, b) => {
      const x = key(a), y = key(b);
      const order = numeric ? x - y : (x < y ? -1 : x > y ? 1 : 0);
      return up ? order : -order;
    });
    body.append(...rows);
  });
}
</script>
)";

// The order of verdicts when the verdict column is sorted: the runs that need a look first.
int verdict_rank(Verdict verdict) {
  // There is no default label, so that a compiler can warn when a new verdict isn't handled. The
  // return after the switch serves values outside the enumeration.
  switch (verdict) {
    case Verdict::kFailed:
      return 0;
    case Verdict::kNotFinished:
      return 1;
    case Verdict::kErrors:
      return 2;
    case Verdict::kClean:
      return 3;
  }
  return 4;
}

// A class attribute is split at blanks, so "not finished" would become two classes. The other
// words serve as class names unchanged, which ties verdict_word to the selectors in kStyle: a
// changed word loses its colour.
std::string_view verdict_class(Verdict verdict) {
  return verdict == Verdict::kNotFinished ? "not-finished" : verdict_word(verdict);
}

// The folder that holds every file of the rows (with its final '/'), shown once above the
// table so that each row shows only the rest of its name; empty when there is none but "/".
std::string common_folder(std::span<const IndexRow> rows) {
  // Rows gathered without a manifest may name a file by a relative path or by its folder alone. If
  // the first row does, there is no common folder.
  if (rows.empty() || rows[0].file.empty() || rows[0].file[0] != '/') return {};
  std::string_view prefix = rows[0].file;
  // The final '/' stays in the prefix, so that "/data/a/" doesn't match a file in "/data/ab/".
  prefix = prefix.substr(0, prefix.rfind('/') + 1);
  for (const IndexRow& row : rows) {
    // Each turn drops the final '/' and cuts back to the one before. With "/data/a/x" and
    // "/data/b/y" the prefix goes from "/data/a/" to "/data/a" to "/data/", which fits both. A
    // relative name brings it down to empty: rfind then gives npos, and npos + 1 is 0.
    while (!prefix.empty() && !std::string_view(row.file).starts_with(prefix)) {
      prefix.remove_suffix(1);
      prefix = prefix.substr(0, prefix.rfind('/') + 1);
    }
  }
  return prefix.size() > 1 ? std::string(prefix) : std::string();
}

struct Totals {
  std::size_t clean = 0, errors = 0, failed = 0, not_finished = 0;
};

Totals totals_of(std::span<const IndexRow> rows) {
  Totals t;
  for (const IndexRow& row : rows) {
    switch (row.verdict) {
      case Verdict::kClean:
        ++t.clean;
        break;
      case Verdict::kErrors:
        ++t.errors;
        break;
      case Verdict::kFailed:
        ++t.failed;
        break;
      case Verdict::kNotFinished:
        ++t.not_finished;
        break;
    }
  }
  return t;
}

}  // namespace

std::string_view verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kClean:
      return "clean";
    case Verdict::kErrors:
      return "errors";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kNotFinished:
      return "not finished";
  }
  return "not finished";
}

// run.json has the first say on the verdict. Without it the summary is judged by itself, and with
// neither the run counts as not finished. An unreadable or malformed file is treated like a
// missing one.
IndexRow read_row(const std::string& dir, const std::string& folder, const std::string& file) {
  const std::string path = path_in_folder(dir, folder);
  IndexRow row;
  row.folder = folder;
  row.has_report = is_regular(path_in_folder(path, kReportName));
  const Json result = read_json(path_in_folder(path, kRunResultName));
  const Json summary = read_json(path_in_folder(path, kSummaryName));
  const bool has_summary = is_summary(summary);
  row.file = file;
  // The name is taken from the first source that has one: the caller, the summary, run.json, then
  // the folder's name.
  if (row.file.empty() && has_summary) row.file = text_of(summary, "data_file");
  if (row.file.empty() && !result.is_discarded()) row.file = text_of(result, "file");
  if (row.file.empty()) row.file = folder;
  // The counts are filled in before the verdict is settled, so a failed run still shows those it
  // managed to write.
  if (has_summary) {
    row.institution = text_of(summary, "institution");
    row.records = count_of(summary, "records");
    row.errors = count_of(summary, "errors");
    row.warnings = count_of(summary, "warnings");
  }

  if (!result.is_discarded()) {
    row.message = text_of(result, "message");
    // A missing status counts as not finished too, and the row is marked failed.
    if (text_of(result, "status") != "finished") {
      row.verdict = Verdict::kFailed;
      if (row.message.empty()) row.message = "the run could not be started";
      return row;
    }
    row.exit_code = code_of(result);
    // An empty optional is unequal to both 0 and 1, so a missing or out-of-range code also ends up
    // here.
    if (row.exit_code != 0 && row.exit_code != 1) {
      row.verdict = Verdict::kFailed;
      std::string stopped;
      // Called for its message alone; the verdict it returns is dropped, since the exit code has
      // already decided. The message of run.json comes first, then the summary's, then the fixed
      // text.
      if (has_summary) verdict_of_summary(summary, &stopped);
      if (row.message.empty()) row.message = stopped;
      if (row.message.empty()) row.message = "zemo-validate failed";
      return row;
    }
    // An exit code of 0 or 1 promises a summary, so its absence makes the run failed even though
    // the code looks good.
    if (!has_summary) {
      row.verdict = Verdict::kFailed;
      row.message = "the run wrote no readable summary.json";
      return row;
    }
    // The test above let only 0 and 1 through, so the optional holds a value. The verdict follows
    // the code and not the summary's counts.
    row.verdict = *row.exit_code == 0 ? Verdict::kClean : Verdict::kErrors;
    return row;
  }
  if (has_summary) {
    // Shown in the index only; the verdict of a run without run.json comes from the summary's
    // contents.
    row.exit_code = code_of(summary);
    row.verdict = verdict_of_summary(summary, &row.message);
    return row;
  }
  row.verdict = Verdict::kNotFinished;
  row.message = "the run did not finish";
  return row;
}

std::optional<std::vector<IndexRow>> gather_rows(const std::string& dir, std::string* error) {
  std::vector<IndexRow> rows;
  const std::string manifest_name = path_in_folder(dir, kManifestName);
  std::ifstream in(manifest_name, std::ios::binary);
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto manifest = parse_manifest(text);
    if (!manifest) {
      *error = manifest_name + " is not a batch manifest";
      return std::nullopt;
    }
    // An entry whose folder is missing or empty still gets a row, as not finished, so the index
    // accounts for the whole manifest.
    for (const ManifestEntry& entry : manifest->entries) {
      rows.push_back(read_row(dir, entry.folder, entry.path));
    }
    return rows;
  }
  // Only a manifest that doesn't exist leads on to the scan of folders. One that exists but can't
  // be opened is an error, as its entries would otherwise drop out of the index unnoticed. errno
  // must be read before any call that could change it.
  if (errno != ENOENT) {
    *error = "cannot read " + manifest_name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const auto entries = folder_entries(dir);
  if (!entries) {
    *error = "cannot read the folder " + dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const std::string& name : *entries) {
    if (name[0] == '.') continue;
    const std::string path = path_in_folder(dir, name);
    if (!is_folder(path)) continue;
    // One of the two files is enough. A folder with neither is left out, since without a manifest
    // nothing says that it belongs to a run.
    if (is_regular(path_in_folder(path, kRunResultName)) ||
        is_regular(path_in_folder(path, kSummaryName))) {
      names.push_back(name);
    }
  }
  // The order in which a folder lists its names isn't defined; sorting makes the index the same
  // each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) rows.push_back(read_row(dir, name, ""));
  return rows;
}

// A failed or unfinished run settles the code at once, as nothing outranks it. Errors are only
// noted, because a later row may still be worse. No rows at all give kExitClean.
int rows_exit_code(std::span<const IndexRow> rows) {
  int code = kExitClean;
  for (const IndexRow& row : rows) {
    if (row.verdict == Verdict::kFailed || row.verdict == Verdict::kNotFinished) return kExitFailed;
    if (row.verdict == Verdict::kErrors) code = kExitErrors;
  }
  return code;
}

// For example a"b,c becomes "a""b,c", while a field without the four special characters is copied
// unchanged. An empty field stays empty, without quotes.
void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string render_summary_csv(std::span<const IndexRow> rows) {
  std::string out = "file,institution,records,errors,warnings,verdict,exit_code,message,report\r\n";
  for (const IndexRow& row : rows) {
    // The order must match the header line above. Unlike the page, the CSV gives the message
    // whatever the verdict. The report is a link relative to the batch folder, empty when there is
    // none.
    const std::string fields[] = {valid_utf8(row.file),
                                  valid_utf8(row.institution),
                                  number_text(row.records),
                                  number_text(row.errors),
                                  number_text(row.warnings),
                                  std::string(verdict_word(row.verdict)),
                                  row.exit_code ? std::to_string(*row.exit_code) : std::string(),
                                  valid_utf8(row.message),
                                  row.has_report ? link_to(row.folder, kReportName) : ""};
    bool first = true;
    for (const std::string& field : fields) {
      if (!first) out += ',';
      first = false;
      append_csv_field(out, field);
    }
    out += "\r\n";
  }
  return out;
}

std::string render_index_html(std::span<const IndexRow> rows, std::string_view title) {
  const Totals t = totals_of(rows);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_html(out, title);
  out += "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<h1>";
  append_html(out, title);
  out += "</h1>\n<p class=\"totals\" data-files=\"" + std::to_string(rows.size()) + "\">" +
         std::to_string(rows.size()) + (rows.size() == 1 ? " file: " : " files: ") +
         std::to_string(t.clean) + " clean, " + std::to_string(t.errors) + " with errors, " +
         std::to_string(t.failed) + " failed, " + std::to_string(t.not_finished) +
         " not finished.</p>\n";
  const std::string folder = common_folder(rows);
  if (!folder.empty()) {
    out += "<p class=\"folder\">Files in <code>";
    append_html(out, folder);
    out += "</code></p>\n";
  }
  out += "<div class=\"wrap\"><table>\n<thead><tr>";
  // The verdict sorts by its rank (failed first), the counts as numbers.
  const struct {
    const char* label;
    const char* type;
    const char* cell_class;
  } columns[] = {{"File", "text", ""},        {"Institution", "text", ""},
                 {"Records", "number", "n"},  {"Errors", "number", "n"},
                 {"Warnings", "number", "n"}, {"Verdict", "number", ""},
                 {"Exit code", "number", "n"}};
  // The script finds a cell by its header's index, so the cells written for each row below must
  // keep the order of this table.
  for (const auto& c : columns) {
    out += std::string("<th scope=\"col\" class=\"") + c.cell_class + "\" data-type=\"" + c.type +
           "\"><button type=\"button\">" + c.label + "</button></th>";
  }
  // Report has no data-type, so the script's selector passes it by and it can't be sorted.
  out += "<th scope=\"col\">Report</th></tr></thead>\n<tbody>\n";
  for (const IndexRow& row : rows) {
    out += "<tr><td class=\"file\" title=\"";
    append_html(out, row.file);
    out += "\">";
    // folder is a prefix of each row's file, or empty, so the cut stays within the name. The title
    // attribute keeps the full path.
    append_html(out, std::string_view(row.file).substr(folder.size()));
    out += "</td><td>";
    append_html(out, row.institution);
    out += "</td>";
    for (const auto* value : {&row.records, &row.errors, &row.warnings}) {
      const std::string n = number_text(*value);
      out += "<td class=\"n\" data-value=\"" + n + "\">" + n + "</td>";
    }
    // The rank is the sort key and the word is what is shown.
    out += "<td data-value=\"" + std::to_string(verdict_rank(row.verdict)) +
           "\"><span class=\"verdict " + std::string(verdict_class(row.verdict)) + "\">" +
           std::string(verdict_word(row.verdict)) + "</span>";
    if (!row.message.empty() && row.verdict != Verdict::kClean && row.verdict != Verdict::kErrors) {
      out += "<span class=\"message\">";
      append_html(out, row.message);
      out += "</span>";
    }
    const std::string code = row.exit_code ? std::to_string(*row.exit_code) : std::string();
    out += "</td><td class=\"n\" data-value=\"" + code + "\">" + code + "</td><td>";
    if (row.has_report) {
      out += "<a href=\"";
      append_html(out, link_to(row.folder, kReportName));
      out += "\">report</a>";
    }
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table></div>\n";
  // The script looks up the headers as soon as it runs, so it has to come after the table.
  out += kScript;
  out += "</body>\n</html>\n";
  return out;
}

int write_index(const std::string& dir, std::span<const IndexRow> rows, std::string* failed) {
  std::string title = dir;
  // Trailing slashes go first, so that "/data/run1//" becomes "/data/run1" and then "run1". A path
  // of slashes alone leaves an empty title, as npos + 1 is 0.
  const std::size_t slash = title.find_last_not_of('/');
  title = title.substr(0, slash + 1);
  const std::size_t base = title.rfind('/');
  if (base != std::string::npos && base + 1 < title.size()) title = title.substr(base + 1);
  const struct {
    std::string_view name;
    std::string text;
  } files[] = {{kIndexName, render_index_html(rows, "Batch " + title)},
               {kCsvName, render_summary_csv(rows)}};
  // Both texts are complete before the first is written. If the second write fails, the new
  // index.html is already in place and stays there.
  for (const auto& f : files) {
    const std::string name = path_in_folder(dir, f.name);
    const int error = write_file_atomically(name, f.text);
    if (error != 0) {
      *failed = name;
      return error;
    }
  }
  return 0;
}

}  // namespace zemo::batch
