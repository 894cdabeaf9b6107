// A look in which something did not answer is incomplete, and says so:
// discover (alone, in a batch, and every later look of one process) exits
// 3, standard error names each device with what of it did not answer and
// says only what is true of what is shown in its place, and every device
// whose value was not read this look carries the mark wherever it is shown
// (a value dropped because a write came after its read reads as not read;
// a value one device's read gives another is marked as an earlier look's).
#include "machinejson.h"
#include "simmachine.h"
#include "simtrace.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

const std::string CONTROLLER = "AC:2967214010";


// The line standard error gives a device that did not answer: "  ID: OP,
// ... did not answer; <what is shown in its place>".
std::regex saidOf(const std::string& id, const std::string& operation, const std::string& words)
{
    const std::string quoted = std::regex_replace(id, std::regex(R"([.,:()\[\]])"), R"(\$&)");
    return std::regex("\n  " + quoted + ": [^\n]*" + operation + "[^\n]* did not answer; " + words);
}

// The row of the volume whose node is `node` in a table; empty when none.
std::string volumeRow(const std::string& table, const std::string& node)
{
    std::string row;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, " volume ") && contains(line, node))
            row = line;
    return row;
}

class IncompleteLook : public VornTest {
protected:
    // The shipped machine, edited; its quoted path.
    std::string machine(const std::string& shipped, const std::function<void(json&)>& change)
    {
        return EditedMachine(dir / (shipped + "-edited.json"), shipped, change);
    }

    // A batch of `lines` on the machine.
    Outcome batch(const std::string& quotedMachine, const std::string& lines, bool keepGoing = false)
    {
        std::ofstream(dir / "lines") << lines;
        return vornSim(quotedMachine + " batch '" + (dir / "lines").string() + "'" + (keepGoing ? " --keep-going" : ""));
    }
};

json& bmic(json& d) { return d["controllers"][0]["bmic"]; }

// Whatever did not answer, in the first look of a process or a later one:
// exit status 3, and the device named with what did not answer. Words that
// say devices are shown from an earlier look appear only where some are
// (a listing that failed in a later look).
TEST_F(IncompleteLook, EveryLookInWhichSomethingDidNotAnswerExits3AndNamesIt)
{
    auto always = [](json fault) {
        fault["times"] = 0;
        return [fault](json& d) { bmic(d)["faults"].push_back(fault); };
    };
    auto held = [](const std::string& node) { return [node](json& d) { d["held_exclusively"].push_back(node); }; };
    const std::string notShown = "what it would list is not shown this look";
    const struct {
        const char* what;
        const char* shipped;
        std::function<void(json&)> change;
        const char* lines;  // a batch; empty: discover alone
        std::string named;  // the device standard error names
        std::string operation;
        std::string words;
    } rows[] = {
        {"REPORT PHYSICAL LUNS failing on every try", "raid-server", always({{"opcode", "0xC3"}, {"scsi", true}}), "",
         CONTROLLER, "OPERATION_DISCOVER_PHYSICAL_DRIVES", notShown},
        {"... and a second look of the batch, which has no earlier drives to show", "raid-server",
         always({{"opcode", "0xC3"}, {"scsi", true}}), "show MR:0\ndiscover\n", CONTROLLER,
         "OPERATION_DISCOVER_PHYSICAL_DRIVES", notShown},
        {"the array controller's node held by another program", "raid-server", held("/dev/sg0"), "",
         "FAC:2967214010", "OPERATION_DISCOVER_ARRAY_CONTROLLERS", notShown},
        {"... and a second look of the batch", "raid-server", held("/dev/sg0"), "show MR:0\ndiscover\n",
         "FAC:2967214010", "OPERATION_DISCOVER_ARRAY_CONTROLLERS", notShown},
        {"the enclosure server's array controller held", "enclosure-server", held("/dev/sg0"), "", "FAC:2967214010",
         "OPERATION_DISCOVER_ARRAY_CONTROLLERS", notShown},
        {"the controller's identify (11h) failing", "raid-server", always({{"opcode", "0x11"}}), "", "FAC:2967214010",
         "OPERATION_DISCOVER_ARRAY_CONTROLLERS", notShown},
        {"... and a second look of the batch", "raid-server", always({{"opcode", "0x11"}}), "show MR:0\ndiscover\n",
         "FAC:2967214010", "OPERATION_DISCOVER_ARRAY_CONTROLLERS", notShown},
        {"a logical drive's configuration (10h) failing", "raid-server", always({{"opcode", "0x10"}, {"logical", 0}, {"kind", "errno"}}),
         "", CONTROLLER + ",LD:0", "OPERATION_READ_LOGICAL_DRIVE_INFO", "what it reads is not shown this look"},
        // The first look sends the disk twelve INQUIRYs; the second look's
        // first, the listing of the system's nodes, does not answer.
        {"a disk kept from the first look of a batch, silent in the second", "plain-server",
         [](json& d) { ASSERT_TRUE(AddNthFault(d, "plain:sas0", {{"opcode", 0x12}, {"nth", 13}, {"host", 3}})); },
         "discover\ndiscover\n", "HBA:0_0_5_0", "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES",
         "what it listed before it failed is shown"},
        // The first look sends the external controller two INQUIRYs; the
        // second look's first, its identification page, does not answer.
        {"an external array controller kept from the first look of a batch, silent in the second", "rack-server",
         [](json& d) { ASSERT_TRUE(AddNthFault(d, "ciss-a:external", {{"opcode", 0x12}, {"nth", 2}, {"host", 3}})); },
         "discover\ndiscover\n", CONTROLLER, "OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS",
         "the devices it listed before are shown as that look found them"},
        {"a drive's usage and error counters (A0h) failing", "raid-server",
         always({{"opcode", "0xA0"}, {"drive", 0}, {"kind", "errno"}}), "", CONTROLLER + ",PD:0.0", "OPERATION_READ_PHYSICAL_DRIVE_INFO", "what it reads is not shown this look"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string edited = machine(row.shipped, row.change);
        const Outcome r = *row.lines ? batch(edited, row.lines) : vornSim(edited + " discover");
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.err, saidOf(row.named, row.operation, row.words))) << r.err;
        if (row.words.find("shown as that look found them") == std::string::npos) {
            EXPECT_FALSE(contains(r.err, "shown as that look found them")) << r.err;
        }
        // The tree is printed all the same.
        EXPECT_FALSE(RowOf(r.out, "MR:0").empty()) << r.out;
    }
}

