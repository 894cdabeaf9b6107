// Flash and reset results rest on what the device shows afterwards: the
// activation delay is read strictly, a reset succeeds only when the
// controller shows it happened, a flash that leaves background activity
// paused fails, and --verify judges every processor it meant to change.
// Each case runs vorn-sim with the fault in the machine file, as an
// administrator would.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

const std::string INFO_A = "AC:2967214010";

// Adds `fault` to the "fail_nth" list of the description's device whose
// "id" is `id`, wherever it sits.
bool AddFault(nlohmann::json& node, const std::string& id, const nlohmann::json& fault)
{
    if (node.is_object() && node.value("id", "") == id) {
        node["fail_nth"].push_back(fault);
        return true;
    }
    if (node.is_object() || node.is_array())
        for (nlohmann::json& child : node)
            if (AddFault(child, id, fault))
                return true;
    return false;
}

class FlashConfirm : public VornTest {
protected:
    nlohmann::json machine(const std::string& name)
    {
        return nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
    }
    // The description saved in the test's folder, and the vorn-sim words
    // that run it with a state that outlives each run.
    std::string save(const nlohmann::json& description, const std::string& name = "machine.json")
    {
        std::ofstream(dir / name) << description.dump();
        return "--state '" + (dir / "S").string() + "' '" + (dir / name).string() + "'";
    }
    // The rack server's controller (4.02) with online activation supported
    // and enabled, by soft reset too (feature page 0Eh/06h), none under way,
    // and 9.99 pending.
    nlohmann::json activationServer()
    {
        nlohmann::json d = machine("rack-server");
        nlohmann::json& bmic = d["controllers"][0]["bmic"];
        bmic["pages"].push_back({{"page", 14},
                                 {"subpage", 6},
                                 {"layout", "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_6_OFA"},
                                 {"fields", {{"bOFASupport", "0x07"}, {"bOFAVersion", 1}}}});
        bmic["firmware"] = {{"pending", "9.99"}};
        return d;
    }
    std::string shown(const std::string& m, const std::string& device, const std::string& attribute)
    {
        const Outcome r = vornSim(m + " show " + device + " --attributes --activate OPERATION_DISCOVER_SEPS");
        const std::string key = attribute + " = ";
        const std::string::size_type at = r.out.find(key);
        if (at == std::string::npos)
            return "(absent)";
        return r.out.substr(at + key.size(), r.out.find('\n', at) - at - key.size());
    }
};

