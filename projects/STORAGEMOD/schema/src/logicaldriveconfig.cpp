// Configuration helpers of the logical-drive class: stamping, signatures,
// sizing, boot records and partition tables on the volume, deletion.
#include "logicaldrive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "drivemaps.h"
#include "logicaldrivenames.h"
#include "lunhostcommands.h"
#include "pair.h"
#include "scsicommand.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

// _LOGICAL_DRIVE_CONFIG offsets.
const unsigned int LC_SIGNATURE = 0, LC_FAULT_TOLERANCE = offsetof(_LOGICAL_DRIVE_CONFIG, wFaultToleranceMode), LC_BLOCKS = 16, LC_BLOCK_SIZE = 24, LC_MORE_UNIT_FLAGS = 26,
                   LC_FAST_PARITY = 28, LC_PARITY_GROUPS = 29, LC_PARAM_TABLE = 30, LC_DISTRIBUTION_BLOCKS = 50,
                   LC_DATA_DISTRIBUTION = offsetof(_LOGICAL_DRIVE_CONFIG, bDataDistributionMode),
                   LC_DRIVES_FOR_FAULT_TOLERANCE = offsetof(_LOGICAL_DRIVE_CONFIG, wDrivesConsumedForFaultTolerance), LC_DATA_OFFSET = 66,
                   LC_CONFIG_MOD = 82, LC_GUI_MAJOR = 84, LC_GUI_MINOR = 85, LC_GUI_OPTIONS = 86,
                   LC_LD_PROPERTY = 87, LC_ALIGN_EXPONENT = 88, LC_EXTENDED_OFFSET = 234,
                   LC_EXTENDED_BLOCKS_PER_DRIVE = 242, LC_CACHE_WRITE_POLICY = 274;
// _DRIVE_PARAM_TABLE offsets.
const unsigned int PT_CYLINDERS = 0, PT_HEADS = 2, PT_SECTORS = 14;

unsigned char* bytesOf(const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config, unsigned int at, unsigned int width)
{
    if (!config.bytes() || at + width > config.byteSize())
        return nullptr;
    return const_cast<unsigned char*>(config.bytes()) + at;
}

unsigned long long getLE(const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config, unsigned int at, unsigned int width)
{
    const unsigned char* p = bytesOf(config, at, width);
    unsigned long long value = 0;
    for (unsigned int i = 0; p && i < width; ++i)
        value |= static_cast<unsigned long long>(p[i]) << (8 * i);
    return value;
}

