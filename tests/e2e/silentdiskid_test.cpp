// A disk that does not answer its INQUIRY in one look is listed all the
// same, marked; it keeps the id it has in a look where it answers, so a
// watch does not report it removed and another added, and a script holding
// its id still finds it.
#include "machinejson.h"
#include "simmachine.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

const std::string LOOK = "discover -o ID,TYPE,NODE";

// The ids of each table of an output (a batch's, one after another), a
// table starting at its heading.
std::vector<std::set<std::string>> idsOfLooks(const std::string& out)
{
    std::vector<std::set<std::string>> looks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id;
        words >> id;
        if (id == "ID")
            looks.emplace_back();
        else if (!id.empty() && !looks.empty())
            looks.back().insert(id);
    }
    return looks;
}

std::string joined(const std::set<std::string>& ids)
{
    std::string all;
    for (const std::string& id : ids)
        all += id + "\n";
    return all;
}

class SilentDiskId : public VornTest {};

// Every disk of every shipped machine (but the ones generated for scale)
// that a look sends an INQUIRY, all at once: silent (a host time-out) to
// its first INQUIRY of the first look of a batch and answering in the
// second, then answering in the first and silent to its first INQUIRY of
// the second. Both looks list every device by the id the whole look gives
// it.
TEST_F(SilentDiskId, ADiskKeepsItsIdWhetherOrNotItAnsweredItsInquiry)
{
    std::size_t faulted = 0;
    for (const std::string& shipped : Sim::Machine::ShippedNames()) {
        if (shipped.compare(0, 3, "big") == 0)
            continue;
        SCOPED_TRACE(shipped);
        const fs::path moments = dir / (shipped + ".moments");
        const Outcome whole = vornSim("--sim-moments '" + moments.string() + "' " + shipped + " " + LOOK);
        ASSERT_TRUE(whole.status == 0 || whole.status == 3) << whole.err;
        const std::vector<std::set<std::string>> wholeIds = idsOfLooks(whole.out);
        ASSERT_EQ(wholeIds.size(), 1u) << whole.out;
        // The INQUIRYs each disk is sent by one look, and by a batch of two
        // (a later look may send a disk none: the system's listing of it
        // is kept from the first).
        const auto inquiriesOf = [](const fs::path& trace) {
            std::map<std::string, unsigned> inquiries;
            for (const SimCommand& sent : readSimTrace(trace).commands)
                if (sent.kind == "SCSI disk" && !sent.cdb.empty() && sent.cdb[0] == 0x12)
                    ++inquiries[sent.model];
            return inquiries;
        };
        const std::map<std::string, unsigned> inquiries = inquiriesOf(moments);
        if (inquiries.empty())
            continue;
        faulted += inquiries.size();
        std::ofstream(dir / "lines") << LOOK << "\n" << LOOK << "\n";
        const fs::path twoLooks = dir / (shipped + ".two.moments");
        ASSERT_EQ(vornSim("--sim-moments '" + twoLooks.string() + "' " + shipped + " batch --keep-going '" +
                          (dir / "lines").string() + "'")
                      .status,
                  whole.status);
        const std::map<std::string, unsigned> inBoth = inquiriesOf(twoLooks);
        for (const bool firstLook : {true, false}) {
            SCOPED_TRACE(firstLook ? "silent in the first look" : "silent in the second look");
            bool sent = false;
            const std::string edited = EditedMachine(dir / (shipped + "-silent.json"), shipped, [&](json& d) {
                for (const auto& disk : inquiries) {
                    const auto both = inBoth.find(disk.first);
                    if (!firstLook && (both == inBoth.end() || both->second <= disk.second))
                        continue;
                    sent = true;
                    ASSERT_TRUE(AddNthFault(
                        d, disk.first, {{"opcode", 0x12}, {"nth", firstLook ? 1 : disk.second + 1}, {"host", 3}}));
                }
            });
            if (!sent)
                continue;
            const Outcome r = vornSim(edited + " batch --keep-going '" + (dir / "lines").string() + "'");
            // A silent first look is incomplete; a later look may leave a
            // disk kept from the first unasked.
            EXPECT_TRUE(firstLook ? r.status == 3 : r.status == 0 || r.status == 3) << r.err;
            const std::vector<std::set<std::string>> looks = idsOfLooks(r.out);
            ASSERT_EQ(looks.size(), 2u) << r.out;
            // The silent look lists no id the whole look does not (an
            // adapter's topology whose device did not say what it is fails
            // its listing, said, and lists less); the other lists all.
            std::set<std::string> unknown;
            for (const std::string& id : looks[firstLook ? 0 : 1])
                if (!wholeIds[0].count(id))
                    unknown.insert(id);
            EXPECT_EQ(joined(unknown), "") << r.out;
            EXPECT_EQ(joined(looks[firstLook ? 1 : 0]), joined(wholeIds[0])) << r.out;
        }
    }
    EXPECT_GT(faulted, 0u);
}

