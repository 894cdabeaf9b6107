// A disk that does not answer its INQUIRY in one look is listed all the
// same, marked; it keeps the id it has in a look where it answers, so a
// watch does not report it removed and another added, and a script holding
// its id still finds it.
#include "machinejson.h"
#include "simmachine.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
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

}  // namespace