// A command the device refuses (CHECK CONDITION: one it does not take) is
// its answer: the look is whole.
TEST_F(IncompleteLook, ARefusalIsAnAnswer)
{
    for (const json& fault : {json{{"opcode", "0x10"}, {"logical", 0}, {"times", 0}},
                              json{{"opcode", "0xA0"}, {"drive", 0}, {"times", 0}}}) {
        SCOPED_TRACE(fault.dump());
        const Outcome r = vornSim(machine("raid-server", [&](json& d) { bmic(d)["faults"].push_back(fault); }) +
                                  " discover");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// A device a listing lists though its read did not answer is marked and
// named as not read: a SAS adapter whose status request fails (its own
// suite shows it), a volume whose disk did not give its identity, listed
// with nothing of an earlier look in its place.
TEST_F(IncompleteLook, AListedDeviceWhoseReadDidNotAnswerIsMarkedAndNamed)
{
    const std::string scripted = machine("rack-server", [](json& d) {
        d["script"] = json::array({json{{"disk_fault", {{"disk", "hba0:disk0"}}}}});
    });
    std::ofstream(dir / "steps.state") << json{{"script_steps", 1}}.dump();
    const Outcome r = vornSim("--state '" + (dir / "steps.state").string() + "' " + scripted +
                              " discover -o ID,TYPE,NODE,STATUS");
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string row = volumeRow(r.out, "/dev/sde");
    ASSERT_FALSE(row.empty()) << r.out;
    EXPECT_TRUE(contains(row, "not read this look")) << row;
    std::istringstream words(row);
    std::string id;
    words >> id;
    EXPECT_TRUE(std::regex_search(r.err, saidOf(id, "OPERATION_DISCOVER_STORAGE_VOLUMES",
                                                "what it reads is not shown this look")))
        << r.err;
}

// A disk of an ATA host that does not answer its INQUIRY is still shown by
// what its block driver's identity gives (the kernel hands its serial
// number over as text), marked and named.
TEST_F(IncompleteLook, AnAtaDiskSilentToItsInquiryShowsItsBlockDriversIdentity)
{
    const Outcome r = vornSim(machine("hba-server", [](json& d) {
                                  ASSERT_TRUE(AddNthFault(d, "ahci:sata0", {{"opcode", 0x12}, {"nth", 0}, {"host", 3}}));
                              }) +
                              " discover -o ID,TYPE,NODE,SERIAL,STATUS");
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string row = volumeRow(r.out, "/dev/sdc");
    ASSERT_FALSE(row.empty()) << r.out;
    EXPECT_TRUE(contains(row, " AHCI0SATA0 ")) << row;
    EXPECT_TRUE(contains(row, "not read this look")) << row;
}

// A look whose reads answered but whose listing kept the devices an earlier
// look found says which ones are shown from that look, and exits 3 too.
TEST_F(IncompleteLook, ALaterLookThatKeepsDevicesSaysSoAndExits3)
{
    const std::string scripted = machine("raid-server", [](json& d) {
        d["script"] = json::array({json::array({json{{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", 0xC3}, {"scsi", true}}}},
                                                json{{"hold_node", {{"node", "/dev/sg3"}}}}})});
    });
    const Outcome r = batch(scripted, "watch --interval 1 --count 1\ndiscover\n");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, saidOf(CONTROLLER, "OPERATION_DISCOVER_PHYSICAL_DRIVES",
                                                "the devices it listed before are shown as that look found them")))
        << r.err;
    EXPECT_TRUE(contains(RowOf(r.out, CONTROLLER + ",PD:0.0"), "not read this look")) << r.out;
}

// A value read before a write is not shown after it, and the device says
// that it was not read: the logical drive that really failed, whose status
// read does not answer after a locate LED's write, is marked in show, its
// JSON, the table and the debug XML dump, and named on standard error.
TEST_F(IncompleteLook, AReadThatFailsAfterAWriteLeavesTheDeviceMarkedAndNamed)
{
    const std::string edited = machine("raid-server", [](json& d) {
        bmic(d)["logical_drives"][0]["status"] = {{"bUnitStatus", 1}};
        bmic(d)["faults"].push_back({{"opcode", "0x12"}, {"logical", 0}, {"times", 0}, {"after_write", "0x16"}});
    });
    const std::string ld = CONTROLLER + ",LD:0";
    const Outcome r = batch(edited, "discover --xml\nshow " + ld + " --json\nrun " + CONTROLLER +
                                        " OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60 --yes --json\n"
                                        "show " + ld + " --json\nshow " + ld + "\ndiscover\n");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::string::size_type firstJson = r.out.find("\n{\n");
    ASSERT_NE(firstJson, std::string::npos) << r.out;
    const std::string::size_type words = r.out.find("\n}\n", r.out.find("\n}\n", r.out.find("\n}\n", firstJson) + 1) + 1);
    ASSERT_NE(words, std::string::npos) << r.out;
    const std::vector<json> shown = Documents(r.out.substr(firstJson + 1, words + 2 - firstJson));
    ASSERT_EQ(shown.size(), 3u) << r.out;
    EXPECT_EQ(shown[0]["attributes"].value("ATTR_NAME_STATUS", ""), "ATTR_VALUE_STATUS_FAILED") << shown[0].dump(2);
    const json after = shown[2]["attributes"];
    EXPECT_FALSE(after.contains("ATTR_NAME_STATUS")) << after.dump(2);
    EXPECT_EQ(after.value("ATTR_NAME_NOT_ANSWERING", ""), "ATTR_VALUE_NOT_ANSWERING_NOT_READ") << after.dump(2);
    // show's words, then the table.
    const std::string rest = r.out.substr(words + 3);
    EXPECT_TRUE(std::regex_search(rest, std::regex("\nAnswer +did not answer this look: what it reads is not shown\n")))
        << rest;
    EXPECT_TRUE(contains(RowOf(rest, ld), "not read this look")) << rest;
    const std::string xml = readFile(dir / "application.exe.xml");
    EXPECT_TRUE(contains(xml, "ATTR_NAME_NOT_ANSWERING=\"ATTR_VALUE_NOT_ANSWERING_NOT_READ\"")) << xml.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(r.err, saidOf(ld, "OPERATION_READ_LOGICAL_DRIVE_INFO",
                                                "what it reads is not shown this look")))
        << r.err;
}

// A state one device's read gives another follows the rule of the device's
// own values: the drive a logical drive showed rebuilding, in the look in
// which the rebuild ended and the logical drive's read did not answer, is
// shown rebuilding only with the mark of an earlier look, in show's JSON and
// in the watch; never across a write.
TEST_F(IncompleteLook, ADriveStateAnotherDeviceGaveIsMarkedAsAnEarlierLooks)
{
    const json rebuilt = {{"bmic_reply", {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"index", 1},
                                          {"fields", {{"bUnitStatus", 0}, {"bBigDriveRebuilding", 255}}}}}};
    const json silent = {{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"logical", 1}}}};
    const std::string drive = CONTROLLER + ",PD:7.0";
    auto markedOrNotRebuilding = [](const json& attributes) {
        return attributes.value("ATTR_NAME_STATUS", "") != "ATTR_VALUE_STATUS_REBUILDING" ||
               attributes.value("ATTR_NAME_NOT_ANSWERING", "") == "ATTR_VALUE_NOT_ANSWERING_TRUE";
    };
    {
        SCOPED_TRACE("the rebuild ends in the look the logical drive does not answer");
        const std::string scripted = machine("raid-server", [&](json& d) {
            d["script"] = json::array({json::array({rebuilt, silent}),
                                       json::array({silent, json{{"hold_node", {{"node", "/dev/sg3"}}}}})});
        });
        const Outcome r = batch(scripted, "show " + drive + " --json\nwatch --interval 1 --count 1 --json\nshow " +
                                              drive + " --json\n");
        const std::vector<json> shown = Documents(r.out);
        ASSERT_GE(shown.size(), 2u) << r.out << r.err;
        ASSERT_EQ(shown.front()["attributes"].value("ATTR_NAME_STATUS", ""), "ATTR_VALUE_STATUS_REBUILDING");
        const json after = shown.back()["attributes"];
        EXPECT_TRUE(markedOrNotRebuilding(after)) << after.dump(2);
        // A watch over the same looks: in the first, the drive is marked
        // (or its status changes).
        const Outcome watched = runProgram("timeout", dir,
                                           "-s INT 300 '" + std::string(VORN_SIM_BIN) + "' --end-with-script " +
                                               scripted + " watch --interval 1 --json",
                                           dir / ".watch.err");
        bool seen = false;
        for (const WatchEvent& e : parseWatchEvents(watched.out))
            seen = seen || (std::get<1>(e) == drive && (std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" ||
                                                        std::get<2>(e) == "ATTR_NAME_STATUS"));
        EXPECT_TRUE(seen) << watched.out << watched.err;
    }
    {
        SCOPED_TRACE("after a write");
        const std::string edited = machine("raid-server", [&](json& d) {
            bmic(d)["faults"].push_back({{"opcode", "0x12"}, {"logical", 1}, {"times", 0}, {"after_write", "0x16"}});
        });
        const Outcome r = batch(edited, "show " + drive + " --json\nrun " + CONTROLLER +
                                            " OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60 --yes --json\n"
                                            "show " + drive + " --json\n");
        const std::vector<json> shown = Documents(r.out);
        ASSERT_EQ(shown.size(), 3u) << r.out << r.err;
        EXPECT_NE(shown.back()["attributes"].value("ATTR_NAME_STATUS", ""), "ATTR_VALUE_STATUS_REBUILDING")
            << shown.back().dump(2);
    }
}

}  // namespace

