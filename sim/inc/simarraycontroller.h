// An array controller: answers controller (BMIC) commands and SCSI CDBs at
// its own address, keeps the devices behind it by 8-byte LUN address and
// the expanders by SAS address, and unwraps CSMI pass-through payloads
// carried by a BMIC 68h write.
#ifndef VORN_SIM_SIMARRAYCONTROLLER_H
#define VORN_SIM_SIMARRAYCONTROLLER_H

#include "simbmicreply.h"
#include "simcomponentflash.h"
#include "simscsitarget.h"
#include "simsmpexpander.h"
#include "simstagedupdate.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

typedef std::array<std::uint8_t, 8> LunAddress;

// "0000004000000000" style text to bytes (two digits a byte).
LunAddress ParseAddress(const std::string& hex);

class ArrayController : public ScsiTarget
{
public:
    ArrayController();

    void AddTarget(const LunAddress& lun, std::shared_ptr<ScsiTarget> target);
    void AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander);
    // The controller itself for the zero address; null when nothing answers.
    ScsiTarget* FindTarget(const LunAddress& lun);
    // The target at `lun` is pulled: commands to it find nothing until it
    // is added again (null when none answered there).
    std::shared_ptr<ScsiTarget> TakeTarget(const LunAddress& lun);
    SmpExpander* FindExpander(const LunAddress& sasAddress);

    // Data answered to a BMIC read of `opcode`.
    void SetBmicReply(std::uint8_t opcode, const std::vector<std::uint8_t>& data);

    // One 24-byte entry of the extended REPORT PHYSICAL LUNS (C3h) list.
    struct PhysicalEntry
    {
        LunAddress lun{};
        std::array<std::uint8_t, 8> wwid{};
        std::uint8_t deviceType = 0;   // byte 16: the controller's device-type code
        std::uint8_t flags = 0;        // byte 17
        // What the controller's identify (15h) tells of an expander entry
        // (code 5): its vendor, product and revision as the controller read
        // them, the box it belongs to (FFh: none) and its port.
        std::string vendor, product, revision, port;
        std::uint8_t box = 0xFF;
        // The description's id of an expander entry ("" when none given).
        std::string id;
    };
    // One 24-byte entry of the extended REPORT LOGICAL LUNS (C2h/C4h) list.
    struct LogicalEntry
    {
        LunAddress lun{};
        std::array<std::uint8_t, 16> uniqueId{};
    };
    void AddPhysicalEntry(const PhysicalEntry& entry) { m_physical.push_back(entry); }
    void AddLogicalEntry(const LogicalEntry& entry) { m_logical.push_back(entry); }
    std::vector<PhysicalEntry>& PhysicalEntries() { return m_physical; }
    std::vector<LogicalEntry>& LogicalEntries() { return m_logical; }

    // What the controller model answers to controller (BMIC) commands. Drive
    // numbers are those discovery gives the REPORT PHYSICAL LUNS entries;
    // logical drive numbers are the places in the logical list.
    struct LogicalDriveState
    {
        std::set<std::uint16_t> dataDrives;
        std::set<std::uint16_t> spares;
        std::set<std::uint16_t> failed;
        std::set<std::uint16_t> rebuilding;
        bool cacheDisabled = false;
        // 12h active-spare map; when not given, every spare is active.
        bool activeSparesGiven = false;
        std::set<std::uint16_t> activeSpares;
        std::map<std::uint16_t, std::uint16_t> spareToReplace;   // spare -> the drive it replaces
        // 55h: the original configuration's data drives, when it has one
        // (50h then sets bit 1 of bConfigurationFlags).
        bool hasOriginal = false;
        std::set<std::uint16_t> originalDrives;
        // 5Dh pwPairedDrive: by drive number, the mirror partner (RAID 1
        // and 10), the parity group or the mirror set.
        std::map<std::uint16_t, std::uint16_t> pairedDrive;
        // The last configuration written by 51h; 50h answers it from then on.
        std::vector<std::uint8_t> writtenConfig;
    };
    struct FeaturePage
    {
        std::uint8_t page = 0;
        std::uint8_t subpage = 0;
        std::vector<std::uint8_t> body;   // after the 4-byte page header
        int length = -1;                  // wPageLength reported; -1: the body's size
    };
    struct BmicState
    {
        std::uint16_t maxLogical = 32;
        std::uint16_t maxPhysical = 128;
        // 0: the identify reply is 1024 bytes plus any extended maps;
        // otherwise the length it reports and answers.
        std::uint32_t identifyLength = 0;
        // Identify: the slot the controller reports (bPCISlot, and
        // wExtendedPCISlot when the fixed structure reaches it), the fixed
        // structure length (0: the whole structure), and whether it reports
        // sense feature pages (yet-more flag bit 20 and even-more flag bit 31).
        std::uint8_t pciSlot = 0xFF;
        std::uint16_t extendedPciSlot = 0xFFFF;
        std::uint32_t fixedLength = 0;
        bool senseFeatures = false;
        std::set<std::uint16_t> externalDrives;
        std::map<std::uint16_t, LogicalDriveState> logicalDrives;
        std::vector<FeaturePage> featurePages;   // empty: page 2 subpage 1
        std::map<std::uint16_t, std::set<std::uint16_t>> busDrives;  // 65h by selector
        std::vector<std::uint8_t> maintenance;   // last 16h payload, read back by 17h
        std::map<std::uint16_t, std::vector<std::uint8_t>> deferredStatus;  // 27h by drive
        std::uint8_t defaultPowerMode = 0;
        std::uint32_t powerMode = 0;
        // The controller parameters last written by 63h; 64h answers them.
        std::vector<std::uint8_t> controllerParameters;
        // 70h wSurfaceDelay: nonzero while the surface scan runs.
        std::uint16_t surfaceDelay = 0;
        // Replies and faults set by opcode and CDB address (simbmicreply.h):
        // the first matching reply entry is written over the computed
        // answer (or a blank reply of its layout); faults are taken in order.
        std::vector<BmicReplySpec> replies;
        std::vector<BmicFaultSpec> faults;
        std::set<std::uint8_t> writesTaken;  // opcodes of the writes received, for "after_write"
        // Firmware flash: background activity paused by 98h (99h resumes),
        // the image collected by D2h pieces (sequence words checked; D3h
        // frees it), the image F7h took as pending firmware and its
        // revision, and the refusal F7h answers instead (CHECK CONDITION
        // ILLEGAL REQUEST, command sequence error, with command status
        // flashRefusalStatus).
        bool backgroundPaused = false;
        std::vector<std::uint8_t> collected;
        std::uint16_t collectedPieces = 0;
        std::uint16_t collectedCount = 0;
        std::vector<std::uint8_t> pendingImage;
        std::string sPendingFirmwareVersion;
        bool flashRefusal = false;
        std::uint16_t flashRefusalStatus = 0x00FF;
        std::string imageRefusedBecause;   // why F7h last refused the image (ImageCheck)
        // The two firmware images in flash: the active one (empty: the
        // running revision) and the other one. F7h writes the new image as
        // the active one, the old active one becoming the other; FCh swaps
        // them. What is active in flash but not running is pending; it runs
        // after a soft reset (40h, D4h 5) or an online activation (D4h 2
        // without delay). 11h reports them (sRAMFirmwareRev the running
        // revision, sROMFirmwareRev, sROMInactiveRev, sPendingFirmwareVersion).
        std::string romRevision;
        std::string romInactiveRevision;
        unsigned int softResets = 0;
        unsigned int activations = 0;
        bool ofaDelaying = false;          // an initiate with a delay waits (D4h 4 cancels it)
        // E3h: secure update in force and the write cache on (byte 0 is 2
        // instead, invalid firmware, when the collected image is not one
        // the controller takes).
        bool hardwareSecurityUpdate = false;
        bool writeCacheEnabled = false;
        // Online activation (D4h): the 16-byte answers of validate (1),
        // initiate (2), abort (4) and soft reset (5), and the sub-functions
        // and initiate delays received.
        std::map<std::uint32_t, std::vector<std::uint8_t>> ofaReplies;
        std::vector<std::uint32_t> ofaRequests;
        std::vector<std::uint16_t> ofaDelays;
        // Payloads of data-out commands, by opcode, in arrival order.
        std::map<std::uint8_t, std::vector<std::vector<std::uint8_t>>> written;
    };
    BmicState& Bmic() { return m_bmic; }
    // Drive carriers and the cache module flashed by 6Ch (simcomponentflash.h).
    ComponentFlashState& Components() { return m_components; }
    // Staged drive updates (36h, 37h, 27h; simstagedupdate.cpp), and the
    // reboot that runs the queued ones against the drives.
    StagedUpdates& Staged() { return m_staged; }
    // A reboot starts the pending firmware (as a power cycle would), then
    // runs the queued drive updates.
    void Reboot();
    // What 40h does to the firmware: the pending revision becomes the
    // running one (a waiting delayed activation is dropped).
    void ActivatePendingFirmware();
    // The drive number of a REPORT PHYSICAL LUNS entry; false for an entry
    // that has none (masked, external controller).
    static bool DriveNumber(const PhysicalEntry& entry, std::uint16_t& number);

    // One answer of the controller-command table.
    typedef std::function<ScsiReply(ArrayController&, const ScsiCommand&)> BmicAnswer;
    // Adds or replaces the answer to an opcode sent as a read (CDB 26h) or
    // as a write or no-data command (CDB 27h).
    // Blocks behind CDB 26h/27h opcode 20h/30h, by drive number and LBA.
    void SetBlock(unsigned int drive, std::uint64_t lba, const std::vector<std::uint8_t>& block)
    {
        m_blocks[{drive, lba}] = block;
    }
    void SetBmicAnswer(std::uint8_t opcode, BmicAnswer answer, bool write = false)
    {
        m_bmicAnswers[static_cast<std::uint16_t>((write ? 0x100 : 0) | opcode)] = std::move(answer);
    }

    std::string vendor = "SIMVEND";
    std::string product = "SIM ARRAY";
    std::string revision = "1.00";
    std::string serial = "SIMARRAY0001";   // INQUIRY page 80h

    // The controller's own SCSI commands (simcontrollerscsi.cpp): the
    // status buffer read (3Ch mode 05h), host modes, host attributes and
    // the access-control list (86h) and the host-attribute update (87h),
    // the block-90h mailbox of the automatic revision number, and the
    // rescan request (02h).
    struct VendorScsiState
    {
        // Status buffer: its size (bytes 8-11 of the reply); a list of
        // sizes makes successive reads report them in turn.
        std::uint32_t statusBufferSize = 2048;
        std::vector<std::uint32_t> statusBufferSizes;
        std::uint32_t statusBufferVersion = 1;   // bytes 0-3
        unsigned int statusBufferReads = 0;
        struct HostMode { std::uint8_t mode; std::string name; };
        std::vector<HostMode> hostModes;
        std::uint32_t hostModeValue = 0;          // bytes 4-7 of both host reports
        std::vector<std::vector<std::uint8_t>> hostAttributes;  // 40-byte entries
        std::vector<std::uint8_t> lastUpdate;     // the last 87h parameter list
        bool aclEnabled = false;
        std::vector<std::vector<std::uint8_t>> aclEntries;      // 40-byte entries
        // Overrides of the 4-byte length field of the host replies.
        bool overrideHostLength = false;
        std::uint32_t hostLength = 0;
        std::uint16_t aclCountOverride = 0;
        std::vector<std::uint8_t> autoRevision = std::vector<std::uint8_t>(256, 0);
        std::uint8_t mailboxOffset = 0;
        unsigned int rescans = 0;
    };
    VendorScsiState vendorScsi;

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    ScsiReply Carrier(const ScsiCommand& command);
    ScsiReply Bmic(const ScsiCommand& command);
    // A fault addressed to this command's SCSI opcode (BmicAddress::scsi):
    // true with its reply.
    bool ScsiFault(const ScsiCommand& command, ScsiReply& reply);
    ScsiReply AnswerBmic(const ScsiCommand& command, bool read);
    void InstallBmicAnswers();
    void InstallFlashAnswers();
    void InstallComponentFlashAnswers();
    void InstallStagedUpdateAnswers();
    bool HasDrive(std::uint16_t number) const;
    ScsiTarget* DriveTarget(std::uint16_t number) const;
    void InstallInfoAnswers();   // simbmicinfo.cpp
    ScsiReply CarriedSsp(const ScsiCommand& command);
    ScsiReply CarriedSmp(const ScsiCommand& command);
    ScsiReply BlockIO(const ScsiCommand& command, bool read);
    ScsiReply Inquiry(const ScsiCommand& command);
    ScsiReply ReportLuns(const ScsiCommand& command);
    bool VendorScsi(const ScsiCommand& command, ScsiReply& reply);

    std::vector<PhysicalEntry> m_physical;
    std::vector<LogicalEntry> m_logical;

    std::map<LunAddress, std::shared_ptr<ScsiTarget>> m_targets;
    std::map<LunAddress, std::shared_ptr<SmpExpander>> m_expanders;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_bmicReplies;
    std::map<std::uint16_t, BmicAnswer> m_bmicAnswers;   // (write ? 100h : 0) | opcode
    BmicState m_bmic;
    ComponentFlashState m_components;
    StagedUpdates m_staged;
    std::map<std::pair<unsigned int, std::uint64_t>, std::vector<std::uint8_t>> m_blocks;
};

} // namespace Sim

#endif
