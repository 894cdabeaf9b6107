// A SCSI (or SATA behind a SAT layer) disk: INQUIRY, TEST UNIT READY,
// REQUEST SENSE, READ(16)/WRITE(16) on a sparse block store and, for a SATA
// disk, ATA PASS-THROUGH(16) with the result registers in the sense data
// when the command asks for them (CK_COND; a PIO data-in command that asks
// is answered as the 6.1 kernel answers it on AHCI: ABORTED COMMAND, no
// data):
// IDENTIFY DEVICE, READ LOG EXT (logs kept by address and page; log 00h is
// the directory of what is kept), SANITIZE DEVICE (status with progress,
// clear of a failure, block erase, crypto scramble and overwrite) and
// REQUEST SENSE DATA EXT. Commands the disk does not know are aborted.
//
// The disk also answers the page and capacity commands (INQUIRY 86h and
// D0h, LOG SENSE, MODE SENSE(10), READ CAPACITY, READ(10)/WRITE(10),
// REPORT SUPPORTED OPERATION CODES, SANITIZE) and takes firmware by WRITE
// BUFFER or ATA DOWNLOAD MICROCODE (simscsidiskpages.cpp): pieces are kept
// by offset and an activation (mode 05h; 07h once the image is whole; 0Fh
// after 0Eh) checks the image (simfirmwareimage.h: kind `imageKind`, length
// and CRC-32), takes the revision from its header and gives the next
// command UNIT ATTENTION 6/3Fh/01h. A refused image fails the command that
// would activate it (CHECK CONDITION 5/26h/00h) and the revision stays.
#ifndef VORN_SIM_SIMSCSIDISK_H
#define VORN_SIM_SIMSCSIDISK_H

#include "simfirmwareimage.h"
#include "simscsitarget.h"

#include <utility>
#include <map>
#include <string>
#include <set>
#include <vector>

namespace Sim {

class ScsiDisk : public ScsiTarget
{
public:
    struct Identity
    {
        std::string vendor = "SIMVEND";
        std::string product = "SIMDISK";
        std::string revision = "1.00";
        std::string serial = "SIM0000001";
        // Whether VPD page 80h is offered (listed in page 00h and answered).
        bool serialPage = true;
        std::uint64_t blocks = 0x100000;
        std::uint32_t blockSize = 512;
        bool sata = false;
        bool fixedAtaSense = false;   // ATA results in fixed-format sense
        std::uint8_t deviceType = 0;  // peripheral device type
        // Designation descriptors of VPD page 83h (four-byte header and
        // body each); the page is offered only when there is one.
        std::vector<std::vector<std::uint8_t>> designators;
        std::uint64_t worldWideName = 0; // ATA IDENTIFY words 108-111
        // INQUIRY page D0h (vendor); offered only when not empty.
        std::vector<std::uint8_t> vendorPageD0;
        std::uint8_t activateMicrocode = 0x40; // VPD 86h byte 4 field (bits 7-6)
        // Medium rotation rate (1: non-rotating; 0: not reported). Given in
        // VPD page B1h, or only in mode page 04h when rotationInModePage.
        std::uint16_t rotationRate = 0;
        bool rotationInModePage = false;
        // The kind of firmware image the device activates.
        ImageKind imageKind = ImageKind::DISK;
        // READ BUFFER mode 03h descriptor byte 0: WRITE BUFFER offsets
        // must be multiples of 2^offsetBoundary; FFh takes no offset but 0.
        // A misaligned offset is ILLEGAL REQUEST 24h/00h.
        std::uint8_t offsetBoundary = 0;
        // IDENTIFY words 234/235: the fewest and most 512-byte blocks one
        // DOWNLOAD MICROCODE with offsets takes (0: not given). A piece
        // outside them but the last is aborted.
        std::uint16_t downloadMinimumBlocks = 0;
        std::uint16_t downloadMaximumBlocks = 0;
    };

    // A valid disk firmware image (Sim::FirmwareImage of kind DISK).
    static std::vector<std::uint8_t> FirmwareImage(const std::string& revision, std::uint32_t length);