namespace {

// The main job's discovery (scripts/build.sh ends with it) on a machine
// whose look is incomplete shows the tree, says the look was incomplete
// and exits 3 as vorn did; on one whose look is whole it says nothing of
// the kind and exits 0.
TEST_F(IncompleteLook, TheMainJobShowsAnIncompleteTreeAndSaysSo)
{
    const struct {
        const char* machine;
        bool incomplete;
    } rows[] = {{"info-server", true}, {"raid-server", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.machine);
        // vorn as the machine's: the simulated one.
        const fs::path bin = dir / (std::string(row.machine) + "-bin");
        fs::create_directories(bin);
        std::ofstream(bin / "vorn") << "#!/bin/sh\nexec '" << VORN_SIM_BIN << "' " << row.machine << " \"$@\"\n";
        std::ofstream(bin / "vorn-sim") << "#!/bin/sh\nexec '" << VORN_SIM_BIN << "' \"$@\"\n";
        for (const char* name : {"vorn", "vorn-sim"})
            fs::permissions(bin / name, fs::perms::owner_all);
        const Outcome r = runProgram(std::string(VORN_SOURCE_DIR) + "/scripts/discover-tree.sh", dir, "'" + bin.string() + "'",
                                     dir / ".job.err");
        EXPECT_EQ(r.status, row.incomplete ? 3 : 0) << r.out << r.err;
        EXPECT_FALSE(RowOf(r.out, "MR:0").empty()) << r.out << r.err;
        EXPECT_EQ(contains(r.err, "this look was incomplete"), row.incomplete) << r.err;
    }
}

}  // namespace

namespace {

// Every part of a drive's read that the drive may lack (a log page, a VPD
// page, the sanitize pages, the capacity and rotation pages a listing reads
// of a drive behind an adapter, the controller's counters and health logs
// of a drive behind it) is a part whose command can fail to answer: the
// drive is then marked, named on standard error, and the look exits 3. The
// disk parts are every command a look sends to each disk of every shipped
// machine (from the simulated machine's command log, so a part added later
// is taken unasked); the controller's drive commands are a table.
TEST_F(IncompleteLook, EveryPartOfADriveReadThatDoesNotAnswerMarksTheDriveAndExits3)
{
    // A disk's INQUIRY is asked first by the listing of the operating
    // system's nodes: a disk or a logical drive's node that does not answer
    // it is listed all the same, its volume (and a disk's drive) marked
    // and named. An end device of a SAS adapter's topology that does not
    // answer it has not said it is a drive: the adapter's listing of
    // drives fails, marked and said, and keeps what an earlier look listed.
    // An external array controller whose identification page (INQUIRY 83h
    // through its controller) does not answer is listed all the same,
    // marked and named.
    const std::regex named("\n  [^\n]+: [^\n]*OPERATION_(READ_PHYSICAL_DRIVE_INFO|READ_EXTENDED_INFO|"
                           "DISCOVER_NON_VELDRA_PHYSICAL_DRIVES|DISCOVER_STORAGE_VOLUMES|DISCOVER_EXTERNAL_ARRAY_CONTROLLERS)[^\n]* did not answer; ");
    // Every shipped machine but the ones generated for scale from their
    // device kinds.
    std::vector<std::string> machines;
    for (const std::string& name : Sim::Machine::ShippedNames())
        if (name.compare(0, 3, "big") != 0)
            machines.push_back(name);
    std::size_t tried = 0;
    for (const std::string& shipped : machines) {
        SCOPED_TRACE(shipped);
        const fs::path moments = dir / (std::string(shipped) + ".moments");
        const Outcome whole = vornSim("--sim-moments '" + moments.string() + "' " + shipped + " discover");
        // A machine whose look is incomplete as shipped (info-server) has its parts too.
        ASSERT_TRUE(whole.status == 0 || whole.status == 3) << whole.err;
        std::set<std::pair<std::string, unsigned>> parts;
        for (const SimCommand& sent : readSimTrace(moments).commands)
            if (sent.kind == "SCSI disk" && !sent.cdb.empty())
                parts.insert({sent.model, sent.cdb[0]});
        for (const auto& part : parts) {
            SCOPED_TRACE(part.first + " opcode " + std::to_string(part.second));
            ++tried;
            const Outcome r = vornSim(machine(shipped, [&](json& d) {
                                          ASSERT_TRUE(AddNthFault(d, part.first,
                                                                  {{"opcode", part.second}, {"nth", 0}, {"host", 3}}));
                                      }) +
                                      " discover");
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_TRUE(std::regex_search(r.err, named)) << r.err;
            // Nothing the whole look shows goes missing: every drive and
            // volume is listed, whatever of it was not read, unless a
            // listing failed and says so.
            if (!contains(r.out, "a listing did not answer")) {
                EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
                          std::count(whole.out.begin(), whole.out.end(), '\n'))
                    << whole.out << r.out;
            }
        }
    }
    EXPECT_GT(tried, 0u);
    // The controller's commands for one drive.
    const struct {
        const char* what;
        json fault;
        std::string drive;
    } controllerParts[] = {
        {"usage and error counters (A0h)", {{"opcode", "0xA0"}, {"drive", 0}}, CONTROLLER + ",PD:0.0"},
        {"NVMe health logs (AAh)", {{"opcode", "0xAA"}, {"drive", 8}}, CONTROLLER + ",PD:8.0"},
    };
    for (const auto& part : controllerParts) {
        SCOPED_TRACE(part.what);
        json fault = part.fault;
        fault["kind"] = "errno";
        fault["times"] = 0;
        const Outcome r =
            vornSim(machine("raid-server", [&](json& d) { bmic(d)["faults"].push_back(fault); }) + " discover");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, saidOf(part.drive, "OPERATION_READ_PHYSICAL_DRIVE_INFO",
                                                    "what it reads is not shown this look")))
            << r.err;
        EXPECT_TRUE(contains(RowOf(r.out, part.drive), "a read did not answer")) << r.out;
    }
}

}  // namespace