// The delay is a decimal number of minutes from 0 to 65535, or the
// argument is refused (exit 2, naming it) and nothing is sent: the pending
// firmware neither activates at once nor waits the longest delay. A
// misspelt name is refused by the client before anything runs.
TEST_F(FlashConfirm, ActivationDelayIsReadStrictlyAndABadOneIsRefused)
{
    const std::string initiate =
        " run " + INFO_A + " OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE ATTR_NAME_CMD=ATTR_VALUE_CMD_OFA_INITIATE ";
    struct Case {
        const char* argument;
        int status;
        const char* named;     // in the words of a refusal
        const char* revision;  // running afterwards
    } cases[] = {
        {"ATTR_NAME_OFA_INITIATE_DELAY=abc", 2, "ATTR_NAME_OFA_INITIATE_DELAY", "4.02"},
        {"ATTR_NAME_OFA_INITIATE_DELAY=0x258", 2, "ATTR_NAME_OFA_INITIATE_DELAY", "4.02"},
        {"ATTR_NAME_OFA_INITIATE_DELAY=4294967296", 2, "ATTR_NAME_OFA_INITIATE_DELAY", "4.02"},
        {"ATTR_NAME_OFA_INITIATE_DELAY=65536", 2, "ATTR_NAME_OFA_INITIATE_DELAY", "4.02"},
        {"ATTR_NAME_OFA_DELAY=600", 2, "ATTR_NAME_OFA_DELAY", "4.02"},
        {"ATTR_NAME_OFA_INITIATE_DELAY=600", 0, nullptr, "4.02"},
        {"ATTR_NAME_OFA_INITIATE_DELAY=0", 0, nullptr, "9.99"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        const std::string m = save(activationServer());
        const Outcome r = vornSim(m + initiate + c.argument + " --yes </dev/null");
        EXPECT_EQ(r.status, c.status) << c.argument << "\n" << r.out << r.err;
        if (c.named) {
            EXPECT_TRUE(contains(r.out + r.err, c.named)) << c.argument << "\n" << r.out << r.err;
        }
        EXPECT_EQ(shown(m, INFO_A, "ATTR_NAME_FIRMWARE_VERSION"), c.revision) << c.argument;
    }
    const Outcome described = vornSim(save(activationServer()) + " operations " + INFO_A +
                                      " --arguments --activate OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE");
    EXPECT_TRUE(contains(described.out, "ATTR_NAME_OFA_INITIATE_DELAY")) << described.out;
}

// The rack server's controller (4.02) with 9.99 pending and the reset
// command failing on its way (errno), before it reached the controller:
// not a success, and the pending image is still pending. Without the
// fault the reset runs 9.99.
TEST_F(FlashConfirm, SoftResetThatNeverHappenedIsNotASuccess)
{
    for (int error : {5, 110, 4}) {
        fs::remove_all(dir / "S");
        nlohmann::json d = machine("rack-server");
        nlohmann::json& bmic = d["controllers"][0]["bmic"];
        bmic["firmware"] = {{"pending", "9.99"}};
        bmic["faults"].push_back({{"opcode", "0x40"}, {"write", true}, {"kind", "errno"}, {"error", error}});
        const std::string m = save(d);
        const Outcome r =
            vornSim(m + " run AC:2967214010 OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER --yes </dev/null");
        EXPECT_EQ(r.status, 1) << error << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "Status: success")) << r.out;
        EXPECT_TRUE(contains(r.out + r.err, "RESET_NOT_CONFIRMED")) << r.out << r.err;
        EXPECT_EQ(shown(m, "AC:2967214010", "ATTR_NAME_FIRMWARE_VERSION"), "4.02") << error;
        EXPECT_EQ(shown(m, "AC:2967214010", "ATTR_NAME_FIRMWARE_VERSION_PENDING"), "9.99") << error;
    }
    fs::remove_all(dir / "S");
    nlohmann::json d = machine("rack-server");
    d["controllers"][0]["bmic"]["firmware"] = {{"pending", "9.99"}};
    const std::string m = save(d);
    const Outcome r = vornSim(m + " run AC:2967214010 OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER --yes </dev/null");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(shown(m, "AC:2967214010", "ATTR_NAME_FIRMWARE_VERSION"), "9.99");
}