    struct Firmware
    {
        std::map<std::uint32_t, std::vector<std::uint8_t>> pieces; // by offset
        bool deferred = false;           // a whole image saved by 0Eh waits for 0Fh
        std::vector<std::uint8_t> saved;
        unsigned int activations = 0;
        unsigned int refusals = 0;       // activations refused for a bad image
        std::string refusedBecause;      // the last refusal's reason (ImageCheck)
        std::uint8_t lastMode = 0;
    };
    Firmware& FirmwareState() { return m_firmware; }
    // A reset of the device: an image 0Eh saved for later runs now (as 0Fh
    // would run it); false when nothing was saved or the image is refused.
    bool ResetActivatesSaved()
    {
        return m_firmware.deferred && Activate(m_firmware.saved);
    }
    // Log pages by code (parameters after the 4-byte header); page 00h is
    // built from what is kept.
    std::map<std::uint8_t, std::vector<std::uint8_t>>& LogPages() { return m_logPages; }
    // Mode pages by code (whole page, header bytes included).
    std::map<std::uint8_t, std::vector<std::uint8_t>>& ModePages() { return m_modePages; }
    // Page 83h designators: EUI-64 (binary, type 2) and SCSI name string
    // (UTF-8, type 8, NUL-padded to a multiple of four bytes).
    static std::vector<std::uint8_t> Eui64Designator(const std::vector<std::uint8_t>& eui);
    static std::vector<std::uint8_t> NameStringDesignator(const std::string& name);
    // An enclosure processor (peripheral type 0Dh) or an expander's
    // management device (simscsienclosure.cpp): the SES configuration (01h)
    // and element descriptor (07h) pages built from the element types, the
    // vendor buffer D0h (component version records, or for an expander the
    // chip revision), the switch configuration buffer 01h, other buffers
    // as a pattern, the controller-form settings read and write (26h/27h),
    // the chassis serial number page at block 93h, and a few NOT READY
    // answers to TEST UNIT READY after each configuration write.
    struct ElementType
    {
        std::uint8_t type = 0;
        std::string overallText;                  // the overall descriptor's text
        std::vector<std::string> elementTexts;    // one per possible element
    };
    struct Enclosure
    {
        bool expander = false;
        std::string revision = "0102";            // product revision level
        std::vector<ElementType> types;
        // Vendor buffer D0h records: component index and version text.
        std::vector<std::pair<std::uint8_t, std::string>> components;
        std::uint32_t chipRevision = 0x00000B02;
        std::vector<std::uint8_t> switchConfiguration = std::vector<std::uint8_t>(352, 0);
        std::vector<std::uint8_t> chassisSerial = std::vector<std::uint8_t>(32, 0);
        std::uint8_t setting = 0;                  // last 27h byte 2
        unsigned int notReadyAfterWrite = 2;
        unsigned int notReady = 0;
        unsigned int writes = 0;
    };
    Enclosure& EnclosureState() { return m_enclosure; }
    // The `nth` command (from 1) with this opcode, counted from the start,
    // fails with CHECK CONDITION and the sense key, ASC and ASCQ given.
    struct NthFault
    {
        std::uint8_t opcode = 0;
        unsigned int nth = 1;           // 0: every one
        std::uint8_t key = 0, asc = 0, ascq = 0;
        // Not 0: the command does not complete; the transport ends it with
        // this host status (a time-out, 03h) in place of the sense.
        std::uint32_t host = 0;
        // Not 0: this SCSI status without sense (BUSY, RESERVATION CONFLICT,
        // TASK SET FULL) in place of CHECK CONDITION.
        std::uint8_t status = 0;
        bool alternate = false;         // with nth 0: the first, third, fifth ... only (each taken the
                                        // second time it is sent)
    };
    void FailNth(const NthFault& fault) { m_nthFaults.push_back(fault); }
    // The next `times` commands with the fault's opcode (its `nth` unused),
    // counted from now, fail as the fault says, until EndNextFaults.
    void FailNext(const NthFault& fault, unsigned int times)
    {
        m_nextFaults.push_back(std::make_pair(fault, times));
    }
    void EndNextFaults() { m_nextFaults.clear(); }
    // A VPD page as the kernel read it when it found the disk and keeps it
    // in sysfs (vpd_pg0, vpd_pg80, vpd_pg83, vpd_pg89): whole, and only
    // when the supported
    // pages answered and list it. Empty when the kernel holds none: the
    // page is not listed, or the disk never answers INQUIRY (a fault on
    // every one). Nothing is counted: the scan came before every command a
    // fault counts.
    std::vector<std::uint8_t> PageAsFound(std::uint8_t page);
    // ATA commands (command register) that time out in the drive: the
    // translation answers them as failed, with the registers the drive last
    // showed (status 50h), and the drive does nothing.
    std::set<std::uint8_t> ataTimeouts;
    // libata's fixed-format sense from 6.10 on: the registers in the
    // information field (bytes 3 to 6), the VALID bit set (F0h). Before 6.10
    // they sit at bytes 8 to 11 and 16 to 19 and the code is 70h.
    bool libataSenseInInformation = false;
    // Whether a unit attention waits for the next command.
    bool UnitAttentionPending() const { return m_unitAttention; }
    void SetUnitAttention(bool pending) { m_unitAttention = pending; }

    // NAA designator (code set binary, logical unit, type 3) of `hex` (16 or
    // 32 hex digits).
    static std::vector<std::uint8_t> NaaDesignator(const std::string& hex);
    // T10 vendor identification designator (code set ASCII, type 1).
    static std::vector<std::uint8_t> T10Designator(const std::string& text);