namespace {

// A device a failed listing keeps after a write came between shows nothing
// its reads gave in an earlier look (they are no evidence now): it says
// that it did not answer and that what it reads is not shown, never that
// its values are an earlier look's.
TEST_F(IncompleteLook, AKeptDeviceWhoseValuesAWriteDroppedSaysItWasNotRead)
{
    const std::string edited = machine("raid-server", [](json& d) {
        bmic(d)["faults"].push_back({{"opcode", "0xC3"}, {"scsi", true}, {"times", 0}, {"after_write", "0x16"}});
        bmic(d)["faults"].push_back(
            {{"opcode", "0x15"}, {"drive", 0}, {"kind", "errno"}, {"times", 0}, {"after_write", "0x16"}});
    });
    const std::string drive = CONTROLLER + ",PD:0.0";
    const Outcome r = batch(edited, "show " + drive + " --json\nrun " + CONTROLLER +
                                        " OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60 --yes --json\n"
                                        "show " + drive + " --json\nshow " + drive + "\ndiscover\n");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::vector<json> shown = Documents(r.out.substr(0, r.out.rfind("\n}\n") + 3));
    ASSERT_EQ(shown.size(), 3u) << r.out;
    ASSERT_EQ(shown[0]["attributes"].value("ATTR_NAME_STATUS", ""), "ATTR_VALUE_STATUS_OK");
    const json after = shown[2]["attributes"];
    EXPECT_FALSE(after.contains("ATTR_NAME_STATUS")) << after.dump(2);
    EXPECT_EQ(after.value("ATTR_NAME_NOT_ANSWERING", ""), "ATTR_VALUE_NOT_ANSWERING_NOT_READ") << after.dump(2);
    EXPECT_FALSE(after.contains("ATTR_NAME_VALUES_FROM")) << after.dump(2);
    const std::string rest = r.out.substr(r.out.rfind("\n}\n") + 3);
    EXPECT_FALSE(contains(rest, "values from an earlier look")) << rest;
    EXPECT_TRUE(std::regex_search(rest, std::regex("\nAnswer +did not answer this look: what it reads is not shown\n")))
        << rest;
    EXPECT_TRUE(contains(RowOf(rest, drive), "not read this look")) << rest;
    EXPECT_TRUE(std::regex_search(r.err, saidOf(drive, "OPERATION_READ_PHYSICAL_DRIVE_INFO",
                                                "what it reads is not shown this look")))
        << r.err;
}

// A device with a read that did not answer and a listing that failed says
// both, in the table, its JSON and the debug XML dump, and on standard
// error.
TEST_F(IncompleteLook, AnUnansweredReadAndAFailedListingAreBothSaid)
{
    const std::string edited = machine("raid-server", [](json& d) {
        bmic(d)["faults"].push_back({{"opcode", "0xC3"}, {"scsi", true}, {"times", 0}});
        bmic(d)["faults"].push_back({{"opcode", "0x64"}, {"kind", "errno"}, {"times", 0}});
    });
    const Outcome r = vornSim(edited + " discover --xml");
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string row = RowOf(r.out, CONTROLLER);
    EXPECT_TRUE(contains(row, "a read did not answer")) << r.out;
    EXPECT_TRUE(contains(row, "a listing did not answer")) << r.out;
    const Outcome shown = vornSim(edited + " show " + CONTROLLER + " --json");
    const std::vector<json> documents = Documents(shown.out);
    ASSERT_EQ(documents.size(), 1u) << shown.out << shown.err;
    EXPECT_EQ(documents[0]["attributes"].value("ATTR_NAME_NOT_ANSWERING", ""),
              "ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING")
        << documents[0].dump(2);
    const std::string xml = readFile(dir / "application.exe.xml");
    EXPECT_TRUE(contains(xml, "ATTR_NAME_NOT_ANSWERING=\"ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING\""))
        << xml.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(r.err, saidOf(CONTROLLER, "OPERATION_READ_ARRAY_CONTROLLER_INFO",
                                                "what it reads is not shown this look")))
        << r.err;
    EXPECT_TRUE(std::regex_search(r.err, saidOf(CONTROLLER, "OPERATION_DISCOVER_PHYSICAL_DRIVES",
                                                "what it would list is not shown this look")))
        << r.err;
}

}  // namespace

