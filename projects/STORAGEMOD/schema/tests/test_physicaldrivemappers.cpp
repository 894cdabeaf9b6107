// Numbering and code-to-value mappers of the physical drive class.
#include <gtest/gtest.h>

#include <string>

#include "copyptr.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;
typedef Schema::PhysicalDrive P;

// Builds identify data from just the fields the mapper table varies. A default-constructed
// copy_ptr already holds a structure, so the fields can be set without allocating one.
Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status(unsigned char type, unsigned int rpm, unsigned char flags,
                                                unsigned short extraFlags, unsigned short blockSize)
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> s;
    s->bDeviceType = type;
    s->dwRPM = rpm;
    s->bDeviceFlags = flags;
    s->wExtraDeviceFlags = extraFlags;
    s->wLogicalBlockSize = blockSize;
    return s;
}

} // namespace

// The expected values fit 1000 * drive + 500 + actuator: drive 3 with actuator 2 gives 3000 + 500
// + 2 = 3502. Going back drops the actuator, so 1501 yields drive 1.
TEST(PhysicalDriveNumbering, MultiActuatorNumbersStartAt500)
{
    EXPECT_FALSE(P::isPDMultiActuator(499));
    EXPECT_TRUE(P::isPDMultiActuator(500));
    EXPECT_EQ(P::PDLogToPhys(500), 0u);
    EXPECT_EQ(P::PDLogToPhys(1501), 1u);
    EXPECT_EQ(P::PDPhysToLog(3, 2), 3502u);
    EXPECT_EQ(P::PDPhysToLog(2, 1), 2501u);
    // The round trip passes through 17503 and must come back to 17.
    EXPECT_EQ(P::PDLogToPhys(P::PDPhysToLog(17, 3)), 17u);
}

// Medium and block size refine the interface name, while the protocol follows from the device type
// alone. An rpm of 1 means solid state, and an rpm of 0 leaves the medium open unless a flag
// settles it.
TEST(PhysicalDriveMappers, InterfaceProtocolAndMediumFromTheIdentifyData)
{
    for (unsigned char unknown : {0, 3, 4, 10, 254})
        EXPECT_EQ(P::interfaceType(unknown), PD::ATTR_VALUE_INTERFACE_UNKNOWN) << int(unknown);
    EXPECT_EQ(P::interfaceType(255), PD::ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED);
    EXPECT_EQ(P::interfaceType(5), PD::ATTR_VALUE_INTERFACE_EXPANDER);
    EXPECT_EQ(P::interfaceType(8), PD::ATTR_VALUE_INTERFACE_SMP);

    const struct {
        unsigned char type;
        unsigned int rpm;
        // Value 1 makes a SAS drive with rpm 0 a hard disk; without it the same drive is of
        // unknown medium.
        unsigned char flags;
        // Value 0x20 marks solid state and wins over the rpm: the SATA row with 7200 rpm is still
        // an SSD. It has no effect on type 6, whose medium stays OTHER.
        unsigned short extra;
        // 4096 adds the 4K ending to the interface name, even for an unknown interface; 512 adds
        // nothing.
        unsigned short block;
        // A spinning SAS drive is plain SAS, but a spinning NVMe drive is named as HDD.
        const char* interface;
        const char* protocol;
        const char* media;
    } cases[] = {
        {2, 0, 0, 0, 4096, PD::ATTR_VALUE_INTERFACE_SAS_UNKNOWN_4K, PD::ATTR_VALUE_PROTOCOL_SAS,
         PD::ATTR_VALUE_MEDIA_TYPE_OTHER},
        {1, 7200, 0, 0x20, 512, PD::ATTR_VALUE_INTERFACE_SATA_SSD, PD::ATTR_VALUE_PROTOCOL_SATA,
         PD::ATTR_VALUE_MEDIA_TYPE_SSD},
        {1, 1, 0, 0, 512, PD::ATTR_VALUE_INTERFACE_SATA_SSD, PD::ATTR_VALUE_PROTOCOL_SATA, PD::ATTR_VALUE_MEDIA_TYPE_SSD},
        {2, 15000, 0, 0, 512, PD::ATTR_VALUE_INTERFACE_SAS, PD::ATTR_VALUE_PROTOCOL_SAS, PD::ATTR_VALUE_MEDIA_TYPE_HDD},
        {2, 0, 1, 0, 512, PD::ATTR_VALUE_INTERFACE_SAS, PD::ATTR_VALUE_PROTOCOL_SAS, PD::ATTR_VALUE_MEDIA_TYPE_HDD},
        {9, 1, 0, 0, 4096, PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K, PD::ATTR_VALUE_PROTOCOL_NVME,
         PD::ATTR_VALUE_MEDIA_TYPE_SSD},
        {9, 0, 0, 0, 512, PD::ATTR_VALUE_INTERFACE_NVME_UNKNOWN, PD::ATTR_VALUE_PROTOCOL_NVME,
         PD::ATTR_VALUE_MEDIA_TYPE_OTHER},
        {9, 7200, 0, 0, 4096, PD::ATTR_VALUE_INTERFACE_NVME_HDD_4K, PD::ATTR_VALUE_PROTOCOL_NVME,
         PD::ATTR_VALUE_MEDIA_TYPE_HDD},
        {6, 1, 0, 0x20, 512, PD::ATTR_VALUE_INTERFACE_SEP, PD::ATTR_VALUE_PROTOCOL_OTHER, PD::ATTR_VALUE_MEDIA_TYPE_OTHER},
        {0, 0, 0, 0, 4096, PD::ATTR_VALUE_INTERFACE_UNKNOWN_4K, PD::ATTR_VALUE_PROTOCOL_OTHER,
         PD::ATTR_VALUE_MEDIA_TYPE_OTHER},
    };
    for (const auto& c : cases) {
        // All three mappers read the same data, so a row also shows that their answers agree.
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> s = status(c.type, c.rpm, c.flags, c.extra, c.block);
        EXPECT_EQ(P::interfaceTypeEx(s), c.interface) << int(c.type) << " rpm " << c.rpm;
        EXPECT_EQ(P::protocolType(s), c.protocol) << int(c.type);
        EXPECT_EQ(P::mediaType(s), c.media) << int(c.type) << " rpm " << c.rpm;
    }
}

