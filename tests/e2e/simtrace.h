// What the simulated machine wrote of a run: the moments of a change and
// every model's commands (--sim-moments), and which commands reached a
// device put in another's place (--sim-log).
#ifndef VORN_E2E_SIMTRACE_H
#define VORN_E2E_SIMTRACE_H

#include "sendgate.h"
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
    std::string kind;           // the model's kind ("SCSI disk", "array controller" ...)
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
                         fields[4] + " " + (fields.size() > 6 ? fields[6] : std::string()), std::string()};
            if (fields.size() > 6 && fields[6].compare(0, 4, "code") != 0)
                c.cdb = hexBytes(fields[6]);
            c.kind = fields[1];
            trace.commands.push_back(c);
        }
    }
    std::sort(trace.commands.begin(), trace.commands.end(),
              [](const SimCommand& a, const SimCommand& b) { return a.sequence < b.sequence; });
    return trace;
}

// What a logged command is to the product's table of command kinds
// (sendgate.h), read from its bytes: a controller command (CDB 26h, a
// read, or 27h: its opcode in byte 6, its parameter in bytes 2 to 5), an
// NVMe admin opcode, an SMP frame (its function second), an adapter's pause
// or resume (by its control code), a CDB. `out`: the bytes it sent.
inline SendGate::Sent sentOf(const std::string& route, const std::vector<unsigned>& cdb, unsigned long out,
                             const std::string& text = std::string())
{
    const bool sends = out > 0;
    if (route == "CSMI") {
        const std::size_t code = text.find("code ");
        const unsigned long value = code == std::string::npos ? 0 : std::stoul(text.substr(code + 5));
        // CSMI's pause and resume of background activity; its other codes
        // are the listing's reads.
        const unsigned long pause = 0xCC770031UL, resume = 0xCC770032UL;
        if (value == pause || value == resume)
            return SendGate::Of(Interface::SysMod::Command::CSMIRequest{value == pause});
        return SendGate::Sent();
    }
    if (route == "RESET")
        return SendGate::OfReset();
    if (cdb.empty())
        return SendGate::Sent();
    if (route == "NVME ADMIN")
        return SendGate::OfNvme(static_cast<unsigned char>(cdb[0]), sends);
    if (route.find("SMP") != std::string::npos)
        return cdb.size() > 1 ? SendGate::OfSmp(static_cast<unsigned char>(cdb[1]), static_cast<unsigned char>(cdb[0]))
                              : SendGate::Sent();
    if ((cdb[0] == 0x26 || cdb[0] == 0x27) && cdb.size() >= 10)
        return SendGate::OfController(static_cast<unsigned char>(cdb[6]),
                                      (static_cast<unsigned long>(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5],
                                      cdb[0] == 0x26);
    std::vector<unsigned char> bytes(cdb.begin(), cdb.end());
    return SendGate::OfCdb(bytes.data(), static_cast<unsigned int>(bytes.size()), sends);
}

// +1 for a pause of background activity, -1 for its resume, 0 for any
// other command: a controller command 27h whose opcode (byte 6) is 98h or
// 99h, a CSMI adapter's pause or resume code.
inline int pausesActivity(const SimCommand& c)
{
    if (c.route == "CSMI") {
        const std::size_t code = c.text.find("code ");
        const unsigned long value = code == std::string::npos ? 0 : std::stoul(c.text.substr(code + 5));
        return value == 0xCC770031UL ? 1 : value == 0xCC770032UL ? -1 : 0;
    }
    if (c.cdb.size() >= 10 && c.cdb[0] == 0x27)
        return c.cdb[6] == 0x98 ? 1 : c.cdb[6] == 0x99 ? -1 : 0;
    return 0;
}

// Whether a logged command changes the device, by the product's table.
inline bool changesDevice(const std::string& route, const std::vector<unsigned>& cdb, unsigned long out = 0,
                          const std::string& text = std::string())
{
    return sentOf(route, cdb, out, text).changes;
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