namespace {

// One array controller of a shipped machine and the codes its information
// read sends in a look, each the first command of its code the controller
// gets in that look (so a fault taken once lands on that read).
struct ControllerInformationReads {
    std::string simId;  // the description's id
    std::string id;     // its id in the tree
    std::vector<std::string> codes;
};

// The information reads of every array controller of `shipped` that answers
// them as shipped: the product's own log of a look (-v: each operation as it
// begins, each controller command as it leaves) beside the simulated
// machine's log of the same look (--sim-moments: each controller command
// with the controller it reached), which carry the controller commands in
// the same order. A controller's tree id is found by its serial number.
std::vector<ControllerInformationReads> informationReadsOf(const fs::path& dir, const std::string& shipped,
                                                           std::string& baselineSaid)
{
    const fs::path moments = dir / (shipped + ".reads.moments");
    const Outcome look = runProgram(VORN_SIM_BIN, dir,
                                    "--sim-moments '" + moments.string() + "' " + shipped +
                                        " discover --json --attributes -v",
                                    dir / ".reads.err");
    EXPECT_TRUE(look.status == 0 || look.status == 3) << look.err.substr(0, 2000);
    // What the shipped look says of itself (info-server is incomplete as
    // shipped).
    const std::string::size_type warning = look.err.find("vorn: warning: not everything answered");
    baselineSaid = warning == std::string::npos ? std::string() : look.err.substr(warning);

    std::vector<std::pair<std::string, std::string>> logged;  // (code, operation)
    {
        std::istringstream lines(look.err);
        const std::regex performing(R"(Performing Operation:\s+(\S+))"), command(R"(\] BMIC\(([0-9A-F]+),)");
        std::string operation;
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, m, performing))
                operation = m[1];
            else if (std::regex_search(line, m, command))
                logged.emplace_back(m[1], operation);
    }
    std::vector<std::pair<std::string, std::string>> reached;  // (controller, code)
    for (const SimCommand& sent : readSimTrace(moments).commands)
        if (sent.kind == "array controller" && sent.cdb.size() > 6 && (sent.cdb[0] == 0x26 || sent.cdb[0] == 0x27)) {
            char code[3];
            std::snprintf(code, sizeof code, "%02X", sent.cdb[6]);
            reached.emplace_back(sent.model, code);
        }
    EXPECT_EQ(logged.size(), reached.size()) << shipped;
    if (logged.size() != reached.size())
        return {};

    std::map<std::string, std::string> idBySerial;
    std::function<void(const json&)> walk = [&](const json& node) {
        if (node.is_object()) {
            if (node.value("type", "") == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER" && node.contains("attributes"))
            {
                std::string serial = node["attributes"].value("ATTR_NAME_CONTROLLER_SERIAL_NUMBER", "");
                serial.erase(serial.find_last_not_of(' ') + 1);
                idBySerial[serial] = node.value("id", "");
            }
            for (const json& child : node)
                walk(child);
        } else if (node.is_array()) {
            for (const json& child : node)
                walk(child);
        }
    };
    walk(json::parse(look.out));

    const json description =
        json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (shipped + ".json")));
    std::vector<ControllerInformationReads> reads;
    for (const json& controller : description.value("controllers", json::array())) {
        if (!controller.contains("bmic"))
            continue;
        ControllerInformationReads one{controller.value("id", ""), {}, {}};
        const auto found = idBySerial.find(controller.value("serial", ""));
        // A controller whose information read does not answer as shipped
        // has nothing of it to keep.
        if (found == idBySerial.end() || contains(baselineSaid, "  " + found->second + ": "))
            continue;
        one.id = found->second;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < logged.size(); ++i) {
            if (reached[i].first != one.simId || !seen.insert(reached[i].second).second)
                continue;
            if (logged[i].second == "OPERATION_READ_ARRAY_CONTROLLER_INFO")
                one.codes.push_back(reached[i].second);
        }
        if (!one.codes.empty())
            reads.push_back(one);
    }
    return reads;
}

// The looks of a watch, one a step of the script: each step gives one
// controller one fault, taken by the first command of its code.
struct ControllerReadSweep {
    Outcome watched;
    std::vector<std::pair<const ControllerInformationReads*, std::string>> steps;
    std::vector<std::string> said;  // what standard error says of each look, the first look's first
};

ControllerReadSweep sweepControllerReads(const fs::path& dir, const std::string& shipped,
                                         const std::vector<ControllerInformationReads>& reads, const json& fault)
{
    ControllerReadSweep sweep;
    json script = json::array();
    for (const ControllerInformationReads& controller : reads)
        for (const std::string& code : controller.codes) {
            json one = fault;
            one["controller"] = controller.simId;
            one["opcode"] = "0x" + code;
            one["times"] = 1;
            script.push_back(json::array({json{{"bmic_fault", one}}}));
            sweep.steps.emplace_back(&controller, code);
        }
    const std::string edited = EditedMachine(dir / (shipped + "-sweep.json"), shipped,
                                             [&](json& d) { d["script"] = script; });
    sweep.watched = runProgram("timeout", dir,
                               "-s INT 900 '" + std::string(VORN_SIM_BIN) + "' --end-with-script " + edited +
                                   " watch --interval 1 --json",
                               dir / ".sweep.err");
    const std::string header = "vorn: warning: not everything answered";
    for (std::string::size_type at = sweep.watched.err.find(header); at != std::string::npos;) {
        const std::string::size_type next = sweep.watched.err.find(header, at + 1);
        sweep.said.push_back(sweep.watched.err.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return sweep;
}

// Every information read of an array controller that does not answer
// (BUSY, once) in a later look: the controller keeps every value it had,
// marked as an earlier look's (a watch reports the mark and nothing else),
// and standard error names it with its read (a look a step of its own
// after the first). The reads are every one each
// controller of every shipped machine sends (but the machines generated for
// scale), from the look's own logs.
TEST_F(IncompleteLook, AControllerInformationReadThatDoesNotAnswerKeepsItsValuesMarked)
{
    std::size_t tried = 0;
    for (const std::string& shipped : Sim::Machine::ShippedNames()) {
        if (shipped.compare(0, 3, "big") == 0)
            continue;
        SCOPED_TRACE(shipped);
        std::string baseline;
        const std::vector<ControllerInformationReads> reads = informationReadsOf(dir, shipped, baseline);
        if (reads.empty())
            continue;
        const ControllerReadSweep sweep =
            sweepControllerReads(dir, shipped, reads, {{"kind", "scsi_status"}, {"status", 0x08}});
        // Only the mark comes and goes; an online activation's status alone
        // reads "unknown" while its read does not answer.
        for (const WatchEvent& e : parseWatchEvents(sweep.watched.out)) {
            const bool mark = std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" || std::get<2>(e) == "ATTR_NAME_VALUES_FROM";
            const bool activation = std::get<2>(e) == "ATTR_NAME_OFA_STATUS" &&
                                    (std::get<3>(e) == "ATTR_VALUE_OFA_STATUS_UNKNOWN" ||
                                     std::get<4>(e) == "ATTR_VALUE_OFA_STATUS_UNKNOWN");
            EXPECT_TRUE(mark || activation) << std::get<0>(e) << " " << std::get<1>(e) << " " << std::get<2>(e)
                                            << ": " << std::get<3>(e) << " -> " << std::get<4>(e);
        }
        // The first look's words (of a machine incomplete as shipped), one
        // for each step's look, and the shipped words again for the look
        // after the last step.
        const std::size_t first = baseline.empty() ? 0 : 1;
        EXPECT_EQ(sweep.said.size(), first + sweep.steps.size() + first) << sweep.watched.err;
        tried += sweep.steps.size();
        for (std::size_t i = 0; i < sweep.steps.size() && first + sweep.steps.size() < sweep.said.size() + 1; ++i) {
            const ControllerInformationReads& controller = *sweep.steps[i].first;
            EXPECT_TRUE(std::regex_search(sweep.said[first + i],
                                          saidOf(controller.id, "OPERATION_READ_ARRAY_CONTROLLER_INFO",
                                                 "its values shown are from")))
                << controller.simId << " code " << sweep.steps[i].second << "\n" << sweep.said[first + i];
        }
    }
    EXPECT_GT(tried, 0u);
}

// The controller's refusal of a part of its information read it may lack
// (command status 4, "invalid command", or CHECK CONDITION with ILLEGAL
// REQUEST) is its answer that it has none: the controller is not marked and the look is
// whole. Each step of a watch refuses, once each, the subsystem (66h), cache
// (C1h), parameter (64h), surface (70h) and MNP (72h) reads of one
// controller, in one form; every controller of every shipped machine (but
// those generated for scale) that sends them.
TEST_F(IncompleteLook, AControllersRefusalOfAnInformationPartIsItsAnswer)
{
    const std::set<std::string> parts = {"66", "C1", "64", "70", "72"};
    const json forms[] = {{{"kind", "command_status"}, {"status", 4}},
                          {{"kind", "check_condition"}, {"sense", {5, 0x20, 0}}}};
    std::size_t tried = 0;
    for (const std::string& shipped : Sim::Machine::ShippedNames()) {
        if (shipped.compare(0, 3, "big") == 0)
            continue;
        SCOPED_TRACE(shipped);
        std::string baseline;
        std::vector<ControllerInformationReads> reads = informationReadsOf(dir, shipped, baseline);
        // A controller reached through aacraid has no "invalid command"
        // status: an SRB status that is no success is a failure of the
        // request, and the controller refuses with CHECK CONDITION only.
        std::set<std::string> srbRoute;
        const json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (shipped + ".json")));
        for (const json& node : description.value("aacraid", json::array()))
            srbRoute.insert(node.value("controller", ""));
        json script = json::array();
        std::vector<std::string> steps;
        for (ControllerInformationReads& controller : reads)
            for (const json& form : forms) {
                if (form["kind"] == "command_status" && srbRoute.count(controller.simId) != 0)
                    continue;
                json step = json::array();
                std::string codes;
                for (const std::string& code : controller.codes)
                    if (parts.count(code) != 0) {
                        json one = form;
                        one["controller"] = controller.simId;
                        one["opcode"] = "0x" + code;
                        one["times"] = 1;
                        step.push_back(json{{"bmic_fault", one}});
                        codes += " " + code;
                    }
                if (step.empty())
                    continue;
                script.push_back(step);
                steps.push_back(controller.id + " (" + controller.simId + "):" + codes + " " + form.dump());
            }
        if (steps.empty())
            continue;
        tried += steps.size();
        const std::string edited = EditedMachine(dir / (shipped + "-refusals.json"), shipped,
                                                 [&](json& d) { d["script"] = script; });
        const Outcome watched = runProgram("timeout", dir,
                                           "-s INT 600 '" + std::string(VORN_SIM_BIN) + "' --end-with-script " +
                                               edited + " watch --interval 1 --json",
                                           dir / ".refusals.err");
        // No mark comes or goes.
        for (const WatchEvent& e : parseWatchEvents(watched.out))
            EXPECT_FALSE(std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" || std::get<2>(e) == "ATTR_NAME_VALUES_FROM")
                << std::get<0>(e) << " " << std::get<1>(e) << " " << std::get<2>(e) << ": " << std::get<3>(e)
                << " -> " << std::get<4>(e);
        // Only a machine incomplete as shipped says that a look was, and
        // never of a controller refusing.
        if (baseline.empty()) {
            EXPECT_FALSE(contains(watched.err, "vorn: warning: not everything answered")) << watched.err;
        }
        for (const std::string& step : steps)
            EXPECT_FALSE(contains(watched.err, step.substr(0, step.find(' ')) + ": ")) << step << "\n" << watched.err;
    }
    EXPECT_GT(tried, 0u);
}

}  // namespace

