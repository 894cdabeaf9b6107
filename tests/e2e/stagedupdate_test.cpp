// Staged drive update end to end: vorn run stages a drive's firmware with
// its array controller on a simulated rack server whose state outlives each
// run (vorn-sim --state), the status read fills a --buffer, and only the
// reboot (vorn-sim --reboot) runs the staged request against the drive.
#include "vornrun.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

// A firmware image of the simulated machine (sim/README.md, "Firmware
// images"), built here from the documented layout.
std::vector<unsigned char> Image(unsigned char kind, const std::string& revision, std::uint32_t length)
{
    std::vector<unsigned char> image(length, 0);
    const std::string magic = "VSIM";
    std::copy(magic.begin(), magic.end(), image.begin());
    image[4] = kind;
    for (std::size_t i = 0; i < 8; ++i)
        image[8 + i] = i < revision.size() ? static_cast<unsigned char>(revision[i]) : ' ';
    for (int i = 0; i < 4; ++i)
        image[16 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    for (std::size_t i = 24; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 13);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, image.data(), 20);
    crc = crc32(crc, image.data() + 24, static_cast<uInt>(image.size() - 24));
    for (int i = 0; i < 4; ++i)
        image[20 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return image;
}

std::vector<unsigned char> DiskImage(const std::string& revision, std::uint32_t length)
{
    return Image(1, revision, length);
}

// Offsets in the 156-byte status reply: the staged request's status block,
// then its request block.
const std::size_t kGlobalStatus = 4, kStatus = 8, kOldRom = 28, kSenseKey = 41, kDeviceRevision = 120;
// dwStatus as the simulated controller writes it.
const std::uint32_t kQueued = 2, kUpdated = 3, kFailed = 4;

std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class StagedUpdate : public VornTest {
protected:
    std::string sim(const std::string& args, bool reboot = false)
    {
        return "--state '" + (dir / "S").string() + "' " + (reboot ? "--reboot " : "") + "rack-server " + args;
    }

    // The unique id of the drive whose serial number is `serial` (the
    // controller pads it with blanks).
    std::string driveWithSerial(const std::string& serial)
    {
        Outcome tree = vornSim(sim("discover --json"));
        EXPECT_EQ(tree.status, 0) << tree.err;
        std::vector<nlohmann::json> open = {nlohmann::json::parse(tree.out)["root"]};
        while (!open.empty()) {
            nlohmann::json node = open.back();
            open.pop_back();
            if (node.value("type", "") == "ATTR_VALUE_TYPE_PHYSICAL_DRIVE" &&
                contains(vornSim(sim("show " + node["id"].get<std::string>() + " --attributes")).out,
                         "ATTR_NAME_SERIAL_NUMBER = " + serial))
                return node["id"];
            if (node.contains("children"))
                for (const nlohmann::json& child : node["children"])
                    open.push_back(child);
        }
        return std::string();
    }

    std::string revision(bool reboot = false)
    {
        const std::string out = vornSim(sim("show " + drive + " --attributes", reboot)).out;
        const std::string key = "ATTR_NAME_FIRMWARE_REVISION = ";
        const std::size_t at = out.find(key);
        if (at == std::string::npos)
            return std::string();
        return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }

    Outcome stage(const std::string& image)
    {
        return vornSim(sim("run " + drive + " OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image " + image +
                           " --yes </dev/null"));
    }

    // The 156 bytes of the status read (empty when it failed).
    std::vector<unsigned char> status()
    {
        Outcome read = vornSim(sim("run " + drive + " OPERATION_SENSE_DEFERRED_UPDATE_STATUS --buffer 156 --json"));
        EXPECT_EQ(read.status, 0) << read.out << read.err;
        const nlohmann::json out = nlohmann::json::parse(read.out, nullptr, false);
        if (!out.is_object() || !out.contains("buffer"))
            return {};
        const std::string hex = out["buffer"].get<std::string>();
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        EXPECT_EQ(bytes.size(), 156u);
        return bytes.size() == 156 ? bytes : std::vector<unsigned char>();
    }

    std::string drive;
};

TEST_F(StagedUpdate, TheNewRevisionRunsOnlyAfterTheReboot)
{
    drive = driveWithSerial("SAS0A0001");
    ASSERT_FALSE(drive.empty());
    const std::string old = revision();
    ASSERT_FALSE(old.empty());
    write("new.img", DiskImage("B002", 70000));
    Outcome staged = stage("new.img");
    EXPECT_EQ(staged.status, 0) << staged.out << staged.err;
    EXPECT_TRUE(contains(staged.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << staged.out;
    // The old revision is what a staged update promises until the reboot:
    // a note, not the warning of a flash that did not take.
    EXPECT_TRUE(contains(staged.err, "takes effect at the next reboot")) << staged.err;
    EXPECT_FALSE(contains(staged.err, "reports no pending revision")) << staged.err;

    std::vector<unsigned char> queued = status();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(Le32(queued, kStatus), kQueued);
    EXPECT_EQ(Le32(queued, kGlobalStatus), 0u);
    EXPECT_EQ(std::string(queued.begin() + kOldRom, queued.begin() + kOldRom + old.size()), old);
    EXPECT_EQ(std::string(queued.begin() + kDeviceRevision, queued.begin() + kDeviceRevision + old.size()), old);
    EXPECT_EQ(revision(), old) << "staged, not yet run";

    EXPECT_EQ(revision(true), "B002");
    std::vector<unsigned char> updated = status();
    ASSERT_FALSE(updated.empty());
    EXPECT_EQ(Le32(updated, kStatus), kUpdated);
    EXPECT_EQ(Le32(updated, kGlobalStatus), 1u);
    // The request ran once: a second reboot keeps what runs.
    EXPECT_EQ(revision(true), "B002");
}

// A staged image whose firmware the drive refuses: the request fails at
// the reboot, the status names the drive's refusal, the old revision runs.
TEST_F(StagedUpdate, ACorruptImageLeavesTheOldRevision)
{
    drive = driveWithSerial("SAS0A0001");
    ASSERT_FALSE(drive.empty());
    const std::string old = revision();
    ASSERT_FALSE(old.empty());
    std::vector<unsigned char> corrupt = DiskImage("B003", 70000);
    corrupt[50000] ^= 0x01;
    write("corrupt.img", corrupt);
    Outcome staged = stage("corrupt.img");
    EXPECT_EQ(staged.status, 0) << "the controller does not look inside the firmware" << staged.out << staged.err;

    Outcome reboot = vornSim(sim("", true));
    EXPECT_EQ(reboot.status, 0) << reboot.out << reboot.err;
    EXPECT_EQ(revision(), old);
    std::vector<unsigned char> failed = status();
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(Le32(failed, kStatus), kFailed);
    EXPECT_EQ(Le32(failed, kGlobalStatus), 2u);
    EXPECT_EQ(failed[kSenseKey], 0x05) << "ILLEGAL REQUEST from the drive";
}

// The controller's own flashed firmware waits for a reset; the reboot is
// one.
TEST_F(StagedUpdate, TheRebootRunsTheControllersPendingFirmware)
{
    Outcome tree = vornSim(sim("discover --json"));
    ASSERT_EQ(tree.status, 0) << tree.err;
    std::string id;
    std::vector<nlohmann::json> open = {nlohmann::json::parse(tree.out)["root"]};
    while (!open.empty() && id.empty()) {
        nlohmann::json node = open.back();
        open.pop_back();
        if (node.value("type", "") == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER" &&
            contains(vornSim(sim("show " + node["id"].get<std::string>() + " --attributes")).out,
                     "ATTR_NAME_FIRMWARE_VERSION = 4.02\n"))
            id = node["id"];
        if (node.contains("children"))
            for (const nlohmann::json& child : node["children"])
                open.push_back(child);
    }
    ASSERT_FALSE(id.empty());
    write("ctrl.img", Image(3, "5.10", 2 * 16384 + 100));
    Outcome flashed =
        vornSim(sim("run " + id + " OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image ctrl.img --yes </dev/null"));
    ASSERT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    std::string shown = vornSim(sim("show " + id + " --attributes")).out;
    EXPECT_TRUE(contains(shown, "ATTR_NAME_FIRMWARE_VERSION = 4.02\n")) << shown;
    EXPECT_TRUE(contains(shown, "ATTR_NAME_FIRMWARE_VERSION_PENDING = 5.10\n")) << shown;

    shown = vornSim(sim("show " + id + " --attributes", true)).out;
    EXPECT_TRUE(contains(shown, "ATTR_NAME_FIRMWARE_VERSION = 5.10\n")) << shown;
    EXPECT_FALSE(contains(shown, "ATTR_NAME_FIRMWARE_VERSION_PENDING =")) << shown;
}

} // namespace
