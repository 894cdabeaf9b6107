// The SCSI command families against scsi_debug on the real kernel: the
// standard commands and page readers held against sg_inq, sg_vpd, sg_modes and the raw SG_IO
// answers, the commands scsi_debug does not know failing with their sense,
// firmware downloads with the unit attentions scsi_debug raises, and the
// iterators over what the operating-system layer discovers. Every group
// leaves no unit attention behind.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"
#include "scsidebugsetup.h"

#include "deviceiterators.h"
#include "devicehandle.h"
#include "enclosurecommands.h"
#include "firmwaredownload.h"
#include "lunhostcommands.h"
#include "pagereaders.h"
#include "standardscsicommands.h"
#include "storageadapteriterator.h"
#include "sysmoddiscovery.h"
#include "transportmixins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Probe;

namespace {

// Gives a check its failure detail. An unknown opcode, for instance, reads "status 02 key 5 asc 20
// ascq 00", 30 characters, so the 64-byte buffer leaves room.
std::string Sense(const ScsiCommand& c)
{
    char text[64];
    std::snprintf(text, sizeof text, "status %02X key %X asc %02X ascq %02X", c.bScsiStatus(), c.bSenseKey(), c.bASC(),
                  c.bASCQ());
    return text;
}

} // namespace

// Reads each page twice, once through the typed reader and once through raw SG_IO or an sg3_utils
// tool, so a decoding mistake shows up as a difference between the two. Unit attentions are
// cleared first because a pending one would fail a later command such as LOG SENSE or MODE SENSE
// with its own sense.
KERNEL_CHECK_GROUP(scsicommand_inquiry_and_pages)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    // front() on an empty vector is undefined, so this requirement has to stand before it.
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    KCHECK("no unit attention left from before", ClearAllUnitAttentions());
    const std::string node = nodes.front();
    ConcreteSCSIDevice device(DirectScsiHandle(node));

    // Standard INQUIRY as sg_inq shows it.
    _StandardInquiry inquiry;
    // Zeroed so that fields a short or failed INQUIRY never fills hold no leftover stack bytes
    // when they are compared below.
    std::memset(&inquiry, 0, sizeof inquiry);
    ReportStandardInquiry report(inquiry);
    KCHECK("standard inquiry reads", report(device), Sense(report));
    const std::string tool = Run("sg_inq " + node);
    KCHECK_EQ("vendor as sg_inq", Field(inquiry.vendorId, 8), ToolValue(tool, "Vendor identification"));
    KCHECK_EQ("product as sg_inq", Field(inquiry.productId, 16), ToolValue(tool, "Product identification"));
    KCHECK_EQ("revision as sg_inq", Field(inquiry.productRevision, 4), ToolValue(tool, "Product revision level"));

    // An allocation of 256 goes in 16 bits and gets all 96 bytes.
    const ScsiResult raw = SgIoV3(node, InquiryCdb(96), 96);
    // 256 is 0100h, the smallest length whose low byte is zero: a CDB that carried only eight bits
    // of it would ask for nothing.
    std::vector<unsigned char> big(256, 0);
    SCSIIdentify identify(big.data(), 256);
    KCHECK("INQUIRY of 256 bytes reads", identify(device), Sense(identify));
    // The size test keeps an empty raw reply from passing, since std::equal over an empty range is
    // true. Only the first 96 bytes of the buffer are compared.
    KCHECK("INQUIRY of 256 bytes gets all 96", raw.ok && raw.data.size() == 96 &&
                                                   std::equal(raw.data.begin(), raw.data.end(), big.begin()),
           Hex(big.data(), 8));

    // VPD pages 80h, 83h, 86h as the kernel hands them over raw.
    for (unsigned char page : {0x80, 0x83, 0x86}) {
        const ScsiResult expected = SgIoV3(node, VpdCdb(page, 252), 252);
        std::vector<unsigned char> got(252, 0);
        SCSIReadVPDPage vpd(got.data(), 252, page);
        const std::string what = "VPD " + Hex(&page, 1);
        // The raw read's own success is checked here because the comparison on the next line would
        // hold for an empty reply.
        KCHECK(what + " reads", vpd(device) && expected.ok, Sense(vpd));
        KCHECK(what + " as the raw page", std::equal(expected.data.begin(), expected.data.end(), got.begin()));
        // The page number goes to the tool in decimal, 83h as 131. With -r the page arrives as
        // binary, and stderr is dropped so that no message mixes with it.
        const std::string tool = Run("(sg_vpd -r -p " + std::to_string(page) + " " + node + " 2>/dev/null)");
        // sg_vpd may return fewer than the 252 bytes asked for, so its output is compared as a
        // prefix. The upper bound keeps std::equal inside the buffer, and the lower one rejects a
        // tool that printed nothing.
        KCHECK(what + " as sg_vpd", !tool.empty() && tool.size() <= got.size() &&
                                        std::equal(tool.begin(), tool.end(), reinterpret_cast<const char*>(got.data())),
               std::to_string(tool.size()) + " bytes from sg_vpd");
    }
    VPDPage83 identification;
    KCHECK("VPD 83h decodes", identification(device), Sense(identification));
    const ScsiResult page83 = SgIoV3(node, VpdCdb(0x83, 157), 157);
    size_t rawCount = 0;
    // Counts the descriptors by hand. They start after the 4-byte page header, and each has a
    // 4-byte header of its own whose last byte gives the length that follows: one at offset 4 with
    // length 8 puts the next at 16. A descriptor cut off by the end of the reply is not counted.
    for (size_t at = 4; page83.ok && at + 4 <= page83.data.size() && at < 4u + page83.data[3];
         at += 4u + page83.data[at + 3])
        if (at + 4u + page83.data[at + 3] <= page83.data.size())
            ++rawCount;
    size_t decoded = 0;
    for (auto it = identification.begin(); it != identification.end(); ++it)
        ++decoded;
    KCHECK_EQ("VPD 83h descriptors", decoded, rawCount);
    _VPD_PAGE_86 extended;
    VPDPage86 read86(extended);
    // Byte 1 of a VPD reply repeats the page code, which shows that the reply stored is the one
    // for page 86h.
    KCHECK("VPD 86h reader", read86(device) && extended.header[1] == 0x86, Sense(read86));

    // Log pages: the supported list holds 00h, 0Dh and 2Fh.
    Common::bitset<256ul> pages;
    ReadSupportedLogPages supported(pages);
    KCHECK("supported log pages read", supported(device), Sense(supported));
    KCHECK("log pages 00h, 0Dh, 2Fh listed", pages.test(0x00) && pages.test(0x0D) && pages.test(0x2F));
    _WLL_PAGE_2F_PARAM_0 ie;
    ReadWLLSmartPageParam0 informational(ie);
    // The page code is the low six bits of byte 0; the mask removes the two flag bits above it.
    KCHECK("log page 2Fh reads", informational(device) && (ie.bytes[0] & 0x3F) == 0x2F, Sense(informational));

    // MODE SENSE(10) of every page: a 16-byte header (one block descriptor)
    // and the pages the raw reply lists.
    ModeSense10 mode;
    KCHECK("MODE SENSE(10) 3Fh reads", mode(device), Sense(mode));
    // MODE SENSE(10) has an 8-byte header, and one short block descriptor adds 8 more.
    KCHECK_EQ("mode header with its block descriptor", mode.header().size(), 16u);
    // Byte 1 stays 0 so that block descriptors are not suppressed, 3Fh asks for all pages, and
    // bytes 7 and 8 hold 1000h, the 4096 bytes given as the buffer size below.
    std::vector<uint8_t> modeCdb = {0x5A, 0x00, 0x3F, 0x00, 0, 0, 0, 0x10, 0x00, 0};
    const ScsiResult modes = SgIoV3(node, modeCdb, 4096);
    // The page codes of a MODE SENSE(10) reply, sorted, each once.
    auto pageCodes = [](const std::vector<uint8_t>& reply) {
        std::vector<unsigned char> found;
        if (reply.size() >= 8) {
            // The mode data length in bytes 0 and 1 does not count itself, hence the 2 added:
            // 002Eh means 48 bytes in all. The smaller of that and the bytes received bounds the
            // walk.
            const size_t total = std::min<size_t>(reply.size(), ((reply[0] << 8) | reply[1]) + 2u);
            // Pages begin after the header and the block descriptors, whose length is in bytes 6
            // and 7: 8 + 8 gives 16. Each step adds the page's length byte and its 2-byte header,
            // and the loop condition makes sure that both header bytes can be read.
            for (size_t at = 8u + ((reply[6] << 8) | reply[7]); at + 2 <= total; at += reply[at + 1] + 2u)
                found.push_back(reply[at] & 0x3F);
        }
        // std::unique only removes neighbours, so the sort must come first.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    std::vector<unsigned char> codes;
    // These codes are taken in iteration order and not sorted, so the comparisons below also
    // require the reader to yield them ascending and without repeats.
    for (auto it = mode.begin(); it != mode.end(); ++it)
        codes.push_back(it->first);
    // A failed raw read becomes an empty reply and so an empty list, which cannot equal the
    // non-empty list the check demands.
    const std::vector<unsigned char> rawCodes = pageCodes(modes.ok ? modes.data : std::vector<uint8_t>());
    KCHECK("mode pages as the raw reply", !codes.empty() && codes == rawCodes, Hex(codes.data(), codes.size()));
    const std::string modesTool = Run("(sg_modes -a -r " + node + " 2>/dev/null)");
    KCHECK("mode pages as sg_modes", codes == pageCodes(std::vector<uint8_t>(modesTool.begin(), modesTool.end())),
           std::to_string(modesTool.size()) + " bytes from sg_modes");
    KCHECK("no unit attention left", ClearAllUnitAttentions());
}

