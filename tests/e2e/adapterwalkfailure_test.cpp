// A SAS adapter whose devices could not be listed (its phy table, or an
// expander's REPORT GENERAL or DISCOVER, not answered) is a failed listing,
// as a controller's is: never an adapter with nothing behind it. The look
// is incomplete (exit 3) and standard error names it.
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace E2e;

namespace {

class AdapterWalkFailure : public VornTest {};

TEST_F(AdapterWalkFailure, AnUnlistedAdapterIsAFailedListing)
{
    struct Case {
        const char* name;
        const char* key;       // on the adapter csmi0, or on its expander e1
        nlohmann::json value;
        bool onExpander;
    };
    const std::vector<Case> cases = {
        {"phy table", "phy_info_fails", true, false},
        {"report general", "smp_fails", nlohmann::json::array({0}), true},
        {"discover", "smp_fails", nlohmann::json::array({16}), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string m = EditedMachine(dir / ("case" + std::to_string(i) + ".json"), "hba-server",
                                            [&c](nlohmann::json& d) {
                                                for (nlohmann::json& a : d["csmi"]["adapters"]) {
                                                    if (!c.onExpander)
                                                        a[c.key] = c.value;
                                                    else
                                                        for (nlohmann::json& e : a["expanders"])
                                                            if (e["id"] == "e1")
                                                                e[c.key] = c.value;
                                                }
                                            });
        const Outcome r = vornSim(m + " discover");
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "HBA:4166875301: ")) << r.err;
        EXPECT_TRUE(contains(r.err, "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES")) << r.err;
        EXPECT_TRUE(contains(r.err, "what it would list is not shown this look")) << r.err;
        // The adapter row says a listing did not answer.
        EXPECT_TRUE(contains(r.out, "a listing did not answer")) << r.out;
    }
}

}  // namespace