// The controller flash and the processor flashes through a controller
// pause its background activity and resume it after. A refused resume is
// a failure naming the controller left paused and how to resume it, and
// says the image went in; a refused pause stops before the first piece.
TEST_F(FlashConfirm, RefusedResumeOrPauseOfTheControllerFailsTheFlash)
{
    write("controller.img", SimFirmwareImage(3, "5.00", 8192, 7));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    struct Case {
        const char* name;
        const char* machine;
        std::string run;
        const char* pending;  // the attribute that shows the image went in, or null
        const char* device;   // that device
    } cases[] = {
        {"controller flash", "rack-server",
         " run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img",
         "ATTR_NAME_FIRMWARE_VERSION_PENDING", "AC:2967214010"},
        {"one processor through the controller", "enclosure-server",
         " run AC:2967214010,S:20 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img --activate OPERATION_DISCOVER_SEPS",
         nullptr, nullptr},
        {"processors below the controller", "enclosure-server",
         " run AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img ATTR_NAME_UNIQUE_ID=AC:2967214010,S:16 "
         "ATTR_NAME_UNIQUE_ID=AC:2967214010,S:18 --activate OPERATION_DISCOVER_SEPS",
         "ATTR_NAME_FIRMWARE_REVISION", "AC:2967214010,S:16"},
    };
    for (const Case& c : cases) {
        for (const char* opcode : {"0x99", "0x98"}) {
            const bool resume = std::string(opcode) == "0x99";
            fs::remove_all(dir / "S");
            nlohmann::json d = machine(c.machine);
            d["controllers"][0]["bmic"]["faults"].push_back(
                {{"opcode", opcode}, {"write", true}, {"kind", "check_condition"}, {"times", 0}});
            const std::string m = save(d);
            const std::string before = c.pending ? shown(m, c.device, c.pending) : std::string();
            const Outcome r = vornSim(m + c.run + " --yes </dev/null");
            const std::string what = std::string(c.name) + (resume ? ", resume refused" : ", pause refused");
            EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
            EXPECT_TRUE(contains(r.out, resume ? "BACKGROUND_ACTIVITY_NOT_RESUMED" : "BACKGROUND_ACTIVITY_NOT_PAUSED"))
                << what << "\n" << r.out;
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_PAUSED_DEVICE = AC:2967214010")) << what << "\n" << r.out;
            if (resume) {
                EXPECT_TRUE(contains(r.out, "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE")) << what << "\n" << r.out;
                EXPECT_TRUE(contains(r.out, "ATTR_NAME_FLASH_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << what << "\n"
                                                                                                 << r.out;
            }
            if (c.pending) {
                const std::string after = shown(m, c.device, c.pending);
                if (resume) {
                    EXPECT_NE(after, before) << what;
                } else {
                    EXPECT_EQ(after, before) << what;
                }
            }
        }
    }
}

// The processors behind the adapter: the adapter's activity is paused and
// resumed through CSMI, with the same rules, whether the flash names the
// processors (the multi-processor route) or runs on the one processor
// itself (its product flashed in mode EFh).
TEST_F(FlashConfirm, RefusedResumeOrPauseOfTheAdapterFailsTheFlash)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    struct Route {
        const char* name;
        const char* run;
    } routes[] = {
        {"the multi-processor route",
         " run HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
         "ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE103E "
         "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE203E"},
        {"the single-processor route",
         " run HBA:4166875301,S:500605B000EE103E OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img"},
    };
    for (const Route& route : routes) {
        for (const char* refused : {"resume", "pause"}) {
            fs::remove_all(dir / "S");
            nlohmann::json d = machine("enclosure-server");
            d["csmi"]["adapters"][0]["refuse_activity"] = {refused};
            const std::string m = save(d);
            const Outcome r = vornSim(m + route.run + " --activate OPERATION_DISCOVER_SEPS --yes </dev/null");
            const std::string what = std::string(route.name) + ", " + refused + " refused";
            EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
            const bool resume = std::string(refused) == "resume";
            EXPECT_TRUE(contains(r.out, resume ? "BACKGROUND_ACTIVITY_NOT_RESUMED" : "BACKGROUND_ACTIVITY_NOT_PAUSED"))
                << what << "\n" << r.out;
            EXPECT_FALSE(contains(r.out, "Status: success")) << what << "\n" << r.out;
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_PAUSED_DEVICE = HBA:4166875301")) << what << "\n" << r.out;
            EXPECT_EQ(shown(m, "HBA:4166875301,S:500605B000EE103E", "ATTR_NAME_FIRMWARE_REVISION"),
                      resume ? "2.00" : "1.00")
                << what;
        }
    }
}

// --verify judges each processor it meant to change: one that kept its
// firmware fails the run, whatever the others did.
TEST_F(FlashConfirm, OneProcessorThatKeptItsFirmwareFailsVerify)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    nlohmann::json d = machine("enclosure-server");
    d["firmware_kept"] = {"sep48b"};
    const std::string m = save(d);
    const Outcome r = vornSim(m + " run AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                                  "ATTR_NAME_UNIQUE_ID=AC:2967214010,S:16 ATTR_NAME_UNIQUE_ID=AC:2967214010,S:17 "
                                  "ATTR_NAME_UNIQUE_ID=AC:2967214010,S:18 --activate OPERATION_DISCOVER_SEPS --yes "
                                  "--verify --json </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    const nlohmann::json& firmware = out["firmware"];
    EXPECT_EQ(firmware.value("verdict", ""), "unchanged") << firmware.dump();
    ASSERT_EQ(firmware["devices"].size(), 3u) << firmware.dump();
    const char* verdicts[] = {"changed", "unchanged", "changed"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(firmware["devices"][i].value("verdict", ""), verdicts[i]) << firmware.dump();
    EXPECT_TRUE(contains(r.err, "AC:2967214010,S:17 still runs firmware 1.00")) << r.err;
}

// The revision after a flash is read from the drive itself: when the
// drive's INQUIRY fails after the flash (NOT READY, four times running, so
// that retries do not hide it), the kept tree's old revision is not taken
// for an unchanged drive, nor a missing one for a change: "not read" is its
// own verdict, and --verify fails it. The discovery before the flash sends
// the drive eight INQUIRYs, and the flash six more (pages 83h and 80h, the
// world wide id and the serial number its discovery published: the drive
// asked who it is before its first command, before its activation and
// after its download): the fifteenth is the first of the look after the
// flash.
TEST_F(FlashConfirm, RevisionAfterThatWasNotReadIsItsOwnVerdict)
{
    write("disk.img", SimFirmwareImage(1, "D200", 100000, 7));
    for (int kept = 0; kept < 2; ++kept) {
        nlohmann::json d = machine("rack-server");
        if (kept)
            d["firmware_kept"] = {"hba0:disk0"};
        for (unsigned int nth = 15; nth < 19; ++nth)
            EXPECT_TRUE(AddFault(d, "hba0:disk0", {{"opcode", "0x12"}, {"nth", nth}, {"sense", {2, 4, 1}}}));
        fs::remove_all(dir / "S");
        const std::string m = save(d);
        const Outcome r = vornSim(m + " run HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes "
                                      "--verify --json </dev/null");
        const std::string what = kept ? "firmware kept" : "firmware changed";
        EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
        const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << what << r.out;
        EXPECT_EQ(out["firmware"].value("verdict", ""), "not_read") << what << out["firmware"].dump();
        EXPECT_TRUE(out["firmware"]["after"].is_null()) << what << out["firmware"].dump();
        EXPECT_TRUE(contains(r.err, "was not read")) << what << r.err;
    }
}

// An enclosure processor's reset is done only when the controller reports
// the processor again: one that never comes back (it stays out of the
// controller's reports) fails. The reset runs the image saved with
// deferred activation, and the revisions around it show so. A processor
// reports no pending revision: one that comes back on its old firmware
// shows nothing of a reset, and vorn cannot know that nothing waited for
// it, so --verify fails it (not confirmed, saying why); without --verify
// it is a note.
TEST_F(FlashConfirm, ProcessorResetLooksForTheProcessorAgain)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string save14 = " run AC:2967214010,S:16 OPERATION_WRITE_FLASH_SES_FIRMWARE --image sep.img "
                               "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=14 --activate OPERATION_DISCOVER_SEPS --yes </dev/null";
    const std::string reset = " run AC:2967214010,S:16 OPERATION_WRITE_RESET_SEP --activate OPERATION_DISCOVER_SEPS "
                              "--yes --json </dev/null";
    struct Case {
        const char* name;
        bool gone;      // the processor stays out of the controller's reports
        bool kept;      // it comes back on its old firmware
        bool verify;
        int status;
        const char* verdict;  // firmware.verdict, or null
        const char* after;    // firmware.after, or null
    } cases[] = {
        {"back on the saved image", false, false, true, 0, "changed", "2.00"},
        {"never back", true, false, true, 1, nullptr, nullptr},
        {"back on its old firmware, --verify", false, true, true, 1, "not_confirmed", "1.00"},
        {"back on its old firmware", false, true, false, 0, "not_confirmed", "1.00"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        nlohmann::json d = machine("enclosure-server");
        if (c.gone)
            d["controllers"][0]["sep_reset_absent_reports"] = 100000;
        if (c.kept)
            d["firmware_kept"] = {"sep48a"};
        const std::string m = save(d);
        ASSERT_EQ(vornSim(m + save14).status, 0) << c.name;
        const Outcome r = vornSim(m + reset + (c.verify ? " --verify" : ""));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << c.name << "\n" << r.out << r.err;
        if (c.gone) {
            EXPECT_EQ(out["attributes"].value("ATTR_NAME_OPERATION_FAILURE_REASON", ""),
                      "ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET")
                << r.out;
            continue;
        }
        EXPECT_EQ(out["firmware"].value("verdict", ""), c.verdict) << c.name << "\n" << r.out;
        EXPECT_EQ(out["firmware"]["after"], c.after) << c.name << "\n" << r.out;
        if (c.kept) {
            EXPECT_TRUE(contains(out["firmware"].value("reason", ""), "reports no pending revision")) << r.out;
            EXPECT_TRUE(contains(r.err, "not confirmed")) << c.name << "\n" << r.err;
            EXPECT_TRUE(contains(r.err, c.verify ? "(--verify)" : "vorn: note: ")) << c.name << "\n" << r.err;
        }
    }
}

// Writes the controller takes with good status but does not carry out
// (the machine file's fault kind "ignored"): each is a failure that says
// what the controller's own report showed. Without the fault each passes,
// on the same evidence.
TEST_F(FlashConfirm, WriteTheControllerTookButDidNotApplyIsNotASuccess)
{
    write("disk.img", SimFirmwareImage(1, "B002", 70000, 7));
    write("disk2.img", SimFirmwareImage(1, "B200", 70000, 7));
    write("nvme.img", SimFirmwareImage(2, "2.0.0", 10000, 7));
    write("nvme3.img", SimFirmwareImage(2, "3.0.0", 10000, 7));
    write("controller.img", SimFirmwareImage(3, "5.10", 8192, 7));
    std::vector<unsigned char> nvram(256);
    for (std::size_t i = 0; i < nvram.size(); ++i)
        nvram[i] = static_cast<unsigned char>(i * 7 + 1);
    write("nvram.bin", nvram);
    const std::string commit = " run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION=";
    const std::string activation =
        " run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE ATTR_NAME_CMD=ATTR_VALUE_CMD_OFA_";
    struct Case {
        const char* name;
        const char* opcode;  // the controller command ignored; null: the NVMe drive's commit
        std::string run;
        const char* reason;
        int parameter = -1;       // the ignored command's parameter, when only one is
        std::string before = "";  // a run that comes first, with nothing ignored
        const char* on = nullptr; // another machine than the rack server with online activation
    } cases[] = {
        {"drive blink", "0x16", " run AC:2967214010 OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_BLINK_NOT_APPLIED", -1, "", "info-server"},
        {"backplane NVRAM", "0x46", " run AC:2967214010 OPERATION_WRITE_FLASH_NVRAM --image nvram.bin ATTR_NAME_BMIC_I2C_ID=5",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_NVRAM_NOT_APPLIED", -1, "", "enclosure-server"},
        {"delayed online activation", "0xD4", activation + "INITIATE ATTR_NAME_OFA_INITIATE_DELAY=600",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_SCHEDULED", 2},
        // Asked to happen now, an activation shows in the revision the
        // controller runs: 9.99, pending before it.
        {"online activation at once", "0xD4", activation + "INITIATE ATTR_NAME_OFA_INITIATE_DELAY=0",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_APPLIED", 2},
        {"online activation, no delay given", "0xD4", activation + "INITIATE",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_APPLIED", 2},
        {"online activation by soft reset", "0xD4", activation + "SOFT_RESET",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_APPLIED", 5},
        // Something was already pending (9.99): still pending after a flash
        // that stored nothing, it is no evidence of this image (5.10).
        {"controller flash, something was already pending", "0xF7",
         " run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img --verify",
         "was pending before the write as well"},
        {"abort of a delayed activation", "0xD4", activation + "ABORT",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ABORT_NOT_APPLIED", 4,
         activation + "INITIATE ATTR_NAME_OFA_INITIATE_DELAY=600"},
        {"NVMe commit, replace and activate at reset", nullptr,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET --image nvme.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED"},
        {"NVMe commit, activate slot 1 at reset", nullptr,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET ATTR_NAME_NVME_FIRMWARE_SLOT=1",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED"},
        // Each commit action judged by what it changed in the slot log,
        // also where an earlier commit left slot 2 next or holding an image.
        {"NVMe commit, the default: stored without activation", nullptr,
         " run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED"},
        {"NVMe commit, replace slot 2 and activate at reset, slot 2 already next", nullptr,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET ATTR_NAME_NVME_FIRMWARE_SLOT=2 --image nvme3.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED", -1,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET ATTR_NAME_NVME_FIRMWARE_SLOT=2 --image nvme.img"},
        {"NVMe commit, the drive chooses the slot, an earlier one pending", nullptr,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET --image nvme3.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED", -1,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET ATTR_NAME_NVME_FIRMWARE_SLOT=2 --image nvme.img"},
        {"NVMe commit, activate stored slot 2 without reset", nullptr,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET ATTR_NAME_NVME_FIRMWARE_SLOT=2",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED", -1,
         commit + "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE ATTR_NAME_NVME_FIRMWARE_SLOT=2 --image nvme.img"},
        {"active image toggle", "0xFC", " run AC:2967214010 OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVE_IMAGE_NOT_SWITCHED"},
        {"staged update, queued for the reboot", "0x37",
         " run AC:2967214010,PD:0.0 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_STAGED_UPDATE_NOT_APPLIED"},
        // Two images of one size make the same request block: the segments
        // of the second, taken and dropped, leave the first one queued.
        {"staged update over a queued one of the same size", "0x36",
         " run AC:2967214010,PD:0.0 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk2.img",
         "ATTR_VALUE_OPERATION_FAILURE_REASON_STAGED_UPDATE_NOT_APPLIED", -1,
         " run AC:2967214010,PD:0.0 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img"},
    };
    for (const Case& c : cases) {
        for (int ignored = 0; ignored < 2; ++ignored) {
            fs::remove_all(dir / "S");
            nlohmann::json d = c.on ? machine(c.on) : activationServer();
            nlohmann::json& bmic = d["controllers"][0]["bmic"];
            if (!c.on)
                bmic["firmware"]["rom_inactive"] = "3.00";
            if (!c.before.empty()) {
                ASSERT_EQ(vornSim(save(d) + c.before + " --yes </dev/null").status, 0) << c.name;
            }
            if (ignored && c.opcode) {
                nlohmann::json fault = {{"opcode", c.opcode}, {"write", true}, {"kind", "ignored"}, {"times", 0}};
                if (c.parameter >= 0)
                    fault["parameter"] = c.parameter;
                bmic["faults"].push_back(fault);
            }
            if (ignored && !c.opcode)
                for (nlohmann::json& function : d["pci"])
                    if (function.contains("nvme"))
                        function["nvme"]["commit_ignored"] = true;
            const std::string m = save(d);
            const Outcome r = vornSim(m + c.run + " --yes </dev/null");
            const std::string what = std::string(c.name) + (ignored ? ", ignored" : "");
            EXPECT_EQ(r.status, ignored ? 1 : 0) << what << "\n" << r.out << r.err;
            EXPECT_EQ(contains(r.out + r.err, c.reason), ignored == 1) << what << "\n" << r.out << r.err;
        }
    }
}

// An activation asked to happen now that the controller answered and
// did not carry out, with its identify failing from then on: what it runs
// afterwards is not known, so the activation is not confirmed (never a
// success, and not said to have been refused either).
TEST_F(FlashConfirm, ActivationAtOnceNotReadBackIsNotConfirmed)
{
    const std::string activation =
        " run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE ATTR_NAME_CMD=ATTR_VALUE_CMD_OFA_";
    const struct {
        const char* run;
        int parameter;
    } cases[] = {
        {"INITIATE ATTR_NAME_OFA_INITIATE_DELAY=0", 2},
        {"SOFT_RESET", 5},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "S");
        nlohmann::json d = activationServer();
        nlohmann::json& bmic = d["controllers"][0]["bmic"];
        bmic["faults"].push_back({{"opcode", "0xD4"}, {"write", true}, {"kind", "ignored"}, {"times", 0},
                                  {"parameter", c.parameter}});
        bmic["faults"].push_back(
            {{"opcode", "0x11"}, {"kind", "errno"}, {"error", 5}, {"times", 0}, {"after_write", "0xD4"}});
        const Outcome r = vornSim(save(d) + activation + c.run + " --yes </dev/null");
        EXPECT_EQ(r.status, 1) << c.run << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_CONFIRMED"))
            << c.run << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "ACTIVATION_NOT_APPLIED")) << c.run << "\n" << r.out;
        // Nothing was read after it: neither the revision nor what is
        // pending is shown from the look before.
        EXPECT_TRUE(contains(r.out, "Firmware after: (not read)")) << c.run << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "Firmware pending: 9.99")) << c.run << "\n" << r.out;
    }
}

// A switch of the active image that the controller took, with its
// identify failing from then on: the switch is not said to have failed
// (trying again would switch back) but to be accepted and not confirmed,
// with where to look first.
TEST_F(FlashConfirm, ImageSwitchNotReadBackSaysToLookBeforeTryingAgain)
{
    nlohmann::json d = machine("rack-server");
    nlohmann::json& bmic = d["controllers"][0]["bmic"];
    bmic["firmware"] = {{"rom_inactive", "3.00"}};
    bmic["faults"].push_back({{"opcode", "0x11"}, {"kind", "errno"}, {"error", 5}, {"times", 0}, {"after_write", "0xFC"}});
    const std::string m = save(d);
    const Outcome r = vornSim(m + " run AC:2967214010 OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE --yes </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ACTIVE_IMAGE_NOT_CONFIRMED")) << r.out;
    EXPECT_TRUE(contains(r.err, "the switch was accepted and could not be confirmed; look with 'vorn show "
                                "AC:2967214010' before trying again"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "did not succeed")) << r.err;
}

// The controller reports a carrier's version in one byte, its major
// number. A flash that moves the major number shows as changed; one whose
// versions share it (1.00 to 1.50, as the carrier itself runs afterwards)
// is neither changed nor unchanged by what the controller reports: not
// read, said in words, and --verify fails it.
TEST_F(FlashConfirm, CarrierVersionBelowTheMajorNumberIsNotRead)
{
    struct Case {
        const char* image;
        int status;
        const char* verdict;
        const char* words;  // on standard error, or null
    } cases[] = {
        {"2.00", 0, "changed", nullptr},
        {"1.50", 1, "not_read", "reports 1 before and after"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        // The rack server's first controller as a board that flashes
        // drive carriers, carriers authenticated, drive 0 in a carrier
        // running 1.00.
        nlohmann::json d = machine("rack-server");
        for (nlohmann::json& function : d["pci"])
            if (function["address"] == "0000:03:00.0") {
                function["device"] = "0x0004";
                function["subsystem_vendor"] = "0x7e58";
                function["subsystem_device"] = "0x0301";
            }
        nlohmann::json& bmic = d["controllers"][0]["bmic"];
        bmic["carriers"] = {{"0", "1.00"}};
        bmic["pages"] = {{{"page", 6}, {"subpage", 1}, {"hex", "000001"}}};
        const std::string m = save(d);
        write("carrier.img", SimFirmwareImage(6, c.image, 4096, 5));
        const Outcome r = vornSim(m + " run AC:2967214010,PD:0.0 OPERATION_WRITE_FLASH_DRIVE_KESTRUNE "
                                      "--image carrier.img --yes --verify --json </dev/null");
        EXPECT_EQ(r.status, c.status) << c.image << "\n" << r.out << r.err;
        const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << c.image << r.out << r.err;
        EXPECT_EQ(out["firmware"].value("verdict", ""), c.verdict) << c.image << out["firmware"].dump();
        if (c.words) {
            EXPECT_TRUE(contains(r.err, c.words)) << c.image << r.err;
            EXPECT_TRUE(contains(r.err, "only its major version")) << c.image << r.err;
            EXPECT_TRUE(contains(out["firmware"].value("reason", ""), "only its major version"))
                << out["firmware"].dump();
        }
        // The carrier itself runs the image.
        const nlohmann::json state = nlohmann::json::parse(readFile(dir / "S"), nullptr, false);
        EXPECT_EQ(state["controllers"]["ciss-a"]["carriers"].value("0", ""), c.image) << state.dump();
    }
}

} // namespace