// Takes the expected sizes from the driver's settings in sysfs, so the checks follow whatever disk
// size and sector size the module was loaded with.
KERNEL_CHECK_GROUP(scsicommand_capacity_and_blocks)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    KCHECK("no unit attention left from before", ClearAllUnitAttentions());
    // If a setting cannot be read, the sizes stay 0, and an answered capacity will not match them.
    const ScsiDebugSetup setup = ReadScsiDebugSetup();
    ConcreteSCSIDevice device(DirectScsiHandle(nodes.front()));
    READ_CAPACITY_10 capacity10;
    SCSIReadCapacity10 read10(0, capacity10);
    KCHECK("READ CAPACITY(10)", read10(device), Sense(read10));
    // READ CAPACITY returns the last block address, so the count is one more. With 512-byte
    // blocks, address 16383 gives 16384 * 512 = 8388608 bytes, which is 8 MiB. Widening to 64 bits
    // before the addition keeps FFFFFFFFh from wrapping and large products from being cut.
    KCHECK_EQ("capacity(10) as dev_size_mb", (static_cast<uint64_t>(capacity10.returnedLogicalBlockAddress) + 1) *
                                                 capacity10.logicalBlockLength, setup.bytes);
    READ_CAPACITY_16 capacity16;
    SCSIReadCapacity16 read16(0, capacity16);
    KCHECK("READ CAPACITY(16)", read16(device), Sense(read16));
    KCHECK_EQ("capacity(16) block length as sector_size", static_cast<uint32_t>(capacity16.logicalBlockLength),
              setup.logicalBlockSize);
    // The fallback keeps the buffer from being empty when the set-up could not be read.
    const uint32_t block = setup.logicalBlockSize ? setup.logicalBlockSize : 512;
    // Filled with a non-zero value so that, on a disk of zeros, an untouched buffer does not pass
    // for data read.
    std::vector<unsigned char> blocks(block * 2, 0xEE);
    SCSIRead10 read(0, blocks.data(), static_cast<unsigned int>(blocks.size()), static_cast<unsigned short>(block));
    KCHECK("READ(10) of two blocks", read(device), Sense(read));
    // Block address 0 in bytes 2 to 5 and a count of 2 in bytes 7 and 8, the same range as the
    // typed read above.
    std::vector<uint8_t> readCdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    const ScsiResult raw = SgIoV3(nodes.front(), readCdb, block * 2);
    KCHECK("READ(10) as the raw read", raw.ok && std::equal(raw.data.begin(), raw.data.end(), blocks.begin()));
    std::vector<unsigned char> opcodes(64, 0);
    SCSIReportSupportedOpCodes rsoc(opcodes.data(), 64, 0x28, 0, 1);
    // The low three bits of byte 1 are the SUPPORT field, where 3 means that the command is
    // supported as the standard defines it.
    KCHECK("REPORT SUPPORTED OPERATION CODES for READ(10)", rsoc(device) && (opcodes[1] & 0x07) == 0x03,
           Sense(rsoc) + " " + Hex(opcodes.data(), 4));
    KCHECK("no unit attention left", ClearAllUnitAttentions());
}