// Bit 0x2000 alone means DM. Together with 0x0800 it gives HA and with 0x1000 it gives HM, so
// those two bits have to be tested before it. 0x4000 lies outside the field and counts as no
// support.
TEST(PhysicalDriveMappers, ShingledRecordingFailureReasonAndLinkRates)
{
    const struct {
        unsigned int flags;
        const char* value;
    } smr[] = {
        {0, PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE},
        {0x0800 | 0x2000, PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HA},
        {0x1000 | 0x2000, PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM},
        {0x2000, PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM},
        {0x4000, PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE},
    };
    for (const auto& c : smr) {
        // A new structure for each row keeps the flags of the row before out of it.
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> s;
        s->dwMiscDriveFlags = c.flags;
        EXPECT_EQ(P::shingledMagneticRecordingSupport(s), c.value) << c.flags;
    }

    EXPECT_EQ(P::lastFailureReason(0), PD::ATTR_VALUE_LAST_FAILURE_REASON_NO_FAILURE);
    EXPECT_EQ(P::lastFailureReason(43), PD::ATTR_VALUE_LAST_FAILURE_REASON_WRITE_RETRIES_FAILED);
    EXPECT_EQ(P::lastFailureReason(48), PD::ATTR_VALUE_LAST_FAILURE_REASON_INVALID_TARGET_TSH);
    EXPECT_EQ(P::lastFailureReason(82), PD::ATTR_VALUE_LAST_FAILURE_REASON_PD_SED_LOCKOUT);
    EXPECT_EQ(P::lastFailureReason(131), PD::ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_ERASE_COMPLETE);
    // These codes lie between and beyond known ones: 81 and 83 are unknown while 82 is not.
    // Treating the reasons as a continuous range would give wrong names.
    for (unsigned char unknown : {44, 47, 57, 63, 67, 75, 78, 81, 83, 127, 132, 200, 255})
        EXPECT_EQ(P::lastFailureReason(unknown), PD::ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN) << int(unknown);

    // The same code reads differently by bus: 8 is 1.5 Gbps or PCIe generation 1, and 12 is 22.5
    // Gbps or generation 5. Code 1 has a meaning only off PCIe.
    const struct {
        unsigned char code;
        bool pcie;
        const char* suffix;
    } rates[] = {
        {1, false, "PHY_DISABLED"}, {1, true, "UNKNOWN"},      {2, false, "NEGOTIATION_FAILED"},
        {3, false, "SATA_SPIN_UP_HOLD"}, {8, false, "1_5_GBPS"}, {8, true, "PCIE_GEN1"},
        {12, false, "22_5_GBPS"},   {12, true, "PCIE_GEN5"},   {0, false, "UNKNOWN"},
        {4, false, "UNKNOWN"},      {13, true, "UNKNOWN"},
    };
    // The three mappers share one table of endings and differ only in the prefix, so a new rate
    // has to appear in all of them.
    for (const auto& r : rates) {
        EXPECT_EQ(P::negotiatedLinkRate(r.code, r.pcie), std::string("ATTR_VALUE_NEGOTIATED_LINK_RATE_") + r.suffix);
        EXPECT_EQ(P::negotiatedPhysicalLinkRate(r.code, r.pcie),
                  std::string("ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_") + r.suffix);
        EXPECT_EQ(P::maximumLinkRate(r.code, r.pcie), std::string("ATTR_VALUE_MAXIMUM_LINK_RATE_") + r.suffix);
    }
}
