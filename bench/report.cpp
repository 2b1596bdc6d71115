// mirelbok_bench_report: the benchmark's one table on standard output, the same numbers as a
// CSV file, and the throughput by picture size that bench/throughput.gp plots.
//
//   mirelbok_bench_report SET_FOLDER RESULTS_FOLDER
//
// Writes RESULTS_FOLDER/bench.csv and RESULTS_FOLDER/throughput.dat. Exits with status 1 when
// a benchmark failed (a failed decode, not a slow one: no time fails anything).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/results.h"

namespace {

using namespace mirelbok::bench;

// An absent key comes back as an empty optional, so a benchmark that did not run stays apart from
// one that measured 0. Milliseconds and Kib turn the empty value into "-" in the table, and Csv
// turns it into an empty field. It uses find and not operator[], as the maps are const and a
// lookup must not add an entry.
std::optional<double> Find(const std::map<std::string, double>& values, const std::string& key) {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// The pattern must take exactly one double. snprintf ends the text within the buffer whatever the
// value, cutting it after 63 characters.
std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Three significant figures or so, without an exponent.
std::string Figure(double value) {
    // The bounds are tested before rounding: 4.567 gives "4.57", 45.67 gives "45.7" and 456.7
    // gives "457".
    if (value < 10) return Format("%.2f", value);
    if (value < 100) return Format("%.1f", value);
    return Format("%.0f", value);
}

// Milliseconds, with enough decimals that a memcpy of a small picture is not 0.
std::string Milliseconds(std::optional<double> ns) {
    if (!ns) return "-";
    const double ms = *ns / 1e6;
    // A copy of 2500 ns is 0.0025 ms and prints as "0.0025", where two decimals would show 0.00.
    // From 1 ms up, Figure chooses the decimals.
    if (ms < 0.01) return Format("%.4f", ms);
    if (ms < 1) return Format("%.3f", ms);
    return Figure(ms);
}
// One decimal up to 1000 KiB, so that a few bytes over the PI decoder's work area show.
std::string Kib(std::optional<double> bytes) {
    if (!bytes) return "-";
    const double kib = *bytes / 1024;
    return Format(kib < 10 ? "%.2f" : kib < 1000 ? "%.1f" : "%.0f", kib);
}

// Takes the values by copy because it sorts them, so the caller's order is kept. An even count
// averages the two middle values: {4, 1, 3, 2} gives 2.5. The list must hold at least one value;
// GroupBySize and SpreadOf see to that before they call.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The cast comes first so that the product is formed in double and cannot overflow int.
double Pixels(const SetPicture& picture) {
    return static_cast<double>(picture.width) * picture.height;
}

// The sources whose pictures show how decode time grows with size: the photographs,
// wallpapers and game art that were made at every size of the set, so that each size's median
// is over the same pictures. Halved pictures are left out (they decode half the rows they
// show). A set without such pictures (the smoke run's) uses its made ones.
std::set<std::string> GrowthSources(const AllResults& results) {
    // One picture that is not synthetic is enough to shut the synthetic ones out of the choice
    // below.
    const bool real = std::any_of(results.pictures.begin(), results.pictures.end(),
                                  [](const PictureResults& row) { return row.picture.kind != "synthetic"; });
    // `sizes` gathers the sizes of all the pictures that count, `sizesOf` the sizes at which each
    // source was made. A source's own set is part of `sizes`, so equality below means that it has
    // them all. With sizes {320x200, 640x400}, a source made only at 640x400 is dropped.
    std::set<std::string> sizes;
    std::map<std::string, std::set<std::string>> sizesOf;
    for (const PictureResults& row : results.pictures) {
        const SetPicture& p = row.picture;
        // A skipped picture adds nothing to `sizes` either, so a size that only skipped pictures
        // have does not rule out a source.
        if (p.doubled || (real && p.kind == "synthetic")) continue;
        sizes.insert(p.size);
        sizesOf[p.source].insert(p.size);
    }
    std::set<std::string> sources;
    for (const auto& [source, made] : sizesOf)
        if (made == sizes) sources.insert(source);
    return sources;
}

// `doubled` is tested again because a source that qualifies may have halved pictures too:
// GrowthSources passes over those without holding them against their source.
bool ShowsGrowth(const SetPicture& picture, const std::set<std::string>& sources) {
    return !picture.doubled && sources.count(picture.source) != 0;
}

std::string JoinedNames(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// One row of the growth table, and one line of the plot data. A decoder without a time in the
// group has no entry in `nsPerPixel`; the table then prints "-" and the plot data "NaN".
struct SizeGroup {
    std::string size;
    int colours = 0;
    double pixels = 0;
    int count = 0;
    std::map<std::string, double> nsPerPixel;  // median over the group's pictures
};

// The growth pictures grouped by size and colour count, smallest first.
std::vector<SizeGroup> GroupBySize(const AllResults& results) {
    // The key is the pixel count, then the colour count, so walking the map gives the smallest
    // pictures first and 16 colours before 256 at the same size. The value holds the size's label
    // and, for each decoder, one time per pixel from each picture that has one.
    std::map<std::pair<double, int>, std::pair<std::string, std::map<std::string, std::vector<double>>>> groups;
    std::map<std::pair<double, int>, int> counts;
    const std::set<std::string> sources = GrowthSources(results);
    for (const PictureResults& row : results.pictures) {
        if (!ShowsGrowth(row.picture, sources)) continue;
        const auto key = std::make_pair(Pixels(row.picture), row.picture.colours);
        auto& group = groups[key];
        group.first = row.picture.size;
        // Counts the picture even if some decoder has no time for it, so a median can rest on
        // fewer values than the count shown.
        ++counts[key];
        for (const char* decoder : kDecodeColumns)
            if (auto ns = Find(row.decodeNs, decoder)) group.second[decoder].push_back(*ns / Pixels(row.picture));
    }
    std::vector<SizeGroup> out;
    for (auto& [key, group] : groups) {
        SizeGroup size{group.first, key.second, key.first, counts[key], {}};
        // A decoder's list is created by its first push_back, so Median is not given an empty one.
        for (auto& [decoder, values] : group.second) size.nsPerPixel[decoder] = Median(values);
        out.push_back(size);
    }
    return out;
}

// ---- the table ----

struct Column {
    const char* header;
    int width;
    bool left = false;
};

// A title over the columns [first, first + count), centred in a line of dashes.
struct ColumnGroup {
    std::size_t first;
    std::size_t count;
    const char* title;
};

// Pads with blanks on the right for left-aligned columns and on the left for the others. Text
// wider than its column is kept whole: the rest of the row moves right, but no digit is lost.
std::string Cell(const Column& column, const std::string& text) {
    std::string cell = text;
    // The size is compared as int because `width` is an int; the test also keeps the padding count
    // below from wrapping round.
    if (static_cast<int>(cell.size()) < column.width)
        cell.insert(column.left ? cell.size() : 0, column.width - cell.size(), ' ');
    return cell;
}

// Cells are matched to columns by position. A row may stop early, as the growth rows do after the
// decode columns: the missing cells are printed blank and the blanks at the end of the line are
// then removed.
void PrintRow(const std::vector<Column>& columns, const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += ' ';
        line += Cell(columns[i], i < cells.size() ? cells[i] : "");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::puts(line.c_str());
}

// The groups must be in ascending order and must not overlap, because `column` only moves forward.
// A column outside the groups takes its width in blanks, plus one for the separator that PrintRow
// puts between cells.
void PrintGroups(const std::vector<Column>& columns, const std::vector<ColumnGroup>& groups) {
    std::string line;
    std::size_t column = 0;
    for (const ColumnGroup& group : groups) {
        for (; column < group.first; ++column) line += std::string(columns[column].width + 1, ' ');
        // The group's span includes the separators between its columns. The file sizes, columns 3
        // to 8, take 43 characters and 5 separators, 48 in all; the title with its two blanks
        // takes 16, which leaves 16 dashes on each side.
        std::size_t width = group.count - 1;
        for (std::size_t i = 0; i < group.count; ++i) width += columns[group.first + i].width;
        const std::string title = std::string(" ") + group.title + " ";
        // The test keeps the unsigned subtraction from wrapping when the title is wider than its
        // columns. Such a title is printed whole, without dashes.
        const std::size_t dashes = width > title.size() ? width - title.size() : 0;
        line += std::string(dashes / 2, '-') + title + std::string(dashes - dashes / 2, '-') + ' ';
        column = group.first + group.count;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::puts(line.c_str());
}

// Gives the time with its multiple of the PI time in brackets: 80000 ns against 4000000 ns gives
// "0.080 (0.020)", which just fills a 13-character column. Below 0.1 a third decimal keeps small
// ratios apart. Without a positive PI time there is nothing to divide by, and the time stands
// alone.
std::string Ratio(std::optional<double> ns, std::optional<double> pi) {
    if (!ns) return "-";
    if (!pi || *pi <= 0) return Milliseconds(ns);
    const double ratio = *ns / *pi;
    return Milliseconds(ns) + Format(ratio < 0.1 ? " (%.3f)" : " (%.2f)", ratio);
}

// PrintTable depends on these positions twice: its group titles name columns by index, and its
// cells are pushed in this order. The columns in each part follow kDecodeColumns, kEncodeColumns
// then kToolColumns, and kMemoryColumns, so a name added to one of those arrays needs a column
// here and moves the indexes after it.
const std::vector<Column>& TableColumns() {
    static const std::vector<Column> columns = {
        {"picture", 10, true}, {"size", 9, true}, {"col", 3},
        // file sizes: 3 to 8
        {"PI", 7}, {"PI best", 7}, {"PNG", 7}, {"optipng", 7}, {"GIF", 7}, {"gifsicle", 8},
        {"|", 1},
        // decode times: 10 to 18 (PI is DecodePiFile; "face" the face from bytes, "face rd"
        // the face through 4096-byte reads)
        {"PI", 7}, {"face", 13}, {"face rd", 13}, {"spng", 13}, {"libpng", 13},
        {"stb (RGB)", 13}, {"giflib", 13}, {"memcpy", 13}, {"PI ns/px", 8},
        {"|", 1},
        // encode times: 20 to 25
        {"PI", 8}, {"PI best", 8}, {"spng", 7}, {"giflib", 7}, {"optipng", 8}, {"gifsicle", 8},
        {"|", 1},
        // peak memory: 27 to 33
        {"PI", 6}, {"face", 6}, {"face rd", 7}, {"spng", 6}, {"libpng", 6}, {"stb", 7}, {"giflib", 6}};
    return columns;
}

void PrintTable(const AllResults& results) {
    const std::vector<Column>& columns = TableColumns();
    std::vector<std::string> headers;
    for (const Column& column : columns) headers.push_back(column.header);
    PrintGroups(columns, {{3, 6, "file size, KiB"},
                          {10, 9, "decode time, ms (x DecodePiFile's)"},
                          {20, 6, "encode time, ms"},
                          {27, 7, "peak heap beyond bitmap, KiB"}});
    PrintRow(columns, headers);
    // The rule is as long as a full row: the column widths plus one separator between neighbours.
    std::size_t width = columns.size() - 1;
    for (const Column& column : columns) width += column.width;
    const std::string rule(width, '-');
    std::puts(rule.c_str());
    for (const PictureResults& row : results.pictures) {
        const SetPicture& p = row.picture;
        const auto pi = Find(row.decodeNs, "pi");
        std::vector<std::string> cells = {p.source, p.size, std::to_string(p.colours),
                                          Kib(row.piBytes), Kib(row.piBestBytes), Kib(row.spngBytes),
                                          Kib(row.optipngBytes), Kib(row.gifBytes), Kib(row.gifsicleBytes),
                                          "|", Milliseconds(pi)};
        // Starts at 1 because entry 0 is "pi", the base of the ratios, whose time is already in
        // its cell.
        for (std::size_t i = 1; i < kDecodeColumns.size(); ++i)
            cells.push_back(Ratio(Find(row.decodeNs, kDecodeColumns[i]), pi));
        cells.push_back(pi ? Format("%.2f", *pi / Pixels(p)) : "-");
        cells.push_back("|");
        for (const char* encoder : kEncodeColumns) cells.push_back(Milliseconds(Find(row.encodeNs, encoder)));
        for (const char* tool : kToolColumns) {
            auto seconds = Find(row.toolSeconds, tool);
            // Tool times are kept in seconds, so they are turned into nanoseconds for
            // Milliseconds: 0.5 s becomes 5e8 ns and prints as "500".
            cells.push_back(seconds ? Milliseconds(*seconds * 1e9) : "-");
        }
        cells.push_back("|");
        for (const char* decoder : kMemoryColumns) cells.push_back(Kib(Find(row.peakExtraBytes, decoder)));
        PrintRow(columns, cells);
    }

    // How the time per pixel grows with the picture, in the decode columns.
    std::puts(rule.c_str());
    // The title needs a variable of its own, as ColumnGroup holds only a pointer to the text,
    // which must live until PrintGroups has used it.
    const std::string growthTitle = "decode time per pixel, ns: median over " +
                                    JoinedNames(GrowthSources(results)) + " at each size";
    PrintGroups(columns, {{10, 7, growthTitle.c_str()}});
    for (const SizeGroup& group : GroupBySize(results)) {
        // Ten cells reach up to the bar in column 9, so that the decoders' values land under their
        // own decode times.
        std::vector<std::string> cells = {"", group.size, std::to_string(group.colours), "", "",
                                          "", "", "", "", "|"};
        for (const char* decoder : kDecodeColumns) {
            auto ns = Find(group.nsPerPixel, decoder);
            cells.push_back(ns ? Format(*ns < 1 ? "%.3f" : "%.2f", *ns) : "-");
        }
        // This falls in the "PI ns/px" column, which these rows do not need for a time.
        cells.push_back(std::to_string(group.count) + (group.count == 1 ? " pic" : " pics"));
        PrintRow(columns, cells);
    }

    // Each decoder's time against the PI decoder's over all pictures, as a geometric mean.
    std::vector<std::string> cells = {"all", "pictures", "", "", "", "", "", "", "", "|", "x PI:"};
    for (std::size_t i = 1; i < kDecodeColumns.size(); ++i) {
        const char* decoder = kDecodeColumns[i];
        // Averaging logarithms weighs a halving and a doubling alike: ratios of 0.5 and 2 give 1,
        // where a plain mean would give 1.25. Pictures that lack either time, or have one that is
        // not positive, are left out because the logarithm needs a positive ratio.
        double logSum = 0;
        int count = 0;
        for (const PictureResults& row : results.pictures) {
            auto ns = Find(row.decodeNs, decoder);
            auto pi = Find(row.decodeNs, "pi");
            if (ns && pi && *ns > 0 && *pi > 0) {
                logSum += std::log(*ns / *pi);
                ++count;
            }
        }
        // The 0 only avoids a division by zero; with no picture counted the cell shows "-".
        const double mean = count ? std::exp(logSum / count) : 0;
        cells.push_back(count ? Format(mean < 0.1 ? "(%.3f)" : "(%.2f)", mean) : "-");
    }
    cells.push_back("geo.mean");
    PrintRow(columns, cells);
    std::puts(rule.c_str());
}

// ---- the face against DecodePiFile, and the face's header reading ----

struct Spread {
    // The number of ratios summarised, which is the number of pictures that had both times.
    std::size_t count = 0;
    std::size_t below = 0;  // values under 1: pictures the face decoded faster
    double median = 0, lower = 0, upper = 0, least = 0, most = 0;  // lower, upper: quartiles
};

// The value a fraction `q` of the way through sorted `values`, between neighbours.
double Quantile(const std::vector<double>& values, double q) {
    // `at` is a position between indexes, so the list must be sorted and not empty. For {1, 2, 3,
    // 4} and q = 0.25 it is 0.75, and the result lies three quarters of the way from 1 to 2, at
    // 1.75.
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t low = static_cast<std::size_t>(at);
    // Capped so that the last position, or a list of one value, does not read past the end.
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

// An empty list gives no spread, which also keeps Median and Quantile within their preconditions.
// The sort is needed by Quantile and by the front and back taken as least and most.
std::optional<Spread> SpreadOf(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    Spread spread;
    spread.count = values.size();
    spread.below = static_cast<std::size_t>(std::count_if(values.begin(), values.end(),
                                                          [](double v) { return v < 1; }));
    spread.median = Median(values);
    spread.lower = Quantile(values, 0.25);
    spread.upper = Quantile(values, 0.75);
    spread.least = values.front();
    spread.most = values.back();
    return spread;
}

// Compares the listed label and not width and height, so the halved form has to be named as well.
bool IsPc98Size(const SetPicture& picture) {
    return picture.size == "640x400" || picture.size == "640x400d" || picture.size == "640x480";
}

// Each face decode's time over DecodePiFile's, for the pictures `chosen` picks.
template <typename Choice>
std::optional<Spread> FaceRatios(const AllResults& results, const char* column, Choice chosen) {
    std::vector<double> ratios;
    for (const PictureResults& row : results.pictures) {
        if (!chosen(row.picture)) continue;
        auto ns = Find(row.decodeNs, column);
        auto pi = Find(row.decodeNs, "pi");
        // Both times come from the same picture's row; a picture that lacks one adds no ratio
        // instead of counting as 0 or 1.
        if (ns && pi && *pi > 0) ratios.push_back(*ns / *pi);
    }
    return SpreadOf(std::move(ratios));
}

void PrintFaceComparison(const AllResults& results) {
    std::puts("The face against DecodePiFile: each picture's time over DecodePiFile's in the same run,");
    std::puts("as median [quartiles] lowest to highest, and on how many pictures the face was faster.");
    struct Group {
        const char* name;
        bool (*chosen)(const SetPicture&);
    };
    // The second group is part of the first, so their counts are not to be added. The lambdas
    // capture nothing, which lets them convert to the plain function pointer in Group.
    static const Group groups[] = {
        {"real pictures", [](const SetPicture& p) { return p.kind != "synthetic"; }},
        {"real, PC-98 sizes", [](const SetPicture& p) { return p.kind != "synthetic" && IsPc98Size(p); }},
        {"made by code", [](const SetPicture& p) { return p.kind == "synthetic"; }},
    };
    static const std::pair<const char*, const char*> columns[] = {
        {"pi_face", "from bytes into lent pixels"},
        {"pi_face_read", "through 4096-byte reads"},
    };
    for (const auto& [column, title] : columns) {
        std::printf("  %s:\n", title);
        for (const Group& group : groups) {
            const auto spread = FaceRatios(results, column, group.chosen);
            // A group without a usable ratio gets no line, as in a set that has only synthetic
            // pictures.
            if (!spread) continue;
            std::printf("    %-18s %3zu pictures: %.3f [%.3f %.3f] %.3f to %.3f, faster on %zu\n",
                        group.name, spread->count, spread->median, spread->lower, spread->upper,
                        spread->least, spread->most, spread->below);
        }
    }
}

void PrintProbes(const AllResults& results) {
    if (results.probes.empty()) return;
    std::puts("The face's header reading, per call (the longest headers end at byte 40175):");
    std::puts("  header                 header B  comment B   UTF-8 B   probe, us  comment_utf8, us");
    // In the order mirelbok_bench registers them (the JSON holds them in the random order
    // they ran in), then any others.
    std::vector<std::string> ids = {"short_comment", "longest_ascii", "longest_shift_jis"};
    // An id has one entry per call, so the search keeps it from being listed twice.
    for (const ProbeResult& probe : results.probes)
        if (std::find(ids.begin(), ids.end(), probe.id) == ids.end()) ids.push_back(probe.id);
    for (const std::string& id : ids) {
        // The three fixed ids are in the list whether or not they were run; those without a result
        // are skipped here.
        if (std::none_of(results.probes.begin(), results.probes.end(),
                         [&](const ProbeResult& probe) { return probe.id == id; }))
            continue;
        // Declared afresh for each id, so a call that was not measured shows "-" and not the
        // previous header's numbers. The header and comment sizes come from the "probe" entry, the
        // UTF-8 size from "comment_utf8".
        std::optional<double> probeNs, utf8Ns, header, comment, utf8;
        for (const ProbeResult& probe : results.probes) {
            if (probe.id != id) continue;
            if (probe.call == "probe") {
                probeNs = probe.ns;
                header = Find(probe.counters, "header_bytes");
                comment = Find(probe.counters, "comment_bytes");
            } else if (probe.call == "comment_utf8") {
                utf8Ns = probe.ns;
                utf8 = Find(probe.counters, "utf8_bytes");
            }
        }
        auto number = [](std::optional<double> value) { return value ? Format("%.0f", *value) : "-"; };
        auto micro = [](std::optional<double> ns) {
            // Below one microsecond four decimals keep tenths of a nanosecond: 250 ns prints as
            // "0.2500", 1500 ns as "1.50".
            return ns ? Format(*ns < 1000 ? "%.4f" : "%.2f", *ns / 1e3) : "-";
        };
        std::printf("  %-22s %8s %10s %9s %11s %17s\n", id.c_str(), number(header).c_str(),
                    number(comment).c_str(), number(utf8).c_str(), micro(probeNs).c_str(),
                    micro(utf8Ns).c_str());
    }
}

// ---- the CSV file and the plot's data ----

std::string Csv(std::optional<double> value, const char* pattern = "%.0f") {
    // A missing value leaves the field empty, so that a reader of the file does not take it for 0
    // or meet the table's "-".
    return value ? Format(pattern, *value) : "";
}

bool WriteCsv(const std::string& path, const AllResults& results) {
    std::ofstream out(path);
    out << "id,source,kind,size,width,height,colours,doubled,pixels,"
           "bytes_pi,bytes_pi_best,bytes_spng_png,bytes_optipng_png,bytes_giflib_gif,bytes_gifsicle_gif";
    // The header and the rows are tied together only by order. These loops must run over the same
    // arrays in the same sequence as the ones that write each picture's values below.
    for (const char* decoder : kDecodeColumns) out << ",decode_ns_" << decoder;
    for (const char* decoder : kDecodeColumns) out << ",decode_vs_pi_" << decoder;
    for (const char* decoder : kDecodeColumns) out << ",decode_ns_per_pixel_" << decoder;
    for (const char* encoder : kEncodeColumns) out << ",encode_ns_" << encoder;
    out << ",optipng_s,gifsicle_s,pitool_set_s";
    for (const char* decoder : kMemoryColumns) out << ",peak_extra_bytes_" << decoder;
    out << '\n';
    for (const PictureResults& row : results.pictures) {
        const SetPicture& p = row.picture;
        // The text fields are written without quotes, so they must not contain a comma.
        out << p.id << ',' << p.source << ',' << p.kind << ',' << p.size << ',' << p.width << ','
            << p.height << ',' << p.colours << ',' << (p.doubled ? 1 : 0) << ','
            << Format("%.0f", Pixels(p));
        for (auto bytes : {row.piBytes, row.piBestBytes, row.spngBytes, row.optipngBytes,
                           row.gifBytes, row.gifsicleBytes})
            out << ',' << Csv(bytes);
        const auto pi = Find(row.decodeNs, "pi");
        for (const char* decoder : kDecodeColumns) out << ',' << Csv(Find(row.decodeNs, decoder), "%.1f");
        for (const char* decoder : kDecodeColumns) {
            auto ns = Find(row.decodeNs, decoder);
            // The ratio needs both times; the "pi" column divides its own time by itself and reads
            // 1.0000.
            out << ',' << (ns && pi ? Format("%.4f", *ns / *pi) : "");
        }
        for (const char* decoder : kDecodeColumns) {
            auto ns = Find(row.decodeNs, decoder);
            out << ',' << (ns ? Format("%.4f", *ns / Pixels(p)) : "");
        }
        for (const char* encoder : kEncodeColumns) out << ',' << Csv(Find(row.encodeNs, encoder));
        // "pitool_set" is written here although kToolColumns, and so the printed table, leaves it
        // out.
        for (const char* tool : {"optipng", "gifsicle", "pitool_set"})
            out << ',' << Csv(Find(row.toolSeconds, tool), "%.4f");
        for (const char* decoder : kMemoryColumns) out << ',' << Csv(Find(row.peakExtraBytes, decoder));
        out << '\n';
    }
    // A stream that failed to open stays in its failed state and ignores the writes, so this one
    // test also covers the open.
    return static_cast<bool>(out);
}

// One block per colour count (gnuplot's "index"), each with a header line naming the
// columns: pixels, size, then megapixels per second for each decoder.
bool WritePlotData(const std::string& path, const AllResults& results) {
    std::ofstream out(path);
    // Uses the same grouping as the printed growth table, so the plot and the table show the same
    // medians.
    const std::vector<SizeGroup> groups = GroupBySize(results);
    bool first = true;
    // Each block is written with its header line even when no group has that colour count, so
    // index 0 stays 16 colours and index 1 stays 256.
    for (int colours : {16, 256}) {
        if (!first) out << "\n\n";
        first = false;
        out << "pixels size";
        for (const char* decoder : kDecodeColumns) out << ' ' << decoder;
        out << '\n';
        for (const SizeGroup& group : groups) {
            if (group.colours != colours) continue;
            out << Format("%.0f", group.pixels) << ' ' << group.size;
            for (const char* decoder : kDecodeColumns) {
                auto ns = Find(group.nsPerPixel, decoder);
                // Nanoseconds per pixel turn into megapixels per second as 1000 / ns: 4 ns gives
                // 250. "NaN" holds the place of a missing value, so the later decoders keep their
                // columns.
                out << ' ' << (ns ? Format("%.3f", 1e3 / *ns) : "NaN");
            }
            out << '\n';
        }
    }
    return static_cast<bool>(out);
}

}  // namespace

// Status 2 means wrong arguments; status 1 means unreadable input, an output file that could not
// be written, or a failed benchmark. The tables are printed before the files are written, so they
// appear even if the writing fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirelbok_bench_report SET_FOLDER RESULTS_FOLDER\n");
        return 2;
    }
    const std::string setFolder = argv[1];
    const std::string resultsFolder = argv[2];
    AllResults results;
    std::string error;
    if (!ReadResults(setFolder, resultsFolder, results, error)) {
        std::fprintf(stderr, "mirelbok_bench_report: %s\n", error.c_str());
        return 1;
    }
    PrintTable(results);
    PrintFaceComparison(results);
    PrintProbes(results);
    // Compares the two sizes only where both are known. A difference is reported as a note and
    // leaves the exit status alone.
    int otherSize = 0;
    for (const PictureResults& row : results.pictures)
        if (row.piEncodeBytes && row.piBytes && *row.piEncodeBytes != *row.piBytes) ++otherSize;
    if (otherSize)
        std::printf("Note: for %d pictures the timed PI encode wrote a file of another size than "
                    "pitool encode did in the set-up (the encoder or pitool's options changed?).\n",
                    otherSize);
    const std::string csv = resultsFolder + "/bench.csv";
    const std::string plot = resultsFolder + "/throughput.dat";
    if (!WriteCsv(csv, results)) {
        std::fprintf(stderr, "mirelbok_bench_report: %s: cannot write the CSV file\n", csv.c_str());
        return 1;
    }
    if (!WritePlotData(plot, results)) {
        std::fprintf(stderr, "mirelbok_bench_report: %s: cannot write the plot data\n", plot.c_str());
        return 1;
    }
    // Failed benchmarks are listed last and do not hold back the table or the files; their times
    // are simply missing there.
    for (const std::string& failure : results.errors)
        std::fprintf(stderr, "mirelbok_bench_report: benchmark failed: %s\n", failure.c_str());
    return results.errors.empty() ? 0 : 1;
}