KERNEL_CHECK_GROUP(scsicommand_unknown_commands_fail_with_sense)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    KCHECK("no unit attention left from before", ClearAllUnitAttentions());
    ConcreteSCSIDevice device(DirectScsiHandle(nodes.front()));
    _VPD_PAGE_D0 d0;
    _SSMLOG_PAGE_11 ssm;
    _PDLOG_PAGE_15 scan;
    _WLL_PAGE_36 wear;
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA configuration;
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA buffer;
    VPDPageD0 vpdD0(d0);
    ReadSSMLogPage log11(ssm);
    ReadPDLogPage log15(scan);
    ReadWLLPage log36(wear);
    // This would erase a disk that carries it out. The target comes from DebugDiskNodes, which
    // lists only units whose INQUIRY names them scsi_debug; keep it that way.
    SCSISanitize sanitize(nullptr, 0, 0x02, 0);
    ReadEnclosureConfigurationDiagnosticPage diagnostic(configuration);
    ReadEnclosureSubcomponentVersions readBuffer(buffer);
    ReportLogicalLuns logical;
    ReportPhysicalLunsType2 physical;
    // Pointers to the common base let one loop send commands of different classes. The objects
    // above must outlive the table.
    struct Case
    {
        const char* name;
        ScsiCommand* command;
    } cases[] = {
        {"VPD D0h", &vpdD0},         {"LOG SENSE 11h", &log11}, {"LOG SENSE 15h", &log15},
        {"LOG SENSE 36h", &log36},   {"SANITIZE", &sanitize},   {"RECEIVE DIAGNOSTIC", &diagnostic},
        {"READ BUFFER", &readBuffer}, {"C2h", &logical},        {"C3h", &physical},
    };
    for (const Case& c : cases) {
        // Sent in a statement of its own, so that status and sense are filled in before the check
        // reads them and builds its detail text.
        const bool good = (*c.command)(device);
        // Status 02h is CHECK CONDITION and key 5 ILLEGAL REQUEST. Asking for both keeps a
        // transport failure, or a unit attention with key 6, from counting as the expected
        // refusal.
        KCHECK(std::string(c.name) + " fails with ILLEGAL REQUEST",
               !good && c.command->bScsiStatus() == 0x02 && c.command->bSenseKey() == 0x05, Sense(*c.command));
    }
    KCHECK("no unit attention left", ClearAllUnitAttentions());
}

