// The controller (BMIC) commands of the array controller model: a table of
// answers by opcode, each writing its reply from the model's state through
// the controller's packed buffer layouts. Replies are cut to the CDB
// transfer length and to the room the request gave.
#include "simarraycontroller.h"

#include "bufferlayouts.h"
#include "simbytes.h"
#include "simscsidisk.h"

#include <algorithm>
#include <cstring>

namespace Sim {

namespace {

struct Cdb
{
    std::uint8_t direction;   // 26h read, 27h write
    std::uint8_t opcode;
    std::uint16_t index;      // CDB byte 1 low, byte 9 high
    std::uint32_t parameter;  // CDB bytes 2-5
    std::uint16_t length;     // CDB bytes 7-8
    std::uint16_t physicalDrive() const { return static_cast<std::uint16_t>((parameter >> 24) | (index & 0xFF00)); }
};

Cdb Decode(const std::vector<std::uint8_t>& cdb)
{
    Cdb c;
    c.direction = cdb[0];
    c.opcode = cdb[6];
    c.index = static_cast<std::uint16_t>(cdb[1] | (cdb[9] << 8));
    c.parameter = static_cast<std::uint32_t>(BigEndian(cdb, 2, 4));
    c.length = static_cast<std::uint16_t>(BigEndian(cdb, 7, 2));
    return c;
}

template <class Layout>
std::vector<std::uint8_t> Blank(std::size_t total = sizeof(Layout))
{
    return std::vector<std::uint8_t>(std::max(total, sizeof(Layout)), 0);
}

template <class Layout>
Layout* As(std::vector<std::uint8_t>& bytes)
{
    return reinterpret_cast<Layout*>(bytes.data());
}

void CopyText(char* field, std::size_t width, const std::string& text, char fill)
{
    std::memset(field, fill, width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

void SetBit(std::uint8_t* map, std::size_t bytes, std::uint16_t drive)
{
    if (drive / 8u < bytes)
        map[drive / 8u] = static_cast<std::uint8_t>(map[drive / 8u] | (1u << (drive % 8u)));
}

// A drive map in the form the controller's physical limit calls for: up to
// 128 drives the 4-byte map (drives 0-31) and the 16-byte map; above, an
// extended map appended to the reply, found through a 16-bit offset field.
void PutPhysicalMap(std::vector<std::uint8_t>& reply, std::uint16_t maxPhysical, const std::set<std::uint16_t>& drives,
                    std::size_t smallOffset, std::size_t fixedOffset, std::size_t offsetField)
{
    if (maxPhysical > 128) {
        const std::size_t bytes = (maxPhysical + 7u) / 8u;
        const std::size_t at = reply.size();
        reply.resize(at + bytes, 0);
        for (std::uint16_t d : drives)
            SetBit(reply.data() + at, bytes, d);
        PutLittle16(reply.data(), offsetField, static_cast<std::uint16_t>(at));
        return;
    }
    std::uint32_t small = 0;
    for (std::uint16_t d : drives) {
        SetBit(reply.data() + fixedOffset, 16, d);
        if (d < 32)
            small |= 1u << d;
    }
    PutLittle32(reply.data(), smallOffset, small);
}

template <class Layout>
void PutTotal(std::vector<std::uint8_t>& reply)
{
    As<Layout>(reply)->dwTotalStructureLength = static_cast<std::uint32_t>(reply.size());
}

ScsiReply Answer(const std::vector<std::uint8_t>& data, const ScsiCommand& command, const Cdb& cdb)
{
    ScsiReply reply;
    reply.Answer(data, std::min<std::uint32_t>(command.dataInLength, cdb.length));
    return reply;
}

struct Drive
{
    std::uint16_t number = 0;
    const ArrayController::PhysicalEntry* entry = nullptr;
};

} // namespace

bool ArrayController::DriveNumber(const PhysicalEntry& entry, std::uint16_t& number)
{
    if (entry.deviceType == 7 || (entry.lun[3] & 0x3F) != 0)
        return false;
    number = static_cast<std::uint16_t>((((entry.lun[7] & 0x3F) - 1) * 256) + entry.lun[6]);
    return true;
}

namespace {

// What a fault given for one opcode and address does to the reply.
bool FaultReply(const Fault& fault, ScsiReply& reply)
{
    switch (fault.kind) {
    case Fault::ERRNO:
    case Fault::VANISH:
        reply.error = fault.error;
        break;
    case Fault::CHECK_CONDITION:
    case Fault::SCSI_STATUS:
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
        break;
    case Fault::TRANSPORT_STATUS:
        reply.hostStatus = fault.hostStatus;
        reply.driverStatus = fault.driverStatus;
        break;
    case Fault::COMMAND_STATUS:
        reply.commandStatus = fault.commandStatus;
        reply.hasCommandStatus = true;
        break;
    default:
        return false;
    }
    reply.faulted = true;
    return true;
}

} // namespace

ScsiReply ArrayController::Bmic(const ScsiCommand& command)
{
    const Cdb cdb = Decode(command.cdb);
    // Faults for this opcode and address, first match first.
    bool shortReply = false;
    std::uint32_t shortLength = 0;
    for (auto it = m_bmic.faults.begin(); it != m_bmic.faults.end(); ++it) {
        if (!it->address.Matches(command.cdb))
            continue;
        const Fault fault = it->fault;
        if (!it->always && --it->fault.remaining == 0)
            m_bmic.faults.erase(it);
        ScsiReply reply;
        if (FaultReply(fault, reply))
            return reply;
        if (fault.kind == Fault::SHORT_REPLY) {
            shortReply = true;
            shortLength = fault.length;
        }
        break;
    }
    ScsiReply reply;
    if (cdb.direction == 0x27 && cdb.opcode == 0x68)
        reply = Carrier(command);
    else if (command.cdb.size() == 16 && (cdb.opcode == 0x20 || cdb.opcode == 0x30))
        reply = BlockIO(command, cdb.opcode == 0x20);
    else
        reply = AnswerBmic(command, cdb.direction == 0x26);
    if (shortReply && reply.dataIn.size() > shortLength) {
        reply.dataIn.resize(shortLength);
        reply.faulted = true;
    }
    return reply;
}

ScsiReply ArrayController::AnswerBmic(const ScsiCommand& command, bool read)
{
    const Cdb cdb = Decode(command.cdb);
    if (read) {
        auto fixed = m_bmicReplies.find(cdb.opcode);
        if (fixed != m_bmicReplies.end()) {
            ScsiReply reply;
            reply.Answer(fixed->second, command.dataInLength);
            return reply;
        }
    }
    auto answer = m_bmicAnswers.find(static_cast<std::uint16_t>((read ? 0 : 0x100) | cdb.opcode));
    const BmicReplySpec* spec = nullptr;
    if (read)
        for (const BmicReplySpec& s : m_bmic.replies)
            if (s.address.Matches(command.cdb)) {
                spec = &s;
                break;
            }
    if (spec) {
        // The computed answer, whole, then the entry over it.
        std::vector<std::uint8_t> data;
        if (answer != m_bmicAnswers.end()) {
            ScsiCommand whole = command;
            whole.cdb[7] = 0xFF;
            whole.cdb[8] = 0xFF;
            whole.dataInLength = 0xFFFF;
            ScsiReply computed = answer->second(*this, whole);
            if (computed.status == 0 && computed.error == 0)
                data = computed.dataIn;
        }
        ApplyReplySpec(*spec, m_bmic.maxPhysical, data);
        return Answer(data, command, cdb);
    }
    if (answer != m_bmicAnswers.end())
        return answer->second(*this, command);
    if (read)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // Other data-out and no-data commands are accepted; their payload is kept.
    m_bmic.written[cdb.opcode].push_back(command.dataOut);
    return ScsiReply();
}

void ArrayController::InstallBmicAnswers()
{
    // The drives present, by number; tapes and enclosure processors are
    // also in the non-disk map.
    auto drives = [](ArrayController& c, std::set<std::uint16_t>& present, std::set<std::uint16_t>& nonDisk) {
        for (const PhysicalEntry& e : c.m_physical) {
            std::uint16_t number = 0;
            if (e.deviceType == 5 || !DriveNumber(e, number))
                continue;
            present.insert(number);
            if (e.deviceType == 6 || (e.flags & 0x01))
                nonDisk.insert(number);
        }
    };

    m_bmicAnswers[0x11] = [drives](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_IDENTIFY_CONTROLLER>();
        _IDENTIFY_CONTROLLER* id = As<_IDENTIFY_CONTROLLER>(reply);
        id->bConfiguredLogicalDrives = static_cast<std::uint8_t>(std::min<std::size_t>(c.m_logical.size(), 255));
        CopyText(id->sRAMFirmwareRev, sizeof id->sRAMFirmwareRev, c.revision, ' ');
        CopyText(id->sROMFirmwareRev, sizeof id->sROMFirmwareRev, c.revision, ' ');
        CopyText(id->sVendorID, sizeof id->sVendorID, c.vendor, ' ');
        CopyText(id->sProductID, sizeof id->sProductID, c.product, ' ');
        id->wMaximumLogicalDevicesSupported = c.m_bmic.maxLogical;
        id->wMaximumPhysicalDevicesSupported = c.m_bmic.maxPhysical;
        id->dwFixedStructureLength = c.m_bmic.fixedLength ? c.m_bmic.fixedLength : sizeof(_IDENTIFY_CONTROLLER);
        id->bPCISlot = c.m_bmic.pciSlot;
        id->wExtendedPCISlot = c.m_bmic.extendedPciSlot;
        if (c.m_bmic.senseFeatures) {
            id->dwYetMoreControllerFlags = id->dwYetMoreControllerFlags | (1u << 20);
            id->dwEvenMoreControllerFlags = id->dwEvenMoreControllerFlags | (1u << 31);
        }
        std::set<std::uint16_t> present, nonDisk;
        drives(c, present, nonDisk);
        PutPhysicalMap(reply, c.m_bmic.maxPhysical, present, offsetof(_IDENTIFY_CONTROLLER, dwDrivePresentMap),
                       offsetof(_IDENTIFY_CONTROLLER, pbBigDrivePresentMap),
                       offsetof(_IDENTIFY_CONTROLLER, wOffsetToExtendedDrivePresentMap));
        PutPhysicalMap(reply, c.m_bmic.maxPhysical, c.m_bmic.externalDrives,
                       offsetof(_IDENTIFY_CONTROLLER, dwExternalDriveMap),
                       offsetof(_IDENTIFY_CONTROLLER, pbBigExternalDriveMap),
                       offsetof(_IDENTIFY_CONTROLLER, wOffsetToExtendedExternalDriveMap));
        PutPhysicalMap(reply, c.m_bmic.maxPhysical, nonDisk, offsetof(_IDENTIFY_CONTROLLER, dwNonDiskMap),
                       offsetof(_IDENTIFY_CONTROLLER, pbBigNonDiskMap),
                       offsetof(_IDENTIFY_CONTROLLER, wOffsetToExtendedNonDiskMap));
        if (c.m_bmic.identifyLength > reply.size())
            reply.resize(c.m_bmic.identifyLength, 0);
        PutTotal<_IDENTIFY_CONTROLLER>(reply);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x15] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_PHYSICAL_DRIVE_STATUS>();
        const std::uint16_t wanted = cdb.physicalDrive();
        for (const PhysicalEntry& e : c.m_physical) {
            std::uint16_t number = 0;
            if (e.deviceType == 5 || !DriveNumber(e, number) || number != wanted)
                continue;
            _PHYSICAL_DRIVE_STATUS* s = As<_PHYSICAL_DRIVE_STATUS>(reply);
            s->wLogicalBlockSize = 512;
            auto target = c.m_targets.find(e.lun);
            ScsiDisk* disk = target == c.m_targets.end() ? nullptr : dynamic_cast<ScsiDisk*>(target->second.get());
            if (disk) {
                const ScsiDisk::Identity& identity = disk->GetIdentity();
                CopyText(s->sDriveModel, sizeof s->sDriveModel, identity.vendor + identity.product, ' ');
                CopyText(s->sDriveSerialNumber, sizeof s->sDriveSerialNumber, identity.serial, ' ');
                CopyText(s->sDriveFirmwareRevision, sizeof s->sDriveFirmwareRevision, identity.revision, ' ');
            }
            std::memcpy(s->bWWID, e.wwid.data(), e.wwid.size());
            break;
        }
        return Answer(reply, command, cdb);
    };

    auto logicalStatus = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_LOGICAL_DRIVE_STATUS>();
        const LogicalDriveState& ld = c.m_bmic.logicalDrives[cdb.index];
        const std::uint16_t m = c.m_bmic.maxPhysical;
        PutPhysicalMap(reply, m, ld.failed, offsetof(_LOGICAL_DRIVE_STATUS, dwDriveFailureMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, pbBigDriveFailureMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedDriveFailureMap));
        PutPhysicalMap(reply, m, ld.rebuilding, offsetof(_LOGICAL_DRIVE_STATUS, dwReplacementDriveMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, pbBigReplacementDriveMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedReplacementDriveMap));
        PutPhysicalMap(reply, m, ld.activeSparesGiven ? ld.activeSpares : ld.spares, offsetof(_LOGICAL_DRIVE_STATUS, dwActiveSpareMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, pbBigActiveSpareMap),
                       offsetof(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedActiveSpareMap));
        PutTotal<_LOGICAL_DRIVE_STATUS>(reply);
        return Answer(reply, command, cdb);
    };
    m_bmicAnswers[0x12] = logicalStatus;