void putLE(Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config, unsigned int at, unsigned int width, unsigned long long value)
{
    unsigned char* p = bytesOf(config, at, width);
    for (unsigned int i = 0; p && i < width; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

unsigned long long readLE(const unsigned char* p, unsigned int width)
{
    unsigned long long value = 0;
    for (unsigned int i = 0; i < width; ++i)
        value |= static_cast<unsigned long long>(p[i]) << (8 * i);
    return value;
}

bool isTrue(const Common::shared_ptr<Core::Device>& device, const char* name)
{
    return device && device->hasAttributeAndIsTrue(name);
}

unsigned long long countBits(const DriveMap& map)
{
    unsigned long long n = 0;
    for (unsigned long long d = 0; d < map.size(); ++d)
        n += map.isSet(d) ? 1 : 0;
    return n;
}

bool localNow(std::tm& now)
{
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && localtime_r(&t, &now) != nullptr;
}

bool readBlock(LogicalIODevice& volume, std::vector<unsigned char>& block, unsigned short blockSize,
               unsigned long long lba)
{
    block.assign(blockSize, 0);
    LogicalIOCommand read(false, block.data(), blockSize, blockSize, lba);
    return read(volume);
}

void writeBlock(LogicalIODevice& volume, std::vector<unsigned char>& block, unsigned short blockSize,
                unsigned long long lba)
{
    LogicalIOCommand write(true, block.data(), blockSize, blockSize, lba);
    write(volume);
}

// The volume's own block count (not the member drives' total, which
// counts mirror copies and parity): 0 when it is not known, so that no
// partition-table block is trusted.
unsigned long long volumeBlocksOf(const Schema::LogicalDrive& drive)
{
    return drive.getQWordValueFor("ATTR_NAME_USEABLE_BLOCKS");
}

// A master boot record keeps its signature at bytes 510 and 511 whatever the
// block size.
const unsigned int MBR_SIGNATURE_AT = 510;

bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether the volume the drive's handle reaches is this logical drive: its
// identification page names the drive's volume identifier. A handle kept
// from an earlier discovery may name another volume by now; nothing is
// written to a volume that does not prove to be this one.
bool volumeIsThisDrive(Schema::LogicalDrive& drive)
{
    const std::string expected = drive.getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    if (expected.empty())
        return false;
    _VolumeIdentifier identifier;
    std::memset(&identifier, 0, sizeof identifier);
    VolumeIdentification query(identifier);
    SCSIDevice& scsi = drive;
    if (!query(scsi))
        return false;
    return sameText(Conversion::arrayToString(identifier.naa, 16, ""), expected);
}

}  // namespace

bool LogicalDrive::isGreaterThan2TiBPDDriveRequired(BMICDevice& bmic, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const DriveAssignmentMap assigned(bmic, config);
    const unsigned short drives = static_cast<unsigned short>(countBits(assigned));
    const std::string raid = faultTolerance(static_cast<unsigned char>(getLE(config, LC_FAULT_TOLERANCE, 2) & 0xFF),
                                            static_cast<unsigned char>(getLE(config, LC_DATA_DISTRIBUTION, 1)),
                                            static_cast<unsigned short>(getLE(config, LC_DRIVES_FOR_FAULT_TOLERANCE, 2)));
    unsigned short dataDrives = 0;
    isDriveCountValidFor(raid, drives, static_cast<unsigned short>(getLE(config, LC_PARITY_GROUPS, 1)), dataDrives);
    const unsigned long long stripe = getLE(config, LC_DISTRIBUTION_BLOCKS, 2);
    // Without data drives or a stripe size there is nothing to divide.
    if (dataDrives == 0 || stripe == 0)
        return false;
    const unsigned long long cylinders = getLE(config, LC_PARAM_TABLE + PT_CYLINDERS, 2);
    const unsigned long long total =
        cylinders == 0xFFFF ? getLE(config, LC_BLOCKS, 8)
                            : cylinders * getLE(config, LC_PARAM_TABLE + PT_HEADS, 1) * getLE(config, LC_PARAM_TABLE + PT_SECTORS, 1);
    const unsigned long long stripes = total / stripe;
    const unsigned long long rows = total / (dataDrives * stripe);
    const unsigned long long perDrive = stripes % dataDrives != 0 ? stripe * (rows + 1) : (total % stripe) + rows * stripe;
    return getLE(config, LC_EXTENDED_BLOCKS_PER_DRIVE, 8) > 0xFFFFFFFFull || perDrive > 0xFFFFFFFFull;
}

void LogicalDrive::Stamp(Common::shared_ptr<Core::Device> controller, BMICDevice& bmic,
                         Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    putLE(config, LC_GUI_MAJOR, 1, 0);
    putLE(config, LC_GUI_MINOR, 1, 0);
    putLE(config, LC_GUI_OPTIONS, 1, 8);
    const unsigned long long blocks = getLE(config, LC_BLOCKS, 8);
    const unsigned int moreUnitFlags = static_cast<unsigned int>(getLE(config, LC_MORE_UNIT_FLAGS, 1));
    const unsigned int property = static_cast<unsigned int>(getLE(config, LC_LD_PROPERTY, 1));
    unsigned int version = 4;
    if (isTrue(controller, "ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT"))
        version = 20;
    else if (isTrue(controller, "ATTR_NAME_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED"))
        version = 19;
    else if (isTrue(controller, "ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION"))
        version = 18;
    else if (isTrue(controller, "ATTR_NAME_4K_RAID_SUPPORTED"))
        version = 17;
    else if (getLE(config, LC_CACHE_WRITE_POLICY, 1) == 3)
        version = 16;
    else if (getLE(config, LC_ALIGN_EXPONENT, 1) != 0 || isTrue(controller, "ATTR_NAME_ENCRYPTION_SUPPORTED"))
        version = 15;
    else if (moreUnitFlags & 0x08)
        version = 14;
    else if ((property & 0x04) || (moreUnitFlags & 0x01))
        version = 13;
    else if ((property & 0x02) || (getLE(config, LC_FAST_PARITY, 1) & 0x01))
        version = 11;
    else if (isGreaterThan2TiBPDDriveRequired(bmic, config))
        version = 10;
    else if (blocks > MAX_LOGICAL_DRIVE_BOUNDARY)
        version = 9;
    else if (getLE(config, LC_PARAM_TABLE + PT_SECTORS, 1) == 32 &&
             getLE(config, LC_PARAM_TABLE + PT_CYLINDERS, 2) == MAX_CYLINDERS && blocks != 0)
        version = 8;
    else if (countBits(SpareAssignmentMap(bmic, config)) > 1)
        version = 7;
    else if (blocks != 0)
        version = 5;
    putLE(config, LC_CONFIG_MOD, 1, version);
}

unsigned int LogicalDrive::GenerateSignature(const unsigned short& n)
{
    std::tm now;
    if (!localNow(now))
        return 0;
    const unsigned int low = (static_cast<unsigned int>(now.tm_sec) & 63) + ((static_cast<unsigned int>(now.tm_min) & 63) << 6) +
                             (static_cast<unsigned int>(now.tm_hour) << 12);
    const unsigned int high = ((static_cast<unsigned int>(now.tm_mday) & 31) << 1) +
                              ((static_cast<unsigned int>(now.tm_mon) & 15) << 6) + (static_cast<unsigned int>(n) << 10);
    return low + (high << 16);
}

void LogicalDrive::GenerateBackupTimestamp(unsigned int& stamp)
{
    stamp = 0;
    std::tm now;
    if (!localNow(now))
        return;
    stamp = (static_cast<unsigned int>(now.tm_min) & 63) + ((static_cast<unsigned int>(now.tm_hour) & 31) << 6) +
            ((static_cast<unsigned int>(now.tm_mday) & 31) << 11) + ((static_cast<unsigned int>(now.tm_mon + 1) & 15) << 16) +
            (static_cast<unsigned int>(now.tm_year + 1900) << 20);
}

bool LogicalDrive::SetDataOffset(Core::Device& drive, Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config,
                                 const unsigned long long& offset)
{
    if (offset < 0xFFFFFFFFull) {
        putLE(config, LC_DATA_OFFSET, 4, offset);
        return true;
    }
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(drive.getDevicePtr());
    const bool supported =
        controller && controller->hasAttributeAndIs(
                          Interface::StorageMod::ArrayController::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                          Interface::StorageMod::ArrayController::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);
    // Where the controller holds 64-bit offsets a saturated 32-bit field
    // means "take the extended field": FFFFFFFFh itself goes there too.
    if (supported) {
        putLE(config, LC_DATA_OFFSET, 4, 0xFFFFFFFFull);
        putLE(config, LC_EXTENDED_OFFSET, 8, offset);
        return true;
    }
    if (offset == 0xFFFFFFFFull) {
        putLE(config, LC_DATA_OFFSET, 4, offset);
        return true;
    }
    // An offset the controller cannot hold is refused: writing its low 32
    // bits would point the drive's data elsewhere.
    return false;
}

void LogicalDrive::SetDriveParameterTable(_DRIVE_PARAM_TABLE& table, const unsigned char& heads, const unsigned char& sectors,
                                          const unsigned short& cylinders)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(&table);
    p[2] = heads;
    p[14] = sectors;
    p[0] = static_cast<unsigned char>(cylinders);
    p[1] = static_cast<unsigned char>(cylinders >> 8);
    p[12] = static_cast<unsigned char>(cylinders);
    p[13] = static_cast<unsigned char>(cylinders >> 8);
    p[5] = 0xFF;
    p[6] = 0xFF;
    p[8] = heads < 9 ? 0 : 8;
    p[15] = 0;
    unsigned char sum = 0;
    for (unsigned int i = 0; i < 16; ++i)
        sum = static_cast<unsigned char>(sum + p[i]);
    p[15] = static_cast<unsigned char>(0x100 - sum);
}