// Runs the download modes one after another on the first unit. The clearing between them matters:
// an attention left by one mode would be met by the next download's first command.
KERNEL_CHECK_GROUP(scsicommand_firmware_download)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    KCHECK("no unit attention left from before", ClearAllUnitAttentions());
    ConcreteSCSIDevice device(DirectScsiHandle(nodes.front()));
    std::vector<unsigned char> image(0x3000, 0x5A);

    // 3000h bytes in pieces of 1000h make three transfers, at offsets 0, 1000h and 2000h.
    FlashPhysicalDriveFirmware deferred(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(), 0x3000,
                                        0x1000, 0);
    KCHECK("type 0Eh in three pieces", deferred(device), Sense(deferred));
    // Activation only switches to the image already stored, so it carries no data.
    FlashPhysicalDriveFirmware activate(FlashPhysicalDriveFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
    KCHECK("type 0Fh", activate(device), Sense(activate));
    KCHECK("no unit attention after 0Eh and 0Fh", ClearUnitAttentions(nodes.front()));

    // Image size and piece size are equal here, so the download is a single transfer.
    FlashPhysicalDriveFirmware whole(FlashPhysicalDriveFirmware::FLASH_DOWNLOAD_SAVE_ACTIVATE, image.data(), 0x1000,
                                     0x1000, 0);
    KCHECK("type 05h", whole(device), Sense(whole));
    KCHECK("unit attentions of 05h taken", ClearAllUnitAttentions());

    // Mode 07h raises a unit attention at once: each later piece meets it
    // and is sent once more, so the download completes.
    FlashPhysicalDriveFirmware pieces(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_ACTIVATE, image.data(), 0x3000,
                                      0x1000, 0);
    KCHECK("type 07h in pieces completes past each piece's unit attention", pieces(device), Sense(pieces));
    // The request names the last piece sent: the third, at 2000h.
    const unsigned char* last = pieces.Request()->cdb;
    // Bytes 3 to 5 of WRITE BUFFER hold the buffer offset, high byte first: 00 20 00 is 2000h, two
    // pieces of 1000h. The null test comes first because the others read through the pointer.
    KCHECK("the third piece sent last", last != nullptr && last[3] == 0x00 && last[4] == 0x20 && last[5] == 0x00,
           last ? Hex(last, 10) : std::string("no CDB"));
    KCHECK("unit attentions of 07h taken", ClearAllUnitAttentions());

    // The enclosure download resends on each unit attention and completes.
    FlashSESFirmware ses(FlashSESFirmware::FLASH_OFFSETS_SAVE_ACTIVATE, image.data(), 0x3000, 0x1000, 0);
    KCHECK("enclosure type 07h completes through its resends", ses(device), Sense(ses));
    KCHECK_EQ("no additional status", ses.addtionalStatus(), 0u);
    KCHECK("no unit attention left", ClearAllUnitAttentions());
}