    ScsiDisk();
    explicit ScsiDisk(const Identity& identity);

    Identity& GetIdentity() { return m_identity; }
    // The stored bytes of one block (zero when never written).
    std::vector<std::uint8_t> Block(std::uint64_t lba) const;
    // Every block blank again (a volume created anew).
    void EraseBlocks() { m_blocks.clear(); }
    // The 512 bytes of ATA IDENTIFY DEVICE data of the disk.
    std::vector<std::uint8_t> AtaIdentify() const;

    // A general-purpose log page answered by READ LOG EXT (512 bytes).
    void SetAtaLog(std::uint8_t address, std::uint16_t page, const std::vector<std::uint8_t>& data);

    // SANITIZE DEVICE state.
    struct Sanitize
    {
        bool blockErase = true;          // supported erase kinds
        bool cryptoScramble = true;
        bool overwrite = true;
        bool completeAtOnce = true;      // else in progress until CompleteSanitize()
        bool failNext = false;           // the next erase fails
        bool inProgress = false;
        std::uint16_t progress = 0xFFFF; // 1/65536 units while in progress
        bool failed = false;
        bool failedInFailureMode = false;
        bool completedWithoutError = false;
        std::string lastKind;            // "block", "crypto", "overwrite"
    };
    Sanitize& SanitizeState() { return m_sanitize; }
    void CompleteSanitize();
    // Sense data that REQUEST SENSE DATA EXT reports once.
    void SetAtaSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    ScsiReply Inquiry(const ScsiCommand& command);
    ScsiReply ReadWrite16(const ScsiCommand& command);
    ScsiReply AtaPassThrough(const ScsiCommand& command);
    // simscsidiskpages.cpp
    void DefaultPages();
    bool PagesAndFirmware(const ScsiCommand& command, ScsiReply& reply);
    ScsiReply LogSense(const ScsiCommand& command);
    ScsiReply ModeSense10(const ScsiCommand& command);
    ScsiReply ReadCapacity(const ScsiCommand& command);
    ScsiReply ReadWrite10(const ScsiCommand& command);
    ScsiReply ReportOpCodes(const ScsiCommand& command);
    ScsiReply ScsiSanitize(const ScsiCommand& command);
    ScsiReply WriteBuffer(const ScsiCommand& command);
    ScsiReply ReadBuffer(const ScsiCommand& command);
    bool DownloadMicrocode(std::uint8_t mode, std::uint32_t offset, const std::vector<std::uint8_t>& data);
    void KeepPiece(std::uint32_t offset, const std::vector<std::uint8_t>& data);
    // The image assembled from pieces from offset 0 when whole, else empty.
    std::vector<std::uint8_t> WholeImage() const;
    bool Activate(const std::vector<std::uint8_t>& image);
    // simscsienclosure.cpp
    bool EnclosureCommand(const ScsiCommand& command, ScsiReply& reply);
    std::vector<std::uint8_t> ConfigurationPage() const;
    std::vector<std::uint8_t> ElementDescriptorPage() const;

    struct AtaRegisters
    {
        std::uint8_t error = 0;
        std::uint16_t count = 0;
        std::uint64_t lba = 0;
        std::uint8_t device = 0;
        std::uint8_t status = 0x50;
    };
    bool ReadLogExt(const AtaRegisters& in, AtaRegisters& out, const ScsiCommand& command, ScsiReply& reply);
    bool SanitizeDevice(std::uint16_t feature, const AtaRegisters& in, AtaRegisters& out);
    ScsiReply PioDataInWithRegisters(const std::vector<std::uint8_t>& cdb, const AtaRegisters& in) const;
    // libata's translation: a CDB it refuses (a reply), or none.
    bool LibataRefuses(const std::vector<std::uint8_t>& cdb, const ScsiCommand& command, ScsiReply& reply) const;
    // libata's sense for a failed command: fixed format, the key its
    // table gives, the registers where the kernel series writes them.
    ScsiReply LibataFailure(std::uint8_t key, bool extend, const AtaRegisters& out) const;

    Identity m_identity;
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_blocks;
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::vector<std::uint8_t>> m_ataLogs;
    Sanitize m_sanitize;
    bool m_senseAvailable = false;
    std::uint8_t m_ataSense[3] = {0, 0, 0};
    Firmware m_firmware;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_logPages;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_modePages;
    bool m_unitAttention = false;
    Enclosure m_enclosure;
    std::vector<NthFault> m_nthFaults;
    std::vector<std::pair<NthFault, unsigned int>> m_nextFaults;  // with the commands left
    std::map<std::uint8_t, unsigned int> m_opcodeCounts;
};

} // namespace Sim

#endif