void LogicalDrive::MaxUserSize(const bool& noLimit, const bool& bootLimit, const bool&, const unsigned long long& blocks,
                               const unsigned char& sectorsPerTrack, const unsigned short& unit, const unsigned short& divisor,
                               const unsigned short& factor, unsigned long long& result, unsigned short, const bool& clampToBoot)
{
    result = blocks;
    if (divisor == 0 || unit == 0 || sectorsPerTrack == 0) {
        result = 0;
        return;
    }
    const unsigned long long per = blocks / divisor;
    const unsigned long long rest = per % unit;
    result = (per - rest) * factor + rest;
    const unsigned long long cylinder = static_cast<unsigned long long>(sectorsPerTrack) * 255;
    if ((sectorsPerTrack == 32 && result < MAX_BOOT_BOUNDARY_32) || (sectorsPerTrack == 63 && result < MAX_BOOT_BOUNDARY_63))
        result -= result % cylinder;
    if (noLimit)
        return;
    if (result > MAX_LOGICAL_DRIVE_BOUNDARY)
        result = MAX_LOGICAL_DRIVE_BOUNDARY;
    if (bootLimit) {
        if (sectorsPerTrack == 32 && result > MAX_BOOT_BOUNDARY_32 && clampToBoot)
            result = MAX_BOOT_BOUNDARY_32;
        if (sectorsPerTrack == 63 && result > MAX_BOOT_BOUNDARY_63 && clampToBoot)
            result = MAX_BOOT_BOUNDARY_63;
    } else {
        const unsigned long long largest = cylinder * MAX_CYLINDERS;
        if (result > largest)
            result = largest;
    }
}

