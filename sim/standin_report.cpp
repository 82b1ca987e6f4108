/*
 * Writes one process's call counts as tab-separated lines and, separately, folds the lines of many
 * processes into a report sorted by count. The two halves share only the line format, in which an
 * empty name stands for calls the log had no entry for. The writer appends, so lines of earlier
 * processes survive, and the reader sums equal pairs of name and file, so the order in which
 * processes ended does not matter.
 */
#include "sim/standin_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "system/util_standin_log.h"

namespace sim {

bool AppendStandinLog(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return false;
    bool ok = true;
    const char* name = nullptr;
    const char* file = nullptr;
    uint32_t count = 0;
    for (uint32_t i = 0; STANDIN_NameEntry(i, &name, &file, &count); ++i) {
        // The write comes before "&& ok", so one failed line does not keep the later ones from
        // being tried.
        ok = std::fprintf(f, "%u\t%s\t%s\n", count, name, file) > 0 && ok;
    }
    if (STANDIN_Unlisted() != 0) ok = std::fprintf(f, "%u\t\t\n", STANDIN_Unlisted()) > 0 && ok;
    // fclose runs first whatever ok holds: it flushes the buffer, so a full disk may show only
    // here.
    return std::fclose(f) == 0 && ok;
}

std::string StandinReport(const std::string& path) {
    std::map<std::pair<std::string, std::string>, unsigned long long> sums;  // (name, file) -> calls
    unsigned long long unlisted = 0;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t t1 = line.find('\t');
        // Without a first tab t2 becomes npos too, so the one test below drops lines with fewer
        // than two tabs.
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        unsigned long long count = 0;
        if (std::sscanf(line.c_str(), "%llu", &count) != 1) continue;
        std::string name = line.substr(t1 + 1, t2 - t1 - 1);
        if (name.empty()) {
            unlisted += count;
        } else {
            sums[{std::move(name), line.substr(t2 + 1)}] += count;
        }
    }
    std::vector<std::pair<unsigned long long, std::pair<std::string, std::string>>> rows;
    unsigned long long total = unlisted;
    for (const auto& [key, count] : sums) {
        rows.push_back({count, key});
        total += count;
    }
    // Rows arrive in the map's order, so a stable sort leaves equal counts ordered by name, then
    // file.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::ostringstream out;
    if (rows.empty() && unlisted == 0) {
        out << "radio-sim: stand-ins called: none\n";
        return out.str();
    }
    out << "radio-sim: stand-ins called: " << rows.size() << " names, " << total << " calls (count, name, file)\n";
    size_t width = 1;
    for (const auto& row : rows) width = std::max(width, row.second.first.size());
    for (const auto& [count, key] : rows) {
        char head[32];
        std::snprintf(head, sizeof head, "%10llu  ", count);
        out << head << key.first << std::string(width - key.first.size() + 2, ' ') << key.second << "\n";
    }
    if (unlisted != 0) out << "radio-sim: " << unlisted << " more calls by names beyond the log's table\n";
    return out.str();
}

}  // namespace sim