namespace {

// An NVMe drive whose health log does not answer in a later look (an
// internal error, an aborted command) keeps every value it had, marked as
// an earlier look's: whether it has the log is not read again as "no".
TEST_F(IncompleteLook, AnNvmeHealthLogThatDoesNotAnswerLeavesWhatTheDriveHad)
{
    const std::string drive = "NONVLPD:770253685";
    for (const char* status : {"0x0006", "0x0007"}) {
        SCOPED_TRACE(status);
        bool found = false;
        const std::string edited = machine("hba-server", [&](json& d) {
            ForEachObject(d, [&](json& node) {
                if (node.value("name", "") == "nvme0" && node.contains("model")) {
                    // The second look's Get Log Page (its only one).
                    node["fail_nth"].push_back({{"opcode", "0x02"}, {"nth", 2}, {"status", status}});
                    found = true;
                }
            });
        });
        ASSERT_TRUE(found);
        const Outcome r = batch(edited, "show " + drive + " --json\nshow " + drive + " --json\n");
        const std::vector<json> shown = Documents(r.out);
        ASSERT_EQ(shown.size(), 2u) << r.out << r.err;
        json before = shown[0]["attributes"], after = shown[1]["attributes"];
        EXPECT_EQ(after.value("ATTR_NAME_NOT_ANSWERING", ""), "ATTR_VALUE_NOT_ANSWERING_TRUE") << after.dump(2);
        EXPECT_EQ(before.value("ATTR_NAME_EXINFO_SUPPORTED", ""), "ATTR_VALUE_EXINFO_SUPPORTED_TRUE");
        for (const char* mark : {"ATTR_NAME_NOT_ANSWERING", "ATTR_NAME_VALUES_FROM"})
            after.erase(mark);
        EXPECT_EQ(after, before) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, saidOf(drive, "OPERATION_READ_EXTENDED_INFO", "its values shown are from")))
            << r.err;
    }
}

}  // namespace

