// What the simulated machine wrote of a run: the moments of a change and
// every model's commands (--sim-moments), and which commands reached a
// device put in another's place (--sim-log).
#ifndef VORN_E2E_SIMTRACE_H
#define VORN_E2E_SIMTRACE_H

#include "vornrun.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace E2e {

// One command of a model's log, as --sim-moments writes it.
struct SimCommand {
    std::string model;
    std::uint64_t sequence;
    std::string route;
    unsigned long out;
    std::vector<unsigned> cdb;  // empty for a controller's code
    std::string text;           // route and bytes
};

// The moments of a change (moment, the last command's sequence then) and
// every command, in the order they arrived.
struct SimTrace {
    std::vector<std::pair<unsigned long, std::uint64_t>> moments;
    std::vector<SimCommand> commands;
};

inline std::vector<unsigned> hexBytes(const std::string& text)
{
    std::vector<unsigned> bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

inline SimTrace readSimTrace(const fs::path& file)
{
    SimTrace trace;
    std::istringstream lines(readFile(file));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "moment")
            trace.moments.emplace_back(std::stoul(fields[1]), std::stoull(fields[2]));
        if (fields.size() >= 6 && fields[0] == "log") {
            SimCommand c{fields[2], std::stoull(fields[3]), fields[4], std::stoul(fields[5]), {},
                         fields[4] + " " + (fields.size() > 6 ? fields[6] : std::string())};
            if (fields.size() > 6 && fields[6].compare(0, 4, "code") != 0)
                c.cdb = hexBytes(fields[6]);
            trace.commands.push_back(c);
        }
    }
    std::sort(trace.commands.begin(), trace.commands.end(),
              [](const SimCommand& a, const SimCommand& b) { return a.sequence < b.sequence; });
    return trace;
}

// Whether a logged command sends something that changes the device: data
// written, a controller's write (27h), a diagnostic or mode page sent, an
// NVMe firmware download or commit.
inline bool changesDevice(const std::string& route, const std::vector<unsigned>& cdb)
{
    if (cdb.empty())
        return false;
    if (route == "NVME ADMIN")
        return cdb[0] == 0x10 || cdb[0] == 0x11 || cdb[0] == 0x09;
    static const unsigned kWrites[] = {0x0A, 0x15, 0x1D, 0x27, 0x2A, 0x2E, 0x3B, 0x41, 0x55, 0x8A, 0x8E, 0x93, 0xAA};
    if (std::find(std::begin(kWrites), std::end(kWrites), cdb[0]) != std::end(kWrites))
        return true;
    // ATA PASS-THROUGH: a download of microcode, or any command with data
    // out (a protocol that moves data: not a reset, non-data (3) or a
    // return of the response).
    const auto dataOut = [&cdb]() {
        const unsigned protocol = (cdb[1] >> 1) & 0x0F;
        return protocol != 0 && protocol != 1 && protocol != 3 && protocol != 15 && (cdb[2] & 0x03) != 0 &&
               (cdb[2] & 0x08) == 0;
    };
    if (cdb[0] == 0x85 && cdb.size() > 14)
        return cdb[14] == 0x92 || cdb[14] == 0x93 || dataOut();
    if (cdb[0] == 0xA1 && cdb.size() > 9)
        return cdb[9] == 0x92 || cdb[9] == 0x93 || dataOut();
    return false;
}

// The commands of a --sim-log that reached the replacement logged as
// `logged`, other than the questions who it is (INQUIRY, the controller's
// 10h, 11h, 15h, 65h, 92h) and the reads the device replaced got before
// the step (the look after a change sends the discovery's again): a
// command that changes something counts, whatever was sent before.
// With `deferred`, the pieces of a deferred download (WRITE BUFFER 0Eh)
// are left out too: a device put in the place between two pieces takes the
// pieces that follow, and only the activation can be withheld.
inline std::vector<std::string> reachedReplacement(const std::string& log, const std::string& logged,
                                                   bool deferred = false)
{
    std::vector<std::string> reached;
    std::set<std::string> before;
    std::istringstream lines(log);
    std::string line;
    const std::string after = "replaced:" + logged + "\t", earlier = "before:" + logged + "\t";
    while (std::getline(lines, line)) {
        const bool replaced = line.compare(0, after.size(), after) == 0;
        if (!replaced && line.compare(0, earlier.size(), earlier) != 0)
            continue;
        const std::string rest = line.substr(replaced ? after.size() : earlier.size());
        const std::size_t tab = rest.find('\t');
        const std::string bytesText = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
        if (!replaced) {
            before.insert(bytesText);
            continue;
        }
        const std::vector<unsigned> cdb = hexBytes(bytesText);
        const std::string route = rest.substr(0, tab);
        bool asks = false;
        if (route == "NVME ADMIN")  // NVMe Identify
            asks = !cdb.empty() && cdb[0] == 0x06;
        else
            asks = !cdb.empty() && (cdb[0] == 0x12 || (cdb[0] == 0x26 && cdb.size() > 6 &&
                                                       (cdb[6] == 0x10 || cdb[6] == 0x11 || cdb[6] == 0x15 ||
                                                        cdb[6] == 0x65 || cdb[6] == 0x92)));
        const bool piece = deferred && cdb.size() > 1 && cdb[0] == 0x3B && cdb[1] == 0x0E;
        if (!asks && !piece && (!before.count(bytesText) || changesDevice(route, cdb)))
            reached.push_back(rest);
    }
    return reached;
}

}  // namespace E2e

#endif