unsigned short LogicalDrive::maxStripeAlignment(Common::shared_ptr<Core::Device> device, const unsigned short&)
{
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    unsigned short a = 0, b = 0;
    if (controller) {
        const unsigned int ra = controller->getDWordValueFor("ATTR_NAME_RAID_45_STRIPE_SIZE");
        const unsigned int rb = controller->getDWordValueFor("ATTR_NAME_RAID_6_STRIPE_SIZE");
        a = ra <= 0xFFFF ? static_cast<unsigned short>(ra) : 0;
        b = rb <= 0xFFFF ? static_cast<unsigned short>(rb) : 0;
    }
    const unsigned short larger = a > b ? a : b;
    return larger != 0 ? larger : 512;
}

bool LogicalDrive::HasMBROn(LogicalIODevice& volume, unsigned short blockSize)
{
    std::vector<unsigned char> block;
    return blockSize >= MBR_SIGNATURE_AT + 2 && readBlock(volume, block, blockSize, 0) &&
           block[MBR_SIGNATURE_AT] == 0x55 && block[MBR_SIGNATURE_AT + 1] == 0xAA;
}

void LogicalDrive::ReplaceBootSignatureOn(LogicalIODevice& volume, unsigned short blockSize, unsigned char from0,
                                          unsigned char from1, unsigned char to0, unsigned char to1)
{
    std::vector<unsigned char> block;
    if (blockSize < MBR_SIGNATURE_AT + 2 || !readBlock(volume, block, blockSize, 0))
        return;
    if (block[MBR_SIGNATURE_AT] != from0 || block[MBR_SIGNATURE_AT + 1] != from1)
        return;
    block[MBR_SIGNATURE_AT] = to0;
    block[MBR_SIGNATURE_AT + 1] = to1;
    writeBlock(volume, block, blockSize, 0);
}

bool LogicalDrive::isValidGPTHeader(const unsigned char* block, unsigned short blockSize, unsigned long long lba,
                                    unsigned long long totalBlocks, unsigned long long& backupLba)
{
    backupLba = 0;
    if (!block || blockSize < 92 || std::memcmp(block, "EFI PART", 8) != 0)
        return false;
    const unsigned int headerSize = static_cast<unsigned int>(readLE(block + 12, 4));
    if (headerSize < 92 || headerSize > blockSize)
        return false;
    std::vector<unsigned char> header(block, block + headerSize);
    std::memset(header.data() + 16, 0, 4);
    const unsigned int crc = static_cast<unsigned int>(crc32(0L, header.data(), headerSize));
    if (crc != static_cast<unsigned int>(readLE(block + 16, 4)))
        return false;
    if (readLE(block + 24, 8) != lba)
        return false;
    backupLba = readLE(block + 32, 8);
    return backupLba < totalBlocks;
}

void LogicalDrive::ClearGPTOn(LogicalIODevice& volume, unsigned short blockSize, unsigned long long totalBlocks, bool zero)
{
    std::vector<unsigned char> block;
    unsigned long long backup = 0;
    if (!readBlock(volume, block, blockSize, 1) || !isValidGPTHeader(block.data(), blockSize, 1, totalBlocks, backup))
        return;
    if (zero)
        std::fill(block.begin(), block.end(), 0);
    else
        std::memcpy(block.data(), "DEADDEAD", 8);
    writeBlock(volume, block, blockSize, 1);
    unsigned long long ignored = 0;
    if (backup == 0 || backup == 1 || !readBlock(volume, block, blockSize, backup) ||
        !isValidGPTHeader(block.data(), blockSize, backup, totalBlocks, ignored))
        return;
    if (zero)
        std::fill(block.begin(), block.end(), 0);
    else
        std::memcpy(block.data(), "DEADDEAD", 8);
    writeBlock(volume, block, blockSize, backup);
}

bool LogicalDrive::HasMBR(Schema::LogicalDrive& drive)
{
    return HasMBROn(drive, drive.logicalDriveBlockSize());
}

void LogicalDrive::DeleteMBR(Schema::LogicalDrive& drive)
{
    if (volumeIsThisDrive(drive))
        ReplaceBootSignatureOn(drive, drive.logicalDriveBlockSize(), 0x55, 0xAA, 0xDE, 0xAD);
}

void LogicalDrive::RestoreMBR(Schema::LogicalDrive& drive)
{
    if (volumeIsThisDrive(drive))
        ReplaceBootSignatureOn(drive, drive.logicalDriveBlockSize(), 0xDE, 0xAD, 0x55, 0xAA);
}

void LogicalDrive::DeleteGPT(Schema::LogicalDrive& drive)
{
    if (volumeIsThisDrive(drive))
        ClearGPTOn(drive, drive.logicalDriveBlockSize(), volumeBlocksOf(drive), false);
}