    auto logicalConfig = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_LOGICAL_DRIVE_CONFIG>();
        const LogicalDriveState& ld = c.m_bmic.logicalDrives[cdb.index];
        const std::uint16_t m = c.m_bmic.maxPhysical;
        PutPhysicalMap(reply, m, ld.dataDrives, offsetof(_LOGICAL_DRIVE_CONFIG, dwDriveAssignmentMap),
                       offsetof(_LOGICAL_DRIVE_CONFIG, pbBigDriveAssignmentMap),
                       offsetof(_LOGICAL_DRIVE_CONFIG, wOffsetToExtendedDriveAssignmentMap));
        PutPhysicalMap(reply, m, ld.spares, offsetof(_LOGICAL_DRIVE_CONFIG, dwSpareAssignmentMap),
                       offsetof(_LOGICAL_DRIVE_CONFIG, pbBigSpareAssignmentMap),
                       offsetof(_LOGICAL_DRIVE_CONFIG, wOffsetToExtendedSpareAssignmentMap));
        PutTotal<_LOGICAL_DRIVE_CONFIG>(reply);
        return Answer(reply, command, cdb);
    };
    m_bmicAnswers[0x50] = logicalConfig;
    m_bmicAnswers[0x55] = logicalConfig;

    m_bmicAnswers[0x61] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_SENSE_FEATURE>();
        std::vector<FeaturePage> pages = c.m_bmic.featurePages;
        if (pages.empty()) {
            FeaturePage raid;
            raid.page = 2;
            raid.subpage = 1;
            raid.body.assign(sizeof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1) - sizeof(_SENSE_FEATURE_PAGE_HEADER), 0);
            pages.push_back(raid);
        }
        _SENSE_FEATURE* f = As<_SENSE_FEATURE>(reply);
        f->StartingHeader.bRequestedPage = static_cast<std::uint8_t>(cdb.parameter >> 24);
        f->StartingHeader.bRequestedSubPage = static_cast<std::uint8_t>(cdb.parameter >> 16);
        std::size_t at = sizeof(_SENSE_FEATURE_STARTING_HEADER);
        for (const FeaturePage& p : pages) {
            const std::size_t size = sizeof(_SENSE_FEATURE_PAGE_HEADER) + p.body.size();
            if (at + size > reply.size())
                break;
            _SENSE_FEATURE_PAGE_HEADER header{};
            header.bPageCode = p.page;
            header.bSubPageCode = p.subpage;
            header.wPageLength = static_cast<std::uint16_t>(size);
            std::memcpy(reply.data() + at, &header, sizeof header);
            if (!p.body.empty())
                std::memcpy(reply.data() + at + sizeof header, p.body.data(), p.body.size());
            at += size;
        }
        f = As<_SENSE_FEATURE>(reply);
        f->StartingHeader.wTotalLength = static_cast<std::uint16_t>(at);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x65] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_SENSE_BUS_PARAMETERS>();
        const std::uint16_t selector = static_cast<std::uint16_t>(cdb.parameter & 0xFFFF);
        const std::set<std::uint16_t>& installed = c.m_bmic.busDrives[selector];
        PutPhysicalMap(reply, c.m_bmic.maxPhysical, installed, offsetof(_SENSE_BUS_PARAMETERS, dwInstalledDriveMap),
                       offsetof(_SENSE_BUS_PARAMETERS, pbBigInstalledDriveMap),
                       offsetof(_SENSE_BUS_PARAMETERS, wOffsetToExtendedInstalledDriveMap));
        PutPhysicalMap(reply, c.m_bmic.maxPhysical, installed, offsetof(_SENSE_BUS_PARAMETERS, dwBusMap),
                       offsetof(_SENSE_BUS_PARAMETERS, pbBigBusMap),
                       offsetof(_SENSE_BUS_PARAMETERS, wOffsetToExtendedBusMap));
        PutTotal<_SENSE_BUS_PARAMETERS>(reply);
        return Answer(reply, command, cdb);
    };

    // C1h: the controller's cache status, or with 1 in CDB byte 1 the cache
    // of one logical drive (selector in CDB bytes 2-3, drive in 4-5).
    m_bmicAnswers[0xC1] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        if ((cdb.index & 0xFF) == 1) {
            std::vector<std::uint8_t> reply = Blank<_LU_CACHE_SENSE>();
            // Which selector and drive it answers: selector, then the drive.
            reply[0] = static_cast<std::uint8_t>(cdb.parameter >> 16);
            PutLittle16(reply.data(), 1, static_cast<std::uint16_t>(cdb.parameter & 0xFFFF));
            return Answer(reply, command, cdb);
        }
        std::vector<std::uint8_t> reply = Blank<_CACHE_CONFIG_STATUS>();
        _CACHE_CONFIG_STATUS* s = As<_CACHE_CONFIG_STATUS>(reply);
        s->wMaximumLogicalDevicesSupported = c.m_bmic.maxLogical;
        const bool extended = c.m_bmic.maxLogical > 32;
        s->dwFixedStructureLength = extended ? sizeof(_CACHE_CONFIG_STATUS) : offsetof(_CACHE_CONFIG_STATUS, wOffsetToExtendedCacheDisabledMap);
        std::size_t mapAt = offsetof(_CACHE_CONFIG_STATUS, dwCacheDisabledMap);
        std::size_t mapBytes = 4;
        if (extended) {
            mapBytes = (c.m_bmic.maxLogical + 7u) / 8u;
            mapAt = reply.size();
            reply.resize(mapAt + mapBytes, 0);
            PutLittle16(reply.data(), offsetof(_CACHE_CONFIG_STATUS, wOffsetToExtendedCacheDisabledMap),
                        static_cast<std::uint16_t>(mapAt));
        }
        for (const auto& ld : c.m_bmic.logicalDrives)
            if (ld.second.cacheDisabled)
                SetBit(reply.data() + mapAt, mapBytes, ld.first);
        PutTotal<_CACHE_CONFIG_STATUS>(reply);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x116] = [](ArrayController& c, const ScsiCommand& command) {
        c.m_bmic.maintenance = command.dataOut;
        c.m_bmic.written[0x16].push_back(command.dataOut);
        return ScsiReply();
    };
    m_bmicAnswers[0x17] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = c.m_bmic.maintenance;
        if (reply.empty()) {
            reply = Blank<_MAINTENANCE_OPERATION>();
            _MAINTENANCE_OPERATION* m = As<_MAINTENANCE_OPERATION>(reply);
            m->wMaximumPhysicalDevicesSupported = c.m_bmic.maxPhysical;
            m->dwFixedStructureLength = sizeof(_MAINTENANCE_OPERATION);
            if (c.m_bmic.maxPhysical > 128) {
                const std::size_t at = reply.size();
                reply.resize(at + c.m_bmic.maxPhysical, 0);
                PutLittle16(reply.data(), offsetof(_MAINTENANCE_OPERATION, wOffsetToExtendedMaintenanceFlags),
                            static_cast<std::uint16_t>(at));
            }
            PutTotal<_MAINTENANCE_OPERATION>(reply);
        }
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0xE5] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_ERASE_STATE>();
        _ERASE_STATE* e = As<_ERASE_STATE>(reply);
        e->wMaximumPhysicalDevicesSupported = c.m_bmic.maxPhysical;
        e->wMaximumLogicalDevicesSupported = c.m_bmic.maxLogical;
        e->dwFixedStructureLength = offsetof(_ERASE_STATE, reserved);
        const std::size_t physicalAt = reply.size();
        reply.resize(physicalAt + 2u * c.m_bmic.maxPhysical + 2u * c.m_bmic.maxLogical, 0);
        e = As<_ERASE_STATE>(reply);
        e->wOffsetToPhysicalDriveEraseState = static_cast<std::uint32_t>(physicalAt);
        e->wOffsetToLogicalDriveEraseState = static_cast<std::uint32_t>(physicalAt + 2u * c.m_bmic.maxPhysical);
        PutTotal<_ERASE_STATE>(reply);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x70] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = Blank<_SURFACE_STATUS>();
        _SURFACE_STATUS* s = As<_SURFACE_STATUS>(reply);
        s->wMaximumLogicalDevicesSupported = c.m_bmic.maxLogical;
        s->dwFixedStructureLength = offsetof(_SURFACE_STATUS, dwOffsetToExtendedSurfaceAnalysisPassTime);
        PutTotal<_SURFACE_STATUS>(reply);
        return Answer(reply, command, cdb);
    };

    // E8h: managed self-encrypting drives; sub-commands 7 and 8 answer the
    // extended 640-byte forms.
    m_bmicAnswers[0xE8] = [](ArrayController&, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const std::uint8_t sub = static_cast<std::uint8_t>(cdb.parameter);
        std::vector<std::uint8_t> reply((sub == 7 || sub == 8) ? sizeof(_SED_FOREIGN_KEY_IDENTIFIER_EXTENDED)
                                                               : sizeof(_SED_CONTROLLER_PASSWORD_STATUS),
                                        0);
        reply[0] = sub;
        return Answer(reply, command, cdb);
    };

    // EEh: power modes; sub-command 1 the 17-byte power mode, 3 the default.
    m_bmicAnswers[0xEE] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const std::uint8_t sub = static_cast<std::uint8_t>(cdb.parameter);
        if (sub == 3) {
            std::vector<std::uint8_t> reply = Blank<_GET_DEFAULT_POWER_MODE>();
            As<_GET_DEFAULT_POWER_MODE>(reply)->bDefaultPowerMode = c.m_bmic.defaultPowerMode;
            return Answer(reply, command, cdb);
        }
        if (sub == 1) {
            std::vector<std::uint8_t> reply = Blank<_GET_POWER_MODE>();
            As<_GET_POWER_MODE>(reply)->dwPowerModeOperational = c.m_bmic.powerMode;
            return Answer(reply, command, cdb);
        }
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    };

    // D4h written: online firmware activation. Initiate and soft reset move
    // their 16 bytes both ways and get them back; the payload is kept.
    m_bmicAnswers[0x1D4] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        c.m_bmic.written[0xD4].push_back(command.dataOut);
        if (command.direction != ScsiCommand::BOTH)
            return ScsiReply();
        std::vector<std::uint8_t> reply = command.dataOut;
        reply.resize(std::max<std::size_t>(reply.size(), sizeof(_OFA_RESPONSE_DATA)), 0);
        return Answer(reply, command, cdb);
    };

    // 27h: the deferred drive-update status of a drive.
    m_bmicAnswers[0x27] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        auto it = c.m_bmic.deferredStatus.find(cdb.physicalDrive());
        std::vector<std::uint8_t> reply =
            it != c.m_bmic.deferredStatus.end() ? it->second : Blank<_SENSE_DEFERRED_UPDATE_STATUS>();
        return Answer(reply, command, cdb);
    };
}

} // namespace Sim