// Holds the adapter, volume and extent iterators against sysfs, the scsi_debug settings and direct
// discovery. Handles flow downwards: an adapter's handle opens its volumes, and a volume's handle
// its extents.
KERNEL_CHECK_GROUP(scsicommand_iterators)
{
    StorageAdapterIterator adapters;
    // The driver's folder also has control files such as bind; the prefix picks out the PCI
    // functions bound to it, those in domain 0000.
    size_t nvmeFunctions = List("/sys/bus/pci/drivers/nvme", "0000:").size();
    KCHECK_EQ("NVMe controllers in the NVMe list", adapters.nvmeDeviceList.size(), nvmeFunctions);
    // Stays true for an empty list, so it is the count check above that notices missing
    // controllers.
    bool nvmeOnly = true;
    for (const std::string& h : adapters.nvmeDeviceList) {
        Core::SysMod::DevicePropertyTable t;
        Core::SysMod::toPropertyTable(h, t);
        nvmeOnly = nvmeOnly && t[Core::SysMod::SPID_DRIVER_ID] == "nvme";
    }
    KCHECK("only NVMe controllers there", nvmeOnly);
    std::string debugHost;
    std::vector<std::string> otherDrivers;
    for (const std::string& h : adapters.otherAdapterList) {
        Core::SysMod::DevicePropertyTable t;
        Core::SysMod::toPropertyTable(h, t);
        otherDrivers.push_back(t[Core::SysMod::SPID_DRIVER_ID]);
        // If several hosts belong to scsi_debug, the last one listed is kept.
        if (t[Core::SysMod::SPID_DRIVER_ID] == "scsi_debug")
            debugHost = h;
    }
    KCHECK("other hosts in the other list", !otherDrivers.empty() && adapters.arrayControllerList.empty() &&
                                                adapters.csmiAdapterList.empty());
    KREQUIRE("the scsi_debug host among them", !debugHost.empty());

    const ScsiDebugSetup setup = ReadScsiDebugSetup();
    StorageVolumeIterator volumes(debugHost);
    KCHECK_EQ("volume iterator: the scsi_debug disks", volumes.volumes.size(), setup.logicalUnits);

    // The extent iterator finds what extent discovery finds, volume by volume.
    std::vector<std::string> all;
    for (const std::string& h : adapters.nvmeDeviceList)
        all.push_back(h);
    for (const std::string& h : adapters.otherAdapterList)
        all.push_back(h);
    // Counts the volumes compared, because the flag below starts true and would pass if no adapter
    // had a volume.
    size_t compared = 0;
    bool same = true;
    for (const std::string& adapter : all) {
        StorageVolumeIterator each(adapter);
        for (const std::string& v : each.volumes) {
            // Declared inside the loop so that each volume starts with an empty list. Only the
            // number of extents is compared, not their contents.
            Common::list<Interface::SysMod::Discovery::StorageExtentInfo> direct;
            Interface::SysMod::Discovery::DiscoverStorageExtents(v, direct);
            StorageExtentIterator extents(v);
            same = same && extents.size() == direct.size();
            ++compared;
        }
    }
    KCHECK("extent iterator as extent discovery", compared > 0 && same);
}