void LogicalDrive::ZeroGPT(Common::shared_ptr<Core::Device> root, unsigned short logicalDriveNumber,
                           const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>&)
{
    if (!root)
        return;
    Core::DeviceFinder finder(root);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE))));
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER, Core::AttributeValue(std::to_string(logicalDriveNumber))));
    Common::list<Common::shared_ptr<Core::Device> > found;
    finder.find(found, static_cast<Core::DeviceFinder::EnDirection>(2));
    // The number names one logical drive only below one controller: with
    // several matches (a root above two controllers) nothing is written.
    Schema::LogicalDrive* only = nullptr;
    for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = found.begin(); it != found.end(); ++it) {
        Schema::LogicalDrive* drive = dynamic_cast<Schema::LogicalDrive*>(it->get());
        if (!drive)
            continue;
        if (only)
            return;
        only = drive;
    }
    if (only && volumeIsThisDrive(*only))
        ClearGPTOn(*only, only->logicalDriveBlockSize(), volumeBlocksOf(*only), true);
}

Core::OperationReturn LogicalDrive::bmicDelete(BMICDevice& bmic, unsigned short number)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> sense(number);
    if (!DeviceCommandReturn::executeCommand(sense, bmic, result))
        return result;
    SetLogicalDriveCommand<SetLogicalDriveConfigurationTrait> set(number);
    set.m_buffer = sense.m_buffer;
    putLE(set.m_buffer, 10, 2, 0);
    DeviceCommandReturn::executeCommand(set, bmic, result);
    return result;
}

Core::OperationReturn LogicalDrive::bmicDelete(Schema::LogicalDrive& drive)
{
    return bmicDelete(drive, drive.logicalDriveNumber());
}

}  // namespace Schema

namespace Schema {

namespace {

const char ATTR_NAME_CACHING_ASSOCIATION[] = "ATTR_NAME_CACHING_ASSOCIATION";
const char PRIMARY_LUN[] = "ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN";
const char CACHE_LUN[] = "ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN";
const char ATTR_NAME_CACHE_LUN[] = "ATTR_NAME_CACHE_LUN";
const char ATTR_NAME_PRIMARY_LUN[] = "ATTR_NAME_PRIMARY_LUN";
const char ATTR_NAME_ARRAY_TYPE[] = "ATTR_NAME_ARRAY_TYPE";
const char ARRAY_TYPE_CACHE[] = "ATTR_VALUE_ARRAY_TYPE_CACHE";
const unsigned int CP_PRIMARY_BOOT_LUN = 156, CP_SECONDARY_BOOT_LUN = 172;

typedef Common::list<Common::shared_ptr<Core::Device> > DeviceList;

DeviceList findDown(Common::shared_ptr<Core::Device> from, const char* type)
{
    DeviceList found;
    if (!from)
        return found;
    Core::DeviceFinder finder(from);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                                        Core::AttributeValue(std::string(type))));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// Largest data offset first.
void sortByDataOffset(DeviceList& drives)
{
    std::vector<Common::shared_ptr<Core::Device> > v(drives.begin(), drives.end());
    std::stable_sort(v.begin(), v.end(), [](const Common::shared_ptr<Core::Device>& a, const Common::shared_ptr<Core::Device>& b) {
        return a->getQWordValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DATA_OFFSET) >
               b->getQWordValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DATA_OFFSET);
    });
    drives.clear();
    for (const Common::shared_ptr<Core::Device>& d : v)
        drives.push_back(d);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void clearBootEntries(Schema::ArrayController& controller, const std::string& identifier)
{
    unsigned char key[16];
    if (!LogicalDrive::bootVolumeKey(identifier, key))
        return;
    SenseControllerCommand<SenseControllerParametersTrait> sense;
    if (!sense(controller))
        return;
    bool cleared = false;
    for (unsigned int at : {CP_PRIMARY_BOOT_LUN, CP_SECONDARY_BOOT_LUN}) {
        if (sense.m_buffer.byteSize() < at + 16)
            continue;
        unsigned char* entry = sense.m_buffer.bytes() + at;
        if (std::memcmp(entry, key, 16) == 0) {
            std::memset(entry, 0, 16);
            cleared = true;
        }
    }
    if (!cleared)
        return;
    SetControllerCommand<SetControllerParametersTrait> set;
    set.m_buffer = sense.m_buffer;
    set(controller);
}

}  // namespace

