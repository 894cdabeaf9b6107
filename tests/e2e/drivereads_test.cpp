// The physical drive read as a user sees it: a SAS hard disk of the raid
// server shown whole, and the two units of its dual-actuator drive.
#include "machinejson.h"
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

class DriveReads : public VornTest {
protected:
    std::map<std::string, std::string> shown(const std::string& id)
    {
        return ShownAttributes(vornSim("raid-server show '" + id + "' --json"));
    }
};

TEST_F(DriveReads, ASasHardDiskShowsWhatTheControllerAndTheDriveReport)
{
    std::map<std::string, std::string> a = shown("AC:2967214010,PD:0.0");
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_INTERFACE", "ATTR_VALUE_INTERFACE_SAS"},
        {"ATTR_NAME_PROTOCOL", "ATTR_VALUE_PROTOCOL_SAS"},
        {"ATTR_NAME_MEDIA_TYPE", "ATTR_VALUE_MEDIA_TYPE_HDD"},
        {"ATTR_NAME_WWID", "5000C500000A0000"},
        {"ATTR_NAME_DRIVE_UNIQUE_ID", "5000C500000A0000"},
        {"ATTR_NAME_DRIVE_UNIQUE_ID_LONG", "5000C500000A00000000000000000000"},
        {"ATTR_NAME_ROTATIONAL_SPEED", "10000"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK"},
        {"ATTR_NAME_BLOCK_SIZE", "512"},
        {"ATTR_NAME_TOTAL_BLOCKS", "1758174768"},
        {"ATTR_NAME_NATIVE_BLOCK_SIZE", "4096"},
        {"ATTR_NAME_MNP_SERVICE_HOURS", "100"},
        {"ATTR_NAME_MNP_SECTORS_READ", "123456789"},
        {"ATTR_NAME_MNP_SECTORS_WRITTEN", "987654321"},
        {"ATTR_NAME_MNP_HOT_PLUG_COUNT", "2"},
        {"ATTR_NAME_ARRAY_DRIVE", "ATTR_VALUE_ARRAY_DRIVE_SAS_HDD"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
    EXPECT_EQ(trimmed(a["ATTR_NAME_SERIAL_NUMBER"]), "RSA0000");
    EXPECT_TRUE(contains(a["ATTR_NAME_DRIVE_MODEL"], "SAS 900GB"));
    EXPECT_EQ(trimmed(a["ATTR_NAME_FIRMWARE_REVISION"]), "1.00");
    EXPECT_FALSE(a["ATTR_NAME_MARKETING_BLOCKS"].empty());
    // The sim leaves this counter unset.
    EXPECT_EQ(a.count("ATTR_NAME_MNP_FAILED_READ_RECOVERS"), 0u);
}

TEST_F(DriveReads, EachUnitOfTheDualActuatorDriveShowsBothUnitsAndTheLongIdentifier)
{
    for (const char* unit : {"AC:2967214010,PD:9500.0", "AC:2967214010,PD:9501.1"}) {
        SCOPED_TRACE(unit);
        std::map<std::string, std::string> a = shown(unit);
        EXPECT_EQ(a["ATTR_NAME_LUN_COUNT"], "2");
        EXPECT_EQ(a["ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT"], "2");
        EXPECT_EQ(a["ATTR_NAME_DRIVE_UNIQUE_ID"], "5000C500000A00095000C500000A0109");
        EXPECT_EQ(a["ATTR_NAME_DRIVE_UNIQUE_ID_LONG"], "5000C500000A00095000C500000A0109");
    }
}

TEST_F(DriveReads, AFailedDriveAndTheOtherDriveKinds)
{
    EXPECT_EQ(shown("AC:2967214010,PD:6.0")["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA");
    EXPECT_EQ(shown("AC:2967214010,PD:1.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SATA");
    EXPECT_EQ(shown("AC:2967214010,PD:2.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SAS_SSD");
    EXPECT_EQ(shown("AC:2967214010,PD:3.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SATA_SSD");
}

// A drive whose sanitize failed is not a healthy drive, and one whose
// sanitize runs is erasing: the raid server's second controller reads the
// erase state from its SAS and SATA drives directly, of 512-byte and of
// 4096-byte blocks alike, and each shows its state, never STATUS_OK.
TEST_F(DriveReads, AFailedOrRunningSanitizeShowsOnTheDriveOfEitherBusAndBlockSize)
{
    const struct
    {
        const char* drive;
        const char* unit;
        bool sata;
        unsigned int blockSize;
        bool failed;  // else running
    } rows[] = {
        {"pqi-b:disk2", "PD:2.0", false, 512, true},   {"pqi-b:disk3", "PD:3.0", true, 512, true},
        {"pqi-b:disk8", "PD:8.0", false, 4096, true},  {"pqi-b:disk9", "PD:9.0", true, 4096, true},
        {"pqi-b:disk10", "PD:10.0", false, 4096, false}, {"pqi-b:disk11", "PD:11.0", true, 4096, false},
    };
    const fs::path machine = dir / "sanitize-states.json";
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "raid-server.json"));
        for (nlohmann::json& controller : description["controllers"]) {
            if (controller["id"] != "pqi-b")
                continue;
            for (nlohmann::json& drive : controller["physical"])
                for (const auto& row : rows) {
                    if (drive["id"] != row.drive)
                        continue;
                    drive["sata"] = row.sata;
                    drive["block_size"] = row.blockSize;
                    drive["sanitize"] = row.failed ? nlohmann::json{{"failed", true}}
                                                   : nlohmann::json{{"in_progress", true}, {"progress", 0x8000}};
                }
        }
        std::ofstream(machine) << description.dump();
    }
    for (const auto& row : rows) {
        const std::string id = std::string("AC:355004446,") + row.unit;
        std::map<std::string, std::string> a =
            ShownAttributes(vornSim("'" + machine.string() + "' show '" + id + "' --json"));
        const std::string what = id + (row.sata ? " SATA " : " SAS ") + std::to_string(row.blockSize);
        EXPECT_EQ(a["ATTR_NAME_INTERFACE"].find("_4K") != std::string::npos, row.blockSize == 4096) << what;
        if (row.failed) {
            EXPECT_EQ(a["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_ERASE_FAILED") << what;
            EXPECT_EQ(a["ATTR_NAME_ERASE_STATUS"], "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED") << what;
        } else {
            EXPECT_EQ(a["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS") << what;
            EXPECT_EQ(a["ATTR_NAME_SANITIZE_ERASE_RUNNING"], "ATTR_VALUE_SANITIZE_ERASE_RUNNING_TRUE") << what;
        }
    }
}

// A CRESTOVIK controller whose drives vorn asks for their sanitize
// support itself, its drive `id` made a SATA disk when `sata`, with the
// vendor sanitize page (ATA log D0h or VPD page D0h) reporting `methods`
// when not 0, its sanitize state `sanitize` when given, and the replies
// whose CDB begins with `cdb` coming back `length` bytes long (none cut
// when `cdb` is empty). `driver` names the
// controller's driver: smartpqi reports no residual count for a
// pass-through, the CISS driver does.
fs::path WithSanitizeReply(const fs::path& dir, const std::string& driver, const std::string& id, bool sata,
                           unsigned char methods, const std::string& cdb, unsigned int length,
                           const nlohmann::json& sanitize = nlohmann::json())
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "raid-server.json"));
    for (nlohmann::json& pci : description["pci"])
        if (pci["address"] == "0000:05:00.0")
            pci["driver"] = driver;
    std::vector<unsigned char> page(60, 0);
    page[1] = 0xD0;
    page[3] = 0x38;
    page[29] = 0x30;  // overwrite time
    page[31] = 0x20;  // block erase time
    page[42] = methods;
    page[46] = page[47] = 0x01;
    std::string hex;
    for (unsigned char byte : page) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    bool found = false;
    E2e::ForEachObject(description, [&](nlohmann::json& node) {
        if (!node.contains("id") || node["id"] != id)
            return;
        found = true;
        if (sata)
            node["sata"] = true;
        if (methods != 0 && sata)
            node["ata_logs"] = {{"D0", hex}};
        else if (methods != 0)
            node["vpd_page_d0"] = hex;
        if (!sanitize.is_null())
            node["sanitize"] = sanitize;
        if (!cdb.empty())
            node["short_reply"] = {{{"cdb", cdb}, {"length", length}}};
    });
    EXPECT_TRUE(found) << id;
    const fs::path path = dir / ("sanitize-" + driver + "-" + id.substr(id.find(':') + 1) + ".json");
    std::ofstream(path) << description.dump();
    return path;
}

// A sanitize capability is decided only from bytes the drive sent: IDENTIFY
// word 59, the ATA log directory's D0h entry, the sanitize page (log D0h,
// VPD D0h: 60 bytes) and REPORT SUPPORTED OPERATION CODES bytes 1 and 5.
// A page or entry cut short is passed over for the next source; the last
// source cut short leaves the capability unknown (nothing shown) instead
// of "not supported" or a method read as absent from the zero fill.
TEST_F(DriveReads, ASanitizeCapabilityPastTheEndOfAShortReplyIsNotRead)
{
    // Expected: null when no sanitize support is shown, else the four
    // methods crypto scramble, block erase, overwrite, unrestricted as T/F.
    const struct
    {
        const char* reply;
        bool sata;
        unsigned char methods;
        const char* cdb;
        unsigned int length;
        const char* shown;
    } replies[] = {
        {"ATA: identify whole", true, 0, "", 0, "TTTT"},
        {"ATA: identify cut before word 59's high byte", true, 0, "85", 119, nullptr},
        {"ATA: identify ending with word 59", true, 0, "85", 120, "TTTT"},
        {"ATA: log D0h whole", true, 0x0A, "", 0, "TFTT"},
        {"ATA: log D0h cut before its unrestricted bits", true, 0x0A, "85090e0000000100d0", 44, "TTTT"},
        {"ATA: log directory cut inside the D0h entry", true, 0x0A, "85090e000000010000", 417, "TTTT"},
        {"SCSI: three service actions whole", false, 0, "", 0, "TTTT"},
        {"SCSI: service action replies cut before the support byte", false, 0, "a30c0248", 1, nullptr},
        {"SCSI: service action replies cut before the usage bits", false, 0, "a30c0248", 5, nullptr},
        {"SCSI: service action replies ending with the usage bits", false, 0, "a30c0248", 6, "TTTT"},
        {"SCSI: VPD page D0h whole", false, 0x0A, "", 0, "TFTT"},
        {"SCSI: VPD page D0h cut before its unrestricted bits", false, 0x0A, "1201d0", 44, "TTTT"},
    };
    static const char* const methods[] = {"ATTR_NAME_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED",
                                          "ATTR_NAME_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED",
                                          "ATTR_NAME_SANITIZE_METHOD_OVERWRITE_SUPPORTED",
                                          "ATTR_NAME_SANITIZE_UNRESTRICTED_SUPPORTED"};
    for (const auto& reply : replies) {
        const std::string what = reply.reply;
        const std::string id = reply.sata ? "pqi-b:disk3" : "pqi-b:disk2";
        const fs::path machine =
            WithSanitizeReply(dir, "qvdrv01", id, reply.sata, reply.methods, reply.cdb, reply.length);
        std::map<std::string, std::string> a = ShownAttributes(
            vornSim("'" + machine.string() + "' show 'AC:355004446,PD:" + id.substr(id.size() - 1) + ".0' --json"));
        ASSERT_EQ(a["ATTR_NAME_PROTOCOL"], reply.sata ? "ATTR_VALUE_PROTOCOL_SATA" : "ATTR_VALUE_PROTOCOL_SAS")
            << what;
        EXPECT_EQ(a["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_OK") << what;
        if (!reply.shown) {
            EXPECT_EQ(a.count("ATTR_NAME_SANITIZE_ERASE_SUPPORTED"), 0u)
                << what << ": " << a["ATTR_NAME_SANITIZE_ERASE_SUPPORTED"];
            for (const char* method : methods)
                EXPECT_EQ(a.count(method), 0u) << what << ": " << method;
            continue;
        }
        EXPECT_EQ(a["ATTR_NAME_SANITIZE_ERASE_SUPPORTED"], "ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_TRUE") << what;
        for (int i = 0; i < 4; ++i) {
            const std::string name = methods[i];
            const std::string value = "ATTR_VALUE" + name.substr(9) + (reply.shown[i] == 'T' ? "_TRUE" : "_FALSE");
            EXPECT_EQ(a[name], value) << what;
        }
    }
}

// A SAS drive's sanitize progress is the sense-key-specific field of its
// REQUEST SENSE reply (bytes 15 to 17 of fixed-format sense): a reply that
// ends before it leaves the percentage not read (not shown), while the
// erase still shows as running.
TEST_F(DriveReads, ASanitizeProgressPastTheEndOfAShortSenseIsNotRead)
{
    const struct
    {
        const char* reply;
        unsigned int length;  // 0: whole
        const char* percent;  // null: not shown
    } replies[] = {
        {"sense whole", 0, "1"},
        {"sense cut before the sense-key-specific field", 15, nullptr},
        {"sense cut inside the progress", 16, nullptr},
        {"sense cut before the progress's low byte", 17, nullptr},
    };
    for (const auto& reply : replies) {
        const std::string what = reply.reply;
        // 01C0h of 10000h is 0.68 %: 1 whole, 0 without its low byte.
        const fs::path machine = WithSanitizeReply(dir, "qvdrv01", "pqi-b:disk2", false, 0,
                                                   reply.length ? "03" : "", reply.length,
                                                   {{"in_progress", true}, {"progress", 0x01C0}});
        std::map<std::string, std::string> a =
            ShownAttributes(vornSim("'" + machine.string() + "' show 'AC:355004446,PD:2.0' --json"));
        EXPECT_EQ(a["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS") << what;
        EXPECT_EQ(a["ATTR_NAME_SANITIZE_ERASE_RUNNING"], "ATTR_VALUE_SANITIZE_ERASE_RUNNING_TRUE") << what;
        if (reply.percent)
            EXPECT_EQ(a["ATTR_NAME_ERASE_PERCENT_COMPLETE"], reply.percent) << what;
        else
            EXPECT_EQ(a.count("ATTR_NAME_ERASE_PERCENT_COMPLETE"), 0u)
                << what << ": " << a["ATTR_NAME_ERASE_PERCENT_COMPLETE"];
    }
}

// The named machine with the drive of `serial` reporting a rotation rate
// of `rate` (1: a solid-state drive; 0: none reported), in VPD page B1h or
// only in mode page 04h, and the replies whose CDB begins with `cdb`
// coming back `length` bytes long (none cut when `cdb` is empty);
// `noGeneric` takes the drive's SCSI generic node away, leaving its
// disk's.
fs::path WithRotation(const fs::path& dir, const std::string& machine, const std::string& serial, unsigned int rate,
                      bool inModePage, const std::string& cdb, unsigned int length, bool noGeneric)
{
    nlohmann::json description = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    bool found = false;
    E2e::ForEachObject(description, [&](nlohmann::json& node) {
        if (!node.contains("serial") || node["serial"] != serial)
            return;
        found = true;
        node["rotation"] = rate;
        node["rotation_in_mode_page"] = inModePage;
        if (!cdb.empty())
            node["short_reply"] = {{{"cdb", cdb}, {"length", length}}};
        if (noGeneric)
            node.erase("sg");
    });
    EXPECT_TRUE(found) << machine << " " << serial;
    const fs::path path = dir / (machine + "-rotation-" + serial + ".json");
    std::ofstream(path) << description.dump();
    return path;
}

// The medium a drive shows: its media type (none when `media` is null) and
// its interface value, any "_4K" form aside.
void ExpectMedium(std::map<std::string, std::string>& shown, const char* media, const char* interface,
                  const std::string& what)
{
    if (media == nullptr)
        EXPECT_EQ(shown.count("ATTR_NAME_MEDIA_TYPE"), 0u) << what << ": " << shown["ATTR_NAME_MEDIA_TYPE"];
    else
        EXPECT_EQ(shown["ATTR_NAME_MEDIA_TYPE"], media) << what;
    std::string value = shown["ATTR_NAME_INTERFACE"];
    if (value.size() > 3 && value.compare(value.size() - 3, 3, "_4K") == 0)
        value.erase(value.size() - 3);
    EXPECT_EQ(value, interface) << what;
}

// A rotation rate the drive did not send is not read: a page B1h or mode
// page 04h that came back before the rate's two bytes leaves the medium
// unknown (no media type, the interface's unknown form), where a drive
// that reports no rate (0) is a hard disk and a whole reply of 1 a
// solid-state drive; on every route whose drives are read by the SCSI
// reader.
TEST_F(DriveReads, ARotationRatePastTheEndOfAShortReplyIsNotRead)
{
    const E2e::DriveRoute routes[] = {
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3DISK0", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3DISK1", true},
        {"CSMI SSP pass-through", "hba-server", "E1DISK0", false},
    };
    const struct
    {
        const char* reply;
        unsigned int rate;
        bool inModePage;
        const char* cdb;
        unsigned int length;
        const char* media;      // null: not published
        const char* interface;  // before any "_4K"
    } replies[] = {
        {"page B1h whole", 1, false, "", 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"page B1h, its header only", 1, false, "1201b1", 4, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"page B1h, one byte of the rate", 1, false, "1201b1", 5, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"mode page 04h whole", 1, true, "", 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"mode page 04h, cut before the rate", 1, true, "5a0804", 28, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"no rate reported", 0, false, "", 0, "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SAS"},
    };
    for (const auto& r : routes) {
        for (const auto& reply : replies) {
            const std::string what = std::string(r.route) + ", " + reply.reply;
            const fs::path machine = WithRotation(dir, r.machine, r.serial, reply.rate, reply.inModePage, reply.cdb,
                                                  reply.length, r.noGeneric);
            std::map<std::string, std::string> a =
                ShownAttributes(vornSim("'" + machine.string() + "' show '" + r.serial + "' --json"));
            ASSERT_EQ(a["ATTR_NAME_PROTOCOL"], "ATTR_VALUE_PROTOCOL_SAS") << what;
            ExpectMedium(a, reply.media, reply.interface, what);
        }
    }
}

// The same for a SATA disk read by ATA IDENTIFY DEVICE (ATA PASS-THROUGH):
// an identify that came back before word 217's two bytes leaves the medium
// unknown, where a whole one reporting no rate (0) is a hard disk and one
// reporting 1 a solid-state drive; on every route whose SATA disks are read
// by identify. As far as the kernel tells: libata (an AHCI port's disk)
// reports no residual for ATA PASS-THROUGH, so there a cut identify comes
// back whole, zero past the cut, and word 217 holds what came of it.
TEST_F(DriveReads, ARotationWordPastTheEndOfAShortIdentifyIsNotRead)
{
    const std::string libataRoute = "SG_IO on an AHCI port's disk";
    const E2e::DriveRoute routes[] = {
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3SATA2", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3SATA2", true},
        {"SG_IO on an AHCI port's disk", "hba-server", "AHCI0SATA0", false},
    };
    const struct
    {
        const char* reply;
        unsigned int rate;
        unsigned int length; // 0: whole
        const char* media;     // null: not published
        const char* interface; // before any "_4K"
    } replies[] = {
        {"identify whole", 1, 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SATA_SSD"},
        {"identify cut before word 217", 1, 434, nullptr, "ATTR_VALUE_INTERFACE_SATA_UNKNOWN"},
        {"identify with one byte of word 217", 1, 435, nullptr, "ATTR_VALUE_INTERFACE_SATA_UNKNOWN"},
        {"identify ending with word 217", 1, 436, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SATA_SSD"},
        {"no rate reported", 0, 0, "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SATA"},
    };
    for (const auto& r : routes) {
        for (const auto& reply : replies) {
            const std::string what = std::string(r.route) + ", " + reply.reply;
            const fs::path machine = WithRotation(dir, r.machine, r.serial, reply.rate, false,
                                                  reply.length != 0 ? "85" : "", reply.length, r.noGeneric);
            std::map<std::string, std::string> a =
                ShownAttributes(vornSim("'" + machine.string() + "' show '" + r.serial + "' --json"));
            ASSERT_EQ(a["ATTR_NAME_PROTOCOL"], "ATTR_VALUE_PROTOCOL_SATA") << what;
            if (r.route == libataRoute && reply.length != 0) {
                // The rate's low byte (1) came back or the word is zero.
                if (reply.length > 434)
                    ExpectMedium(a, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SATA_SSD", what);
                else
                    ExpectMedium(a, "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SATA", what);
            } else {
                ExpectMedium(a, reply.media, reply.interface, what);
            }
            // The fields the cut identify still holds are read.
            EXPECT_EQ(trimmed(a["ATTR_NAME_SERIAL_NUMBER"]), r.serial) << what;
        }
    }
}

}  // namespace