namespace {

// Every reply is read one way, in every look of a process: a unit attention
// is asked again once and, answered then, leaves the look whole; the
// device's refusal of a part it may lack (ILLEGAL REQUEST, a controller's
// invalid command without sense, an NVMe invalid field) is its answer, the
// device unmarked and the look whole; a reply that is no answer (an aborted
// command, a disk not ready) never drops the disk or its volume: it is
// listed, marked and named, and the look exits 3.
TEST_F(IncompleteLook, AUnitAttentionIsAskedAgainARefusalIsAnAnswerAndSilenceIsMarked)
{
    const std::string virt0 = "NONVLPD:418020015";
    auto diskFault = [](const char* disk, json fault) {
        return [disk, fault](json& d) { ASSERT_TRUE(AddNthFault(d, disk, fault)); };
    };
    auto nvmeFault = [](json fault) {
        return [fault](json& d) {
            for (json& function : d["pci"])
                if (function.contains("nvme"))
                    function["nvme"]["fail_nth"].push_back(fault);
        };
    };
    const struct {
        const char* what;
        const char* shipped;
        std::function<void(json&)> change;
        const char* lines;  // a batch of looks; empty: discover alone
        int status;
        std::string marked; // the device marked and named; empty: none is
        std::string kept;   // a device every look lists
    } rows[] = {
        {"one unit attention on a virtio disk's READ CAPACITY", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 1}, {"sense", {6, 0x29, 0}}}), "", 0, "", virt0},
        {"... in the second look of a batch", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 2}, {"sense", {6, 0x29, 0}}}), "discover\ndiscover\n", 0,
         "", virt0},
        {"one aborted command", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 1}, {"sense", {0x0B, 0x47, 0x03}}}), "", 3, virt0, virt0},
        {"a disk not ready on every try", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 0}, {"sense", {2, 4, 1}}}), "", 3, virt0, virt0},
        {"... in both looks of a batch", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 0}, {"sense", {2, 4, 1}}}), "discover\ndiscover\n", 3,
         virt0, virt0},
        {"a unit attention on every try", "plain-server",
         diskFault("plain:virt0", {{"opcode", 0x25}, {"nth", 0}, {"sense", {6, 0x29, 0}}}), "", 3, virt0, virt0},
        {"the controller's invalid command to a drive's counters (A0h), no sense", "raid-server",
         [](json& d) {
             bmic(d)["faults"].push_back(
                 {{"opcode", "0xA0"}, {"drive", 0}, {"kind", "command_status"}, {"status", 4}, {"times", 0}});
         },
         "", 0, "", CONTROLLER + ",PD:0.0"},
        {"the controller's invalid command to an NVMe drive's health log (AAh)", "raid-server",
         [](json& d) {
             bmic(d)["faults"].push_back(
                 {{"opcode", "0xAA"}, {"drive", 8}, {"kind", "command_status"}, {"status", 4}, {"times", 0}});
         },
         "", 0, "", CONTROLLER + ",PD:8.0"},
        {"an NVMe drive's invalid field to its health log (Get Log Page)", "hba-server",
         nvmeFault({{"opcode", "0x02"}, {"nth", 1}, {"status", "0x4002"}}), "", 0, "", ""},
        {"an NVMe drive's invalid opcode to its health log", "hba-server",
         nvmeFault({{"opcode", "0x02"}, {"nth", 1}, {"status", "0x4001"}}), "", 0, "", ""},
        {"an NVMe drive's invalid field to its namespace's identify (the second Identify)", "hba-server",
         nvmeFault({{"opcode", "0x06"}, {"nth", 2}, {"status", "0x4002"}}), "", 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string look = " discover -o ID,TYPE,NODE,STATUS";
        const unsigned looks = *row.lines ? 2 : 1;
        const Outcome whole = vornSim(row.shipped + look);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string edited = machine(row.shipped, row.change);
        const Outcome r = *row.lines ? batch(edited, "discover -o ID,TYPE,NODE,STATUS\ndiscover -o ID,TYPE,NODE,STATUS\n", true)
                                     : vornSim(edited + look);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        // No device or volume dropped, in any look.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
                  looks * std::count(whole.out.begin(), whole.out.end(), '\n'))
            << whole.out << r.out;
        if (!row.kept.empty()) {
            EXPECT_FALSE(RowOf(r.out, row.kept).empty()) << r.out;
            EXPECT_EQ(contains(RowOf(r.out, row.kept), "not read this look"), !row.marked.empty()) << r.out;
        }
        if (row.marked.empty()) {
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(contains(r.out, "not read this look")) << r.out;
        } else {
            EXPECT_TRUE(std::regex_search(r.err, saidOf(row.marked, "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES",
                                                        "what it reads is not shown this look")))
                << r.err;
        }
    }
}

}  // namespace

namespace {

// One look's table: each row's columns by the header's offsets, by id.
using Table = std::map<std::string, std::map<std::string, std::string>>;

std::vector<Table> tables(const std::string& out)
{
    std::vector<Table> found;
    std::vector<std::pair<std::string, std::size_t>> columns;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "ID ") == 0) {
            columns.clear();
            std::istringstream names(line);
            for (std::string name; names >> name;)
                columns.emplace_back(name, line.find(name));
            found.emplace_back();
            continue;
        }
        if (found.empty() || line.empty())
            continue;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::size_t from = columns[i].second;
            const std::size_t to = i + 1 < columns.size() ? columns[i + 1].second : std::string::npos;
            std::string value = from < line.size() ? line.substr(from, to == std::string::npos ? to : to - from) : "";
            value.erase(value.find_last_not_of(' ') + 1);
            value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
            row[columns[i].first] = value;
        }
        found.back()[row["ID"]] = row;
    }
    return found;
}

bool markedRow(const std::map<std::string, std::string>& row)
{
    const std::string status = row.count("STATUS") ? row.at("STATUS") : "";
    return contains(status, "not read this look") || contains(status, "did not answer");
}