bool LogicalDrive::bootVolumeKey(const std::string& identifier, unsigned char (&key)[16])
{
    std::memset(key, 0, sizeof key);
    for (std::size_t i = 0; i < 16 && 2 * i < identifier.size(); ++i) {
        const int high = hexDigit(identifier[2 * i]);
        const int low = 2 * i + 1 < identifier.size() ? hexDigit(identifier[2 * i + 1]) : 0;
        if (high < 0 || low < 0)
            return false;
        key[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

namespace {

// Unlinks a cached volume from its cache, recording a failure in `result`.
bool unlinkPrimary(Schema::LogicalDrive& drive, bool flag, Core::OperationReturn& result)
{
    const unsigned short lun = static_cast<unsigned short>(drive.getDWordValueFor(ATTR_NAME_CACHE_LUN));
    SetSSDCacheDestroy destroy(lun, flag ? 1u : 0u);
    return DeviceCommandReturn::executeCommand(destroy, drive, result);
}

}  // namespace

bool DeleteCaching(Schema::LogicalDrive& drive, bool flag)
{
    if (drive.hasAttributeAndIs(ATTR_NAME_CACHING_ASSOCIATION, PRIMARY_LUN)) {
        Core::OperationReturn ignored(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        return unlinkPrimary(drive, flag, ignored);
    }
    if (drive.hasAttributeAndIs(ATTR_NAME_CACHING_ASSOCIATION, CACHE_LUN)) {
        SetSSDCacheDestroy destroy(drive.logicalDriveNumber(), flag ? 1u : 0u);
        destroy(drive);
    }
    return false;
}

bool LogicalDrive::EnoughMemoryToTransform(unsigned short drives, std::string raid, unsigned short parityGroups,
                                           unsigned long long newStripeSizeKB) const
{
    const unsigned long long current = getQWordValueFor("ATTR_NAME_STRIPE_SIZE_KB");
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(getDevicePtr());
    ArrayController* controller = dynamic_cast<ArrayController*>(found.get());
    if (!controller)
        return false;
    const unsigned long long memory = controller->getTransformationMemorySize();
    if (newStripeSizeKB != current && newStripeSizeKB != 0) {
        unsigned long long a = current * GetTransformationStripeMultiplier(0, "", 0xFFFF);
        unsigned long long b = newStripeSizeKB * GetTransformationStripeMultiplier(drives, raid, parityGroups);
        if (a == 0)
            a = 1;
        if (b == 0)
            b = 1;
        unsigned long long x = a, y = b;
        while (x != y) {
            if (x < y)
                x += a;
            else
                y += b;
        }
        return memory >= x;
    }
    return memory >= current * GetTransformationStripeMultiplier(drives, raid, parityGroups);
}

Core::OperationReturn LogicalDrive::deleteLuns(Core::Device& root, BMICDevice& bmic, bool flag, bool nested)
{
    namespace VN = Interface::VORNMod::OperationReturn;
    Core::OperationReturn result(VN::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> rootPtr = root.getDevicePtr();
    DeviceList drives = findDown(rootPtr, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    sortByDataOffset(drives);
    DeviceList caches;
    for (const Common::shared_ptr<Core::Device>& array : findDown(rootPtr, Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))
        if (array->hasAttributeAndIs(ATTR_NAME_ARRAY_TYPE, ARRAY_TYPE_CACHE))
            caches.push_back(array);

    if (!caches.empty() && root.getValueFor(VN::ATTR_NAME_UNIQUE_ID) != caches.front()->getValueFor(VN::ATTR_NAME_UNIQUE_ID)) {
        // The nested runs' first failure is the result: a deletion that
        // stopped half-way is not a success.
        Core::OperationReturn nestedResult = deleteLuns(*caches.front(), bmic, flag, false);
        if (!static_cast<bool>(nestedResult))
            return nestedResult;
        for (Core::Device::ChildIterator it = root.beginChild(); it != root.endChild(); ++it) {
            if (!(*it)->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY) ||
                (*it)->hasAttributeAndIs(ATTR_NAME_ARRAY_TYPE, ARRAY_TYPE_CACHE))
                continue;
            nestedResult = deleteLuns(**it, bmic, flag, true);
            if (!static_cast<bool>(nestedResult))
                return nestedResult;
        }
        return result;
    }

    const bool rootIsArray = root.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY);
    if (caches.empty() && rootIsArray && !nested) {
        DeviceList primaries, others;
        for (const Common::shared_ptr<Core::Device>& drive : drives)
            (drive->hasAttributeAndIs(ATTR_NAME_CACHING_ASSOCIATION, PRIMARY_LUN) ? primaries : others).push_back(drive);
        DeviceList systemCaches;
        for (const Common::shared_ptr<Core::Device>& array :
             findDown(storageSystemFinder(rootPtr), Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))
            if (array->hasAttributeAndIs(ATTR_NAME_ARRAY_TYPE, ARRAY_TYPE_CACHE))
                systemCaches.push_back(array);
        if (!primaries.empty() && !systemCaches.empty()) {
            DeviceList cacheDrives =
                findDown(systemCaches.front(), Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
            sortByDataOffset(cacheDrives);
            DeviceList matched;
            for (const Common::shared_ptr<Core::Device>& cache : cacheDrives) {
                if (matched.size() >= primaries.size())
                    break;
                Common::shared_ptr<Core::Device> primary;
                if (cache->hasAttribute(ATTR_NAME_PRIMARY_LUN))
                    for (const Common::shared_ptr<Core::Device>& p : primaries)
                        if (p->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER) ==
                            cache->getValueFor(ATTR_NAME_PRIMARY_LUN))
                            primary = p;
                if (!primary)
                    return Core::OperationReturn(VN::ATTR_VALUE_STATUS_FAILURE);
                matched.push_back(primary);
            }
            drives = matched;
            for (const Common::shared_ptr<Core::Device>& d : others)
                drives.push_back(d);
        }
    }

    Common::shared_ptr<Core::Device> controllerPtr = arrayControllerFinder(rootPtr);
    ArrayController* controller = dynamic_cast<ArrayController*>(controllerPtr.get());
    if (!nested) {
        for (const Common::shared_ptr<Core::Device>& device : drives) {
            if (!static_cast<bool>(result))
                break;
            LogicalDrive* drive = dynamic_cast<LogicalDrive*>(device.get());
            if (!drive || drive->hasAttributeAndIs("ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_NOT_CONFIGURED"))
                continue;
            if (!drive->hasAttributeAndIs(ATTR_NAME_CACHING_ASSOCIATION, PRIMARY_LUN)) {
                DeleteCaching(*drive, flag);
                continue;
            }
            // A cached volume whose cache link stays must not be deleted:
            // a failed unlinking ends the run before anything is deleted.
            if (!unlinkPrimary(*drive, flag, result))
                break;
            for (const Common::shared_ptr<Core::Device>& other :
                 findDown(controllerPtr, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
                LogicalDrive* cache = dynamic_cast<LogicalDrive*>(other.get());
                if (cache && cache->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER) ==
                                 drive->getValueFor(ATTR_NAME_CACHE_LUN)) {
                    result = bmicDelete(*cache);
                    break;
                }
            }
        }
    }
    for (const Common::shared_ptr<Core::Device>& device : drives) {
        if (!static_cast<bool>(result))
            break;
        LogicalDrive* drive = dynamic_cast<LogicalDrive*>(device.get());
        if (!drive)
            continue;
        if (drive->hasAttributeAndIs(ATTR_NAME_CACHING_ASSOCIATION, CACHE_LUN)) {
            Common::shared_ptr<Core::Device> arrayPtr = arrayFinderUp(rootPtr);
            Array* array = dynamic_cast<Array*>(arrayPtr.get());
            if (array && logicalDriveFinder(arrayPtr).size() == 1)
                Array::ResetCachePctsToDefault(*array, result);
            // The first failure is the result: the cache split that could
            // not be reset is not overwritten by the next deletion.
            if (!static_cast<bool>(result))
                break;
        } else if (IsStatusOK(drive)) {
            DeleteMBR(*drive);
            DeleteGPT(*drive);
        }
        if (controller &&
            controller->hasAttributeAndIs("ATTR_NAME_BOOT_VOLUME_SUPPORTED", "ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE") &&
            drive->hasAttribute("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"))
            clearBootEntries(*controller, drive->getValueFor("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"));
        result = bmicDelete(*drive);
    }
    return result;
}

}  // namespace Schema

namespace Schema {

void Array::ResetCachePctsToDefault(Schema::Array& array, Core::OperationReturn& result)
{
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> sense;
    if (!DeviceCommandReturn::executeCommand(sense, array, result))
        return;
    unsigned char* c = sense.m_buffer.bytes();
    if (!c || sense.m_buffer.byteSize() < 228) {
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        return;
    }
    unsigned int writePct = c[227], readPct = c[226];
    if (writePct == 0 && readPct == 0) {
        writePct = 90;
        readPct = 10;
    }
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(array.getDevicePtr());
    if (controller) {
        const double maxWrite = ArrayController::calculateMaxWritePercent(controller, ArrayController::NBWC_ACTION_NO_BATTERY);
        if (writePct > maxWrite) {
            writePct = static_cast<unsigned int>(maxWrite);
            readPct = 100 - writePct;
        }
    }
    const unsigned int shift = c[217];
    // A shift beyond the 32-bit size is no size the controller can mean.
    if (shift > 31) {
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        return;
    }
    const unsigned int total = static_cast<unsigned int>(c[38] | (c[39] << 8));
    const unsigned int shifted = static_cast<unsigned int>(static_cast<unsigned long long>(total) << shift);
    const double share = static_cast<double>(static_cast<unsigned long long>(static_cast<double>(shifted) * writePct / 100.0));
    const unsigned int write = static_cast<unsigned int>(static_cast<unsigned long long>(share) >> shift);
    c[6] = static_cast<unsigned char>(write);
    c[7] = static_cast<unsigned char>(write >> 8);
    unsigned int read = 0;
    if (readPct > 0)
        read = total - (write & 0xFFFF);
    c[4] = static_cast<unsigned char>(read);
    c[5] = static_cast<unsigned char>(read >> 8);
    SetControllerCommand<SetControllerCacheConfigStatusTrait> set;
    set.m_buffer = sense.m_buffer;
    DeviceCommandReturn::executeCommand(set, array, result);
}

}  // namespace Schema

namespace Schema {

namespace {

// Passes commands on with a fixed 32-bit parameter and the block buffer's
// own size (the per-opcode size cache serves one block size only).
class BlockChannel : public BMICDevice {
public:
    BlockChannel(BMICDevice& inner, unsigned int parameter, unsigned int size)
        : m_inner(inner), m_parameter(parameter), m_size(size)
    {
    }
    unsigned short maxLogicalUnits() const override { return m_inner.maxLogicalUnits(); }
    unsigned short maxPhysicalUnits() const override { return m_inner.maxPhysicalUnits(); }
    bool sendBMICCommand(BmicCommand& command) const override
    {
        command.Request().parameter = m_parameter;
        return m_inner.sendBMICCommand(command);
    }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return m_size; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}

private:
    BMICDevice& m_inner;
    unsigned int m_parameter;
    unsigned int m_size;
};

template <class ReadCommand, class WriteCommand, class Buffer>
void ZeroLogicalTargetMBR(BMICDevice& bmic, unsigned short drive, unsigned int blockSize)
{
    BlockChannel channel(bmic, 1, sizeof(Buffer));
    ReadCommand read(drive);
    read.SetNumMaxRetries(0);
    if (!read(channel))
        return;
    WriteCommand write(drive);
    write.m_buffer = read.m_buffer;
    std::memset(write.m_buffer.bytes(), 0, std::min<unsigned long long>(blockSize, write.m_buffer.byteSize()));
    write(channel);
}

template <class ReadCommand, class WriteCommand, class Buffer>
void SetLogicalTargetMBRSigatureIfZero(BMICDevice& bmic, unsigned short drive, bool flag, unsigned int signature)
{
    BlockChannel channel(bmic, flag ? 0 : 1, sizeof(Buffer));
    ReadCommand read(drive);
    read.SetNumMaxRetries(0);
    if (!read(channel) || read.m_buffer.byteSize() < 444)
        return;
    unsigned char* at = read.m_buffer.bytes() + 440;
    if (at[0] || at[1] || at[2] || at[3])
        return;
    at[0] = static_cast<unsigned char>(signature >> 24);
    at[1] = static_cast<unsigned char>(signature >> 16);
    at[2] = static_cast<unsigned char>(signature >> 8);
    at[3] = static_cast<unsigned char>(signature);
    WriteCommand write(drive);
    write.m_buffer = read.m_buffer;
    write(channel);
}

typedef SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_512> > Read512;
typedef SetLogicalDriveCommand<WriteLogicalDriveTrait<_READ_WRITE_BUFFER_512> > Write512;
typedef SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_4K> > Read4K;
typedef SetLogicalDriveCommand<WriteLogicalDriveTrait<_READ_WRITE_BUFFER_4K> > Write4K;

}  // namespace

void LogicalDrive::ZeroMBR(BMICDevice& bmic, unsigned short n, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const unsigned int blockSize = static_cast<unsigned int>(getLE(config, LC_BLOCK_SIZE, 2));
    if (blockSize == 512)
        ZeroLogicalTargetMBR<Read512, Write512, _READ_WRITE_BUFFER_512>(bmic, n, blockSize);
    else if (blockSize == 4096)
        ZeroLogicalTargetMBR<Read4K, Write4K, _READ_WRITE_BUFFER_4K>(bmic, n, blockSize);
}

void LogicalDrive::SetMBRSignatureIfZero(BMICDevice& bmic, unsigned short n, bool flag,
                                         const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const unsigned int blockSize = static_cast<unsigned int>(getLE(config, LC_BLOCK_SIZE, 2));
    const unsigned int signature = static_cast<unsigned int>(getLE(config, LC_SIGNATURE, 4));
    if (blockSize == 512)
        SetLogicalTargetMBRSigatureIfZero<Read512, Write512, _READ_WRITE_BUFFER_512>(bmic, n, flag, signature);
    else if (blockSize == 4096)
        SetLogicalTargetMBRSigatureIfZero<Read4K, Write4K, _READ_WRITE_BUFFER_4K>(bmic, n, flag, signature);
}

}  // namespace Schema