// The other ways a disk goes unread in one look keep its id the same way,
// and the pages the kernel kept are read only as the regular files sysfs
// holds: each row's look lists no id the look without the fault does not.
TEST_F(SilentDiskId, EveryWayOfNotAnsweringKeepsTheId)
{
    const std::string look = LOOK + ",SERIAL,STATUS";
    // A disk on the plain server's SAS adapter that lists neither the
    // serial number page nor the identification page.
    const auto withoutPages = [](json& d) {
        json disk = d["pci"][0]["hosts"][0]["devices"][1];
        disk.erase("wwn");
        disk["serial"] = "";
        disk["serial_page"] = false;
        disk["address"] = "2:0:3:0";
        disk["sg"] = 5;
        disk["id"] = "plain:nopages";
        disk["block"]["name"] = "sdf";
        d["pci"][0]["hosts"][0]["devices"].push_back(disk);
    };
    // Silent to its first `count` INQUIRYs (a host time-out).
    const auto silent = [](const std::string& disk, unsigned count) {
        return [disk, count](json& d) {
            for (unsigned nth = 1; nth <= count; ++nth)
                ASSERT_TRUE(AddNthFault(d, disk, {{"opcode", 0x12}, {"nth", nth}, {"host", 3}}));
        };
    };
    struct Row {
        const char* what;
        std::string shipped;
        std::function<void(json&)> before;  // the machine both looks see
        std::function<void(json&)> fault;   // and what the faulted look adds
        bool sameIds;                       // every id as in the look without the fault
        std::string absent;                 // a text the faulted look never shows
    };
    std::vector<Row> rows = {
        {"a disk listing neither page, silent to its first INQUIRY", "plain-server", withoutPages,
         silent("plain:nopages", 1), true, ""},
        // sysfs makes no link there: one put there is not followed, and the
        // disk (its volume too, silent to every INQUIRY of the look) takes
        // nothing of another disk's page.
        {"a link in place of a kept page", "plain-server",
         [](json& d) {
             const std::string host = "/sys/devices/pci0000:00/0000:00:05.0/host2";
             d["malformed"].push_back({{"path", host + "/target2:0:0/2:0:0:0/vpd_pg80"},
                                       {"kind", "link"},
                                       {"target", host + "/target2:0:1/2:0:1:0/vpd_pg80"}});
         },
         silent("plain:sas0", 12), false, "VSN_PLAINSAS1/dev/sda"},
    };
    // Every disk's block node of every shipped machine that has one
    // refusing its first open, all at once, with an error the busy table
    // reads as a device not answering (one a machine in turn).
    const auto diskNodes = [](json& d, int refusal) {
        std::size_t nodes = 0;
        ForEachObject(d, [&](json& o) {
            if (o.contains("address") && o.contains("block") && o["block"].is_object()) {
                ++nodes;
                if (refusal != 0)
                    o["block"]["open_errors"] = json::array({refusal});
            }
        });
        return nodes;
    };
    const int refusals[] = {EIO, ENXIO, ENODEV, ETIMEDOUT};
    std::size_t turn = 0;
    for (const std::string& shipped : Sim::Machine::ShippedNames()) {
        json d = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (shipped + ".json")));
        if (shipped.compare(0, 3, "big") != 0 && diskNodes(d, 0) > 0) {
            const int refusal = refusals[turn++ % std::size(refusals)];
            rows.push_back({refusal == EIO     ? "every disk's node refusing its first open with EIO"
                            : refusal == ENXIO ? "every disk's node refusing its first open with ENXIO"
                            : refusal == ENODEV ? "every disk's node refusing its first open with ENODEV"
                                                : "every disk's node refusing its first open with ETIMEDOUT",
                            shipped, [](json&) {}, [diskNodes, refusal](json& m) { diskNodes(m, refusal); }, true,
                            ""});
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " (" + row.shipped + ")");
        const std::string whole = EditedMachine(dir / "whole.json", row.shipped, row.before);
        const Outcome answered = vornSim(whole + " " + look);
        ASSERT_TRUE(answered.status == 0 || answered.status == 3) << answered.err;
        const std::vector<std::set<std::string>> wholeIds = idsOfLooks(answered.out);
        ASSERT_EQ(wholeIds.size(), 1u) << answered.out;
        const std::string faulted = EditedMachine(dir / "faulted.json", row.shipped, [&](json& d) {
            row.before(d);
            row.fault(d);
        });
        const Outcome r = vornSim(faulted + " " + look);
        const std::vector<std::set<std::string>> looks = idsOfLooks(r.out);
        ASSERT_EQ(looks.size(), 1u) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "not read this look")) << r.out;
        EXPECT_EQ(r.status, 3) << r.err;
        std::set<std::string> unknown;
        for (const std::string& id : looks[0])
            if (!wholeIds[0].count(id))
                unknown.insert(id);
        if (row.sameIds) {
            EXPECT_EQ(joined(unknown), "") << answered.out << r.out;
        }
        if (!row.absent.empty()) {
            EXPECT_FALSE(contains(r.out, row.absent)) << r.out;
        }
    }
}

}  // namespace