// Every reply class sent to every command a look sends to every disk and
// NVMe drive of every shipped machine (taken from the simulated machine's
// command log), in the first look and a later look of a batch, one run per
// machine and class: a unit attention met once leaves both looks as they
// were; a reply that is no answer drops no device or volume, and every value
// that did not come is marked; the device's refusal of a part it may lack
// leaves every device unmarked and exit 0.
TEST_F(IncompleteLook, EveryReplyClassToEveryCommandOfEveryDriveIsReadOneWay)
{
    enum Expect { WHOLE, MARKED, REFUSED };
    const struct {
        const char* what;
        json disk;         // the disk fault, without its opcode
        std::string nvme;  // the NVMe status, empty: none
        Expect expect;
    } classes[] = {
        {"a unit attention once", {{"nth", 0}, {"alternate", true}, {"sense", {6, 0x29, 0}}}, "", WHOLE},
        {"a unit attention on every try", {{"nth", 0}, {"sense", {6, 0x29, 0}}}, "0x0371", MARKED},
        {"an aborted command once", {{"nth", 0}, {"alternate", true}, {"sense", {0x0B, 0x47, 0x03}}}, "0x0007", MARKED},
        {"not ready on every try", {{"nth", 0}, {"sense", {2, 4, 1}}}, "0x0082", MARKED},
        {"a medium error on every try", {{"nth", 0}, {"sense", {3, 0x11, 0}}}, "0x0281", MARKED},
        {"busy on every try", {{"nth", 0}, {"status", 0x08}}, "0x0006", MARKED},
        {"task set full once", {{"nth", 0}, {"alternate", true}, {"status", 0x28}}, "0x0004", MARKED},
        {"a host time-out once", {{"nth", 0}, {"alternate", true}, {"host", 3}}, "0x0300", MARKED},
        {"the device's refusal of every part it may lack", {{"nth", 0}, {"sense", {5, 0x24, 0}}}, "0x4002", REFUSED},
    };
    // The reads a listing needs to list a disk or an NVMe drive at all:
    // INQUIRY (its kind and identity; a disk silent to it is listed by its
    // node, kept by other tests), the capacity of a disk without an
    // identifier, and the NVMe identify commands.
    const std::set<unsigned> listingDiskReads = {0x12, 0x25};
    const std::set<unsigned> listingNvmeReads = {0x06};
    const std::string look = "discover -o ID,TYPE,NODE,MODEL,SERIAL,FIRMWARE,SIZE,WWID,STATUS\n";
    std::size_t runs = 0;
    for (const std::string& shipped : Sim::Machine::ShippedNames()) {
        if (shipped.compare(0, 3, "big") == 0)
            continue;
        SCOPED_TRACE(shipped);
        const fs::path moments = dir / (shipped + ".moments");
        ASSERT_EQ(vornSim("--sim-moments '" + moments.string() + "' " + shipped + " discover").status == 2, false);
        std::set<std::pair<std::string, unsigned>> disks, nvmes;
        for (const SimCommand& sent : readSimTrace(moments).commands) {
            if (sent.kind == "SCSI disk" && !sent.cdb.empty())
                disks.insert({sent.model, sent.cdb[0]});
            if (sent.kind == "NVMe" && !sent.cdb.empty())
                nvmes.insert({sent.model, sent.cdb[0]});
        }
        if (disks.empty() && nvmes.empty())
            continue;
        const Outcome whole = batch(shipped, look + look, true);
        ASSERT_TRUE(whole.status == 0 || whole.status == 3) << whole.err;
        const std::vector<Table> wholeLooks = tables(whole.out);
        ASSERT_EQ(wholeLooks.size(), 2u) << whole.out;
        for (const auto& replyClass : classes) {
            SCOPED_TRACE(replyClass.what);
            // A machine whose every command is a read a listing needs takes
            // no fault of a class that is no unit attention met once.
            std::size_t placed = 0;
            const std::string edited = machine(shipped, [&](json& d) {
                for (const auto& part : disks) {
                    const bool needed = listingDiskReads.count(part.second) != 0;
                    if (needed && replyClass.expect != WHOLE)
                        continue;
                    json fault = replyClass.disk;
                    fault["opcode"] = part.second;
                    ASSERT_TRUE(AddNthFault(d, part.first, fault));
                    ++placed;
                }
                if (replyClass.nvme.empty())
                    return;
                for (json& function : d["pci"])
                    for (const auto& part : nvmes)
                        if (function.contains("nvme") && function["nvme"].value("name", "") == part.first &&
                            listingNvmeReads.count(part.second) == 0) {
                            function["nvme"]["fail_nth"].push_back(
                                {{"opcode", part.second}, {"nth", 0}, {"status", replyClass.nvme}});
                            ++placed;
                        }
            });
            if (placed == 0)
                continue;
            ++runs;
            const Outcome r = batch(edited, look + look, true);
            const std::vector<Table> looks = tables(r.out);
            ASSERT_EQ(looks.size(), 2u) << r.out << r.err;
            if (replyClass.expect == WHOLE) {
                EXPECT_EQ(r.status, whole.status) << r.err;
                EXPECT_EQ(r.out, whole.out) << r.err;
                EXPECT_EQ(r.err, whole.err);
                continue;
            }
            if (replyClass.expect == REFUSED)
                EXPECT_EQ(r.status, whole.status) << r.out << r.err;
            else
                EXPECT_TRUE(r.status == 3) << r.out << r.err;
            for (std::size_t i = 0; i < 2; ++i) {
                SCOPED_TRACE("look " + std::to_string(i + 1));
                for (const auto& device : wholeLooks[i]) {
                    const auto found = looks[i].find(device.first);
                    // No device or volume is dropped.
                    ASSERT_NE(found, looks[i].end()) << device.first << "\n" << r.out << r.err;
                    if (replyClass.expect == REFUSED) {
                        // A refusal is an answer: nothing is marked that the
                        // whole look did not mark.
                        EXPECT_EQ(markedRow(found->second), markedRow(device.second)) << device.first << "\n" << r.out;
                        continue;
                    }
                    // A device named as not answering is marked where it
                    // is shown (a class met once is met in the first look).
                    if ((i == 0 || !replyClass.disk.contains("alternate")) &&
                        contains(r.err, "  " + device.first + ": ")) {
                        EXPECT_TRUE(markedRow(found->second)) << device.first << "\n" << r.out << r.err;
                    }
                    // Every value that did not come is marked.
                    for (const auto& column : device.second)
                        if (column.first != "STATUS" && found->second.at(column.first) != column.second) {
                            EXPECT_TRUE(markedRow(found->second))
                                << device.first << " " << column.first << ": " << column.second << " -> "
                                << found->second.at(column.first) << "\n" << r.out;
                            // A marked device is named.
                            EXPECT_TRUE(contains(r.err, device.first)) << device.first << "\n" << r.err;
                        }
                }
            }
        }
    }
    EXPECT_GT(runs, 0u);
}

}  // namespace

namespace {

// A listing's read of a disk that does not answer in a later look (a host
// time-out, once) on the part that gives its size or its identity: the disk
// keeps every value the earlier look showed, marked as that look's, and is
// named; the look exits 3. One disk of each kind: a SAS disk's READ
// CAPACITY, a SATA disk's IDENTIFY behind libata (AHCI), a virtio disk's
// READ CAPACITY.
TEST_F(IncompleteLook, ALaterLooksListingReadThatDoesNotAnswerKeepsTheDisksValuesMarked)
{
    const struct {
        const char* what;
        const char* shipped;
        const char* disk;  // the description's id
        unsigned opcode;
        std::string id;    // its id in the tree
        std::string named; // the device standard error names
    } rows[] = {
        {"a SAS disk's READ CAPACITY", "plain-server", "plain:sas0", 0x25, "NONVLPD:1594314450", "NONVLPD:1594314450"},
        {"a SATA disk's IDENTIFY behind AHCI", "hba-server", "ahci:sata0", 0x85, "NONVLPD:2640766500",
         "NONVLPD:2640766500"},
        // A disk without an identifier that did not give its size is kept
        // whole by its adapter's listing, which is named.
        {"a virtio disk's READ CAPACITY", "plain-server", "plain:virt0", 0x25, "NONVLPD:418020015", "HBA:0_0_6_0"},
    };
    const std::string look = "discover -o ID,SIZE,MODEL,SERIAL,STATUS\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The second look's first command of the opcode to the disk.
        const fs::path moments = dir / (std::string(row.shipped) + ".moments");
        ASSERT_EQ(vornSim("--sim-moments '" + moments.string() + "' " + row.shipped + " discover").status, 0);
        unsigned sent = 0;
        for (const SimCommand& command : readSimTrace(moments).commands)
            if (command.model == row.disk && !command.cdb.empty() && command.cdb[0] == row.opcode)
                ++sent;
        ASSERT_GT(sent, 0u);
        const std::string edited = machine(row.shipped, [&](json& d) {
            ASSERT_TRUE(AddNthFault(d, row.disk, {{"opcode", row.opcode}, {"nth", sent + 1}, {"host", 3}}));
        });
        const Outcome r = batch(edited, look + look, true);
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        const std::vector<Table> looks = tables(r.out);
        ASSERT_EQ(looks.size(), 2u) << r.out << r.err;
        ASSERT_EQ(looks[0].count(row.id), 1u) << r.out;
        ASSERT_EQ(looks[1].count(row.id), 1u) << r.out;
        std::map<std::string, std::string> before = looks[0].at(row.id), after = looks[1].at(row.id);
        EXPECT_FALSE(markedRow(before)) << r.out;
        EXPECT_TRUE(markedRow(after)) << r.out;
        EXPECT_FALSE(after["SIZE"].empty()) << r.out;
        before.erase("STATUS");
        after.erase("STATUS");
        EXPECT_EQ(after, before) << r.out;
        EXPECT_TRUE(contains(r.err, "  " + row.named + ": ")) << r.err;
    }
}

}  // namespace
