/*
 * Assembles a drive firmware update image in one heap buffer: fixed header, status and request
 * blocks, then equal-sized instruction records, then the firmware bytes. build() fills the fixed
 * blocks, turns the firmware into a list of instruction objects and checks the total size; only
 * then does it enlarge the buffer, copy records and firmware in, and compute the CRCs. Later steps
 * read offsets and sizes that earlier ones left in the header, so their order matters. A refusal
 * leaves no image. The dump functions render such an image, or a reply that starts at the status
 * block, as text.
 */
#include "drovanel.h"

#include "debuglogger.h"
#include "replyreader.h"
#include "vornmodinterface.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

const unsigned char kDefaultTimeout = 60;
const unsigned short kReadyFlag = 0x01;
const unsigned int kWriteBufferFlags = 0x04;
const unsigned int kActivateOptionFlags = 0x60;
// A WRITE BUFFER CDB gives three bytes each to offset and length, so this is the largest value
// either can carry.
const unsigned int kLargest24Bit = 0xFFFFFF;
const int kActivateMode = 0x0F;

// Shared by every Drovanel in the process; null means std::time is used.
Drovanel::Clock g_clock = nullptr;

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12.
void PutLittle16(unsigned char* at, unsigned int value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

unsigned int Crc(const unsigned char* bytes, unsigned int length)
{
    // Missing or empty input yields 0, so an absent block has a CRC field of 0.
    if (bytes == nullptr || length == 0)
        return 0;
    return static_cast<unsigned int>(crc32(0L, bytes, length));
}

std::string Decimal(unsigned int value)
{
    char text[16];
    // Printed as a signed number, so values above INT_MAX come out negative; the longest text, 11
    // characters, fits the buffer.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
}

// Whether the drive's current version is newer than the target.
bool Newer(const std::string& current, const std::string& target)
{
    // strtod reads only a leading number. Two positive numbers are compared by value; otherwise
    // the strings are compared byte by byte. "AB12" and "AB09" both read as 0, and the first
    // difference, '1' over '0', makes the former newer. When one string is a prefix of the other,
    // the longer is newer.
    const float currentNumber = static_cast<float>(std::strtod(current.c_str(), nullptr));
    const float targetNumber = static_cast<float>(std::strtod(target.c_str(), nullptr));
    if (currentNumber > 0 && targetNumber > 0)
        return currentNumber > targetNumber;
    const std::size_t common = std::min(current.size(), target.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = static_cast<unsigned char>(current[i]);
        const unsigned char b = static_cast<unsigned char>(target[i]);
        if (a != b)
            return a > b;
    }
    return current.size() > target.size();
}

} // namespace

// ---- instructions ---------------------------------------------------------

Drovanel::InstructionInterface::InstructionInterface(unsigned char tag)
    : m_tag(tag), m_timeout(0), m_flags(0), m_dataOffset(0), m_dataLength(0), m_repeatCount(0), m_repeatDelay(0)
{
}

Drovanel::InstructionInterface::~InstructionInterface() {}

// Leaves m_tag alone, because it fixes which kind of record the object produces.
void Drovanel::InstructionInterface::reset()
{
    m_timeout = 0;
    m_flags = 0;
    m_dataOffset = 0;
    m_dataLength = 0;
    m_repeatCount = 0;
    m_repeatDelay = 0;
}

// Both record kinds share the layout in front of bKey, so the SCSI struct serves as the template
// for either. Callers clear the record, run this, and set their own fields afterwards.
void Drovanel::InstructionInterface::fillCommon(unsigned char* record) const
{
    _DDFF_SCSI_INST common;
    std::memset(&common, 0, sizeof common);
    common.bTag = m_tag;
    common.bTimeout = m_timeout;
    common.wFlags = m_flags;
    common.dwDataOffset = m_dataOffset;
    common.dwDataLength = m_dataLength;
    common.wRepeatCount = m_repeatCount;
    common.wRepeatDelay = m_repeatDelay;
    std::memcpy(record, &common, offsetof(_DDFF_SCSI_INST, bKey));
}

Drovanel::CtrlInstruction::CtrlInstruction()
    : InstructionInterface(DDFF::kControllerTag), m_commandLength(0), m_command(0), m_parameters(),
      m_parameterLength(0), m_record(nullptr)
{
}

// The copy starts without a record buffer and allocates its own on demand. Sharing the pointer
// would make both destructors delete it.
Drovanel::CtrlInstruction::CtrlInstruction(const CtrlInstruction& other)
    : InstructionInterface(other), m_commandLength(other.m_commandLength), m_command(other.m_command),
      m_parameterLength(other.m_parameterLength), m_record(nullptr)
{
    std::memcpy(m_parameters, other.m_parameters, sizeof m_parameters);
}

Drovanel::CtrlInstruction::~CtrlInstruction()
{
    delete[] m_record;
}

// Rebuilds the record from the current fields on each call, reusing one buffer. The instruction
// keeps ownership, so the pointer is valid only while the object lives. Null, with a size of 0,
// means that no command was set.
unsigned char* Drovanel::CtrlInstruction::getInstruction()
{
    if (m_command == 0)
        return nullptr;
    if (m_record == nullptr)
        m_record = new unsigned char[DDFF::kInstructionSize];
    std::memset(m_record, 0, DDFF::kInstructionSize);
    fillCommon(m_record);
    _DDFF_CTRL_INST* record = reinterpret_cast<_DDFF_CTRL_INST*>(m_record);
    record->bCommandLength = m_commandLength;
    record->bCommand = m_command;
    std::memcpy(record->bParameters, m_parameters, sizeof record->bParameters);
    return m_record;
}

unsigned int Drovanel::CtrlInstruction::getInstructionSize()
{
    return m_command == 0 ? 0 : DDFF::kInstructionSize;
}

void Drovanel::CtrlInstruction::reset()
{
    InstructionInterface::reset();
    zero();
    if (m_record != nullptr)
        std::memset(m_record, 0, DDFF::kInstructionSize);
}

void Drovanel::CtrlInstruction::setCmd(unsigned char command)
{
    // m_commandLength counts the command byte plus its parameter bytes, so only the first command
    // adds one. Switching to a different command drops the old parameters but keeps that one;
    // repeating the same command changes nothing.
    if (m_command == 0) {
        ++m_commandLength;
        m_command = command;
    } else if (m_command != command) {
        purgeParams();
        m_command = command;
    }
}

void Drovanel::CtrlInstruction::zero()
{
    m_command = 0;
    m_commandLength = 0;
    m_parameterLength = 0;
    std::memset(m_parameters, 0, sizeof m_parameters);
}

void Drovanel::CtrlInstruction::purgeParams()
{
    if (m_parameterLength == 0)
        return;
    std::memset(m_parameters, 0, sizeof m_parameters);
    // Takes off just the parameter bytes: with a command and two of them, the length goes from 3
    // back to 1.
    m_commandLength = static_cast<unsigned char>(m_commandLength - m_parameterLength);
    m_parameterLength = 0;
}

Drovanel::ScsiInstruction::ScsiInstruction()
    : InstructionInterface(DDFF::kScsiTag), m_cdb(), m_cdbLength(0), m_senseKey(0), m_asc(0), m_parameterFlags(0),
      m_ascq(0), m_record(nullptr)
{
}

// As with the control instruction, the copy must not take over the other object's record buffer.
Drovanel::ScsiInstruction::ScsiInstruction(const ScsiInstruction& other)
    : InstructionInterface(other), m_cdbLength(other.m_cdbLength), m_senseKey(other.m_senseKey), m_asc(other.m_asc),
      m_parameterFlags(other.m_parameterFlags), m_ascq(other.m_ascq), m_record(nullptr)
{
    std::memcpy(m_cdb, other.m_cdb, sizeof m_cdb);
}

Drovanel::ScsiInstruction::~ScsiInstruction()
{
    delete[] m_record;
}

// Returns a buffer owned by the instruction and refreshed on each call, or null while no CDB is
// set. The CDB length decides that, not the opcode, since TEST UNIT READY has opcode 0.
unsigned char* Drovanel::ScsiInstruction::getInstruction()
{
    if (m_cdbLength == 0)
        return nullptr;
    if (m_record == nullptr)
        m_record = new unsigned char[DDFF::kInstructionSize];
    std::memset(m_record, 0, DDFF::kInstructionSize);
    fillCommon(m_record);
    _DDFF_SCSI_INST* record = reinterpret_cast<_DDFF_SCSI_INST*>(m_record);
    record->dwSCSIParameterFlags = m_parameterFlags;
    record->bKey = m_senseKey;
    record->bASC = m_asc;
    record->bASCQ = m_ascq;
    record->bCDBLength = m_cdbLength;
    std::memcpy(record->bCDB, m_cdb, std::min<std::size_t>(m_cdbLength, sizeof record->bCDB));
    return m_record;
}

unsigned int Drovanel::ScsiInstruction::getInstructionSize()
{
    return m_cdbLength == 0 ? 0 : DDFF::kInstructionSize;
}

void Drovanel::ScsiInstruction::reset()
{
    InstructionInterface::reset();
    zero();
    if (m_record != nullptr)
        std::memset(m_record, 0, DDFF::kInstructionSize);
}

void Drovanel::ScsiInstruction::zero()
{
    m_cdbLength = 0;
    m_senseKey = 0;
    m_asc = 0;
    m_ascq = 0;
    m_parameterFlags = 0;
    std::memset(m_cdb, 0, sizeof m_cdb);
}

void Drovanel::ScsiInstruction::setCdb(unsigned char* cdb, unsigned char length)
{
    m_cdbLength = length;
    const std::size_t copied = std::min<std::size_t>(length, sizeof m_cdb);
    if (cdb != nullptr)
        std::memcpy(m_cdb, cdb, copied);
    // The tail is zeroed so that a shorter CDB leaves no bytes of an earlier, longer one behind.
    if (copied < sizeof m_cdb)
        std::memset(m_cdb + copied, 0, sizeof m_cdb - copied);
}

// Only the low byte of the allocation length is used, in the CDB and in m_dataLength alike, so the
// two agree: 252 gives 252 in both, and 256 gives 0.
Drovanel::RequestSenseInstruction::RequestSenseInstruction(int allocationLength, bool descriptorFormat)
{
    m_timeout = kDefaultTimeout;
    m_flags = kReadyFlag;
    unsigned char cdb[6] = {0x03, static_cast<unsigned char>(descriptorFormat ? 1 : 0), 0, 0,
                            static_cast<unsigned char>(allocationLength & 0xFF), 0};
    setCdb(cdb, sizeof cdb);
    m_dataOffset = 0;
    m_dataLength = static_cast<unsigned int>(allocationLength & 0xFF);
}

Drovanel::RequestSenseInstruction::~RequestSenseInstruction() {}

// Takes one piece off the front of the remaining firmware and updates the caller's counters in
// place: chunk becomes the length really used, offset moves on and remaining shrinks. With chunk
// 4096 and 10000 bytes remaining, three successive calls cover 4096, 4096 and 1808 bytes at
// offsets 0, 4096 and 8192. The caller must make sure that offset and length fit 24 bits.
Drovanel::WriteBufferInstruction::WriteBufferInstruction(unsigned char mode, unsigned int& chunk,
                                                         unsigned int& offset, unsigned int& remaining)
{
    m_timeout = kDefaultTimeout;
    m_parameterFlags = kWriteBufferFlags;
    const unsigned int length = std::min(chunk, remaining);
    chunk = length;
    remaining -= length;
    // Offset and length are stored high byte first, as SCSI requires; an offset of 0x012345 gives
    // the bytes 01 23 45.
    unsigned char cdb[10] = {0x3B,
                             mode,
                             0,
                             static_cast<unsigned char>(offset >> 16),
                             static_cast<unsigned char>(offset >> 8),
                             static_cast<unsigned char>(offset),
                             static_cast<unsigned char>(length >> 16),
                             static_cast<unsigned char>(length >> 8),
                             static_cast<unsigned char>(length),
                             0};
    setCdb(cdb, sizeof cdb);
    offset += length;
}

Drovanel::WriteBufferInstruction::~WriteBufferInstruction() {}

Drovanel::StartStopUnitInstruction::StartStopUnitInstruction()
{
    m_timeout = kDefaultTimeout;
    m_flags = kReadyFlag;
    m_repeatCount = 120;
    m_repeatDelay = 500;
    // Byte 4 holds the START bit, so this spins the unit up.
    unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    setCdb(cdb, sizeof cdb);
}

Drovanel::StartStopUnitInstruction::~StartStopUnitInstruction() {}

Drovanel::TestUnitReadyInstruction::TestUnitReadyInstruction()
{
    m_timeout = kDefaultTimeout;
    m_flags = kReadyFlag;
    m_repeatCount = 120;
    m_repeatDelay = 500;
    // The CDB is all zeros, yet its length of 6 still marks the instruction as filled in.
    unsigned char cdb[6] = {0, 0, 0, 0, 0, 0};
    setCdb(cdb, sizeof cdb);
}

Drovanel::TestUnitReadyInstruction::~TestUnitReadyInstruction() {}

Drovanel::CtrlSleepInstruction::CtrlSleepInstruction(unsigned short duration)
{
    setCmd(DDFF::kActionSleep);
    // The duration is added only if two parameter bytes are free. For 500 the bytes are F4 01, and
    // the command length becomes 3: one command byte and two parameter bytes.
    if (m_parameterLength + 2u <= sizeof m_parameters) {
        PutLittle16(m_parameters + m_parameterLength, duration);
        m_parameterLength = static_cast<unsigned char>(m_parameterLength + 2);
        m_commandLength = static_cast<unsigned char>(m_commandLength + 2);
    }
}

Drovanel::CtrlSleepInstruction::~CtrlSleepInstruction() {}

Drovanel::CtrlBusDeviceResetInstruction::CtrlBusDeviceResetInstruction()
{
    setCmd(DDFF::kActionBusDeviceReset);
}

Drovanel::CtrlBusDeviceResetInstruction::~CtrlBusDeviceResetInstruction() {}

// ---- builder --------------------------------------------------------------

Drovanel::Drovanel() : m_image(nullptr), m_size(0), m_dataOffset(0), m_imageStart(0), m_refused(false) {}

Drovanel::~Drovanel()
{
    clear();
}

void Drovanel::SetClock(Clock clock)
{
    g_clock = clock;
}

// Points into m_image, which must exist. The pointer dies when the buffer is replaced or cleared,
// so fetch it again after reallocForDataAndInstructions(). The same holds for status() and
// request().
_DDFF_HEADER* Drovanel::header() const
{
    return &reinterpret_cast<_DROVANEL_DDFF_FIXED*>(m_image)->DDFFHeader;
}

_DDFF_STATUS* Drovanel::status() const
{
    return &reinterpret_cast<_DROVANEL_DDFF_FIXED*>(m_image)->DDFFStatus;
}

_DDFF_REQUEST* Drovanel::request() const
{
    return &reinterpret_cast<_DROVANEL_DDFF_FIXED*>(m_image)->DDFFRequest;
}

void Drovanel::refuse(const char* why)
{
    // Only the first reason is logged; the flag stays set until the next build().
    if (!m_refused)
        Common::DebugLogger::LogCommand("Drive update image not built: %s", why);
    m_refused = true;
}

// Can be called again on the same object, since it discards the earlier image and instructions
// first. After a refusal the object holds no image and a size of 0.
void Drovanel::build(Common::shared_ptr<Core::Device> device, unsigned char* image, unsigned long imageSize, int mode,
                     bool option, unsigned long chunkSize)
{
    reset();
    m_refused = false;
    m_device = device;
    if (imageSize != 0 && image == nullptr) {
        refuse("firmware size given without firmware");
        clear();
        return;
    }
    buildDDFFHeader();
    buildDDFFStatus();
    buildDDFFRequest(option);
    buildInstructions(image, imageSize, mode, option, chunkSize);
    // The sum is taken in 64 bits before anything is enlarged, because the image size is later
    // kept in an int.
    const unsigned long long total = static_cast<unsigned long long>(DDFF::kFixedSize) +
                                     static_cast<unsigned long long>(DDFF::kInstructionSize) * m_instructions.size() +
                                     header()->dwDataSize;
    if (total > static_cast<unsigned long long>(INT_MAX))
        refuse("the image would reach 2 GiB");
    if (m_refused) {
        clear();
        return;
    }
    // From here on the order is fixed: the record copy enlarges the request size, the firmware
    // offset is derived from that size, and the CRCs cover the finished bytes.
    reallocForDataAndInstructions();
    fillInstructions();
    fillFirmwareImage(image, imageSize);
    setCrcFields();
}

void Drovanel::buildDDFFHeader()
{
    _DDFF_HEADER* h = header();
    h->dwSignature = DDFF::kSignature;
    h->dwHeaderSize = DDFF::kHeaderSize;
    h->dwStatusOffset = DDFF::kStatusOffset;
    h->dwStatusSize = DDFF::kStatusSize;
    h->dwRequestOffset = DDFF::kRequestOffset;
    h->dwRequestSize = DDFF::kRequestSize;
}

void Drovanel::buildDDFFStatus()
{
    _DDFF_STATUS* s = status();
    s->dwFixedSize = DDFF::kStatusSize;
    setRequestDateTime();
    s->dwStatus = 1;
    // The buffer was allocated zeroed, so a short version is followed by zeros; one that fills the
    // field has no terminator.
    copyStr(s->sOldRomVersion, getDeviceFirmwareVersion(), sizeof s->sOldRomVersion);
}

void Drovanel::buildDDFFRequest(bool option)
{
    _DDFF_REQUEST* r = request();
    r->dwFixedSize = DDFF::kRequestSize;
    setFlashOptions(option);
    copyData(r->sComponentName, getComponentName(), sizeof r->sComponentName, ' ', false);
    copyData(r->sComponentVersion, getTargetFirmwareVersion(), sizeof r->sComponentVersion, ' ', false);
    copyData(r->sComponentROMVersion, getTargetFirmwareVersion(), sizeof r->sComponentROMVersion, ' ', false);
    copyData(r->sMinimumEngineVersion, getUpdateEngine(), sizeof r->sMinimumEngineVersion, ' ', false);
    const std::string model = getDeviceModel();
    copyData(r->sDeviceVendorId, model, sizeof r->sDeviceVendorId, ' ', false);
    // The model string is split by position: the characters that fit the vendor field go there and
    // the rest become the product id. With no rest, the product field keeps its zeros instead of
    // being filled with spaces.
    if (model.size() > sizeof r->sDeviceVendorId)
        copyData(r->sDeviceProductId, model.substr(sizeof r->sDeviceVendorId), sizeof r->sDeviceProductId, ' ',
                 false);
    copyData(r->sDeviceFWRevision, getDeviceFirmwareVersion(), sizeof r->sDeviceFWRevision, ' ', false);
    // Unlike the other text fields, the serial number is padded with zero bytes rather than
    // spaces.
    copyData(r->sDeviceSerialNumber, getDeviceSerialNumber(), sizeof r->sDeviceSerialNumber, '\0', false);
    // Relative to the request block, not to the image: the records follow directly after the fixed
    // request part.
    r->dwInstructionOff = DDFF::kRequestSize;
    r->dwInstructionSize = DDFF::kInstructionSize;
}

// Produces one REQUEST SENSE, then the firmware writes, then an activate command for modes 0x0D
// and 0x0E. For 10000 bytes in chunks of 4096 with mode 0x0E that is 1 + 3 + 1 = 5 instructions.
// Only sizes and offsets are settled here; the firmware bytes are copied later.
void Drovanel::buildInstructions(unsigned char*, unsigned long imageSize, int mode, bool option,
                                 unsigned long chunkSize)
{
    RequestSenseInstruction* sense = new RequestSenseInstruction(0, false);
    // The list takes ownership at once, so the early returns below leak nothing.
    addInstruction(sense);
    if (imageSize > 0xFFFFFFFFul) {
        refuse("firmware image beyond 4 GiB");
        return;
    }
    unsigned int remaining = static_cast<unsigned int>(imageSize);
    unsigned int offset = 0;
    unsigned int chunk = static_cast<unsigned int>(chunkSize & 0xFFFFFFFFul);
    // Data offsets count from the start of the data area, where room for the sense data comes
    // before the firmware. The allocation length is 0 here, so the firmware starts at 0.
    m_dataOffset = m_imageStart = sense->m_dataLength;
    const bool whole = mode == 0x05 || mode == 0x0A;
    // A chunk of 0 would never reduce the remaining count and the loop would not end. Only the low
    // 32 bits of chunkSize were kept, so 0x100000000 is refused too.
    if (remaining != 0 && !whole && chunk == 0) {
        refuse("chunk size 0");
        return;
    }
    while (remaining != 0) {
        // These modes carry the firmware in a single command, whatever chunk size the caller gave,
        // so the loop runs once.
        if (whole)
            chunk = static_cast<unsigned int>(imageSize);
        // Checked before the CDB is built, which would silently cut off higher bits. A 16 MiB
        // image in 64 KiB chunks passes, its last offset being 0xFF0000, while the same image sent
        // whole has length 0x1000000 and is refused.
        if (offset > kLargest24Bit || std::min(chunk, remaining) > kLargest24Bit) {
            refuse("WRITE BUFFER offset or length beyond 24 bits");
            return;
        }
        WriteBufferInstruction* write =
            new WriteBufferInstruction(static_cast<unsigned char>(mode), chunk, offset, remaining);
        // The constructor has already reduced chunk to the length of this piece, so the last,
        // shorter one is recorded correctly.
        write->m_dataLength = chunk;
        write->m_dataOffset = m_dataOffset;
        m_dataOffset += chunk;
        addInstruction(write);
    }
    if (mode == 0x0D || mode == 0x0E) {
        // The activate command carries no data, but the constructor takes its counters by
        // reference and needs variables to update.
        unsigned int none = 0, at = 0, left = 0;
        WriteBufferInstruction* activate = new WriteBufferInstruction(kActivateMode, none, at, left);
        if (option)
            activate->m_parameterFlags = kWriteBufferFlags | kActivateOptionFlags;
        addInstruction(activate);
    }
    // Ends as the sense data length plus the firmware size; build() and the reallocation both rely
    // on it.
    header()->dwDataSize = m_dataOffset;
}

std::string Drovanel::getDeviceModel() const
{
    return std::string();
}

std::string Drovanel::getDeviceFirmwareVersion() const
{
    return std::string();
}

std::string Drovanel::getDeviceSerialNumber() const
{
    return std::string();
}

std::string Drovanel::getUpdateEngine() const
{
    return std::string();
}

std::string Drovanel::getTargetFirmwareVersion() const
{
    // Falling back to the device's own version makes setFlashOptions() see equal strings and set
    // the same-version flag.
    return getDeviceFirmwareVersion();
}

std::string Drovanel::getComponentName() const
{
    char text[32];
    // Each part is masked to at most 255, so the text needs no more than 23 characters and fits
    // the buffer.
    std::snprintf(text, sizeof text, "RUZAVIZ %u.%u.%u.%u", Interface::VORNMod::VersionMajor() & 0xFF,
                  Interface::VORNMod::VersionMinor() & 0xFF, Interface::VORNMod::VersionExternal() & 0xFF,
                  Interface::VORNMod::VersionInternal() & 0xFF);
    return text;
}

// Takes ownership: clear() deletes the instruction. Null is ignored.
void Drovanel::addInstruction(InstructionInterface* instruction)
{
    if (instruction != nullptr)
        m_instructions.push_back(instruction);
}

// Yields an empty string when there is no device or it lacks the attribute, so callers need no
// check of their own.
std::string Drovanel::getNonEmptyAttr(std::string const& name) const
{
    Core::Device* device = m_device.get();
    if (device != nullptr && device->hasAttribute(name))
        return device->getValueFor(name);
    return std::string();
}

void Drovanel::setRequestDateTime()
{
    const std::time_t now = g_clock != nullptr ? g_clock() : std::time(nullptr);
    std::tm local;
    std::memset(&local, 0, sizeof local);
    // A failed conversion falls back to zeros, which are then packed as day 0, month 1, year 1900
    // and time 0.
    if (localtime_r(&now, &local) == nullptr)
        std::memset(&local, 0, sizeof local);
    _DDFF_STATUS* s = status();
    // Date and time are packed in bytes from the smallest unit up, with the year or hour from bit
    // 16. The time 14:30:05 becomes 0x0E1E05.
    s->dwRequestDate = static_cast<unsigned int>(local.tm_mday) + 256u * static_cast<unsigned int>(local.tm_mon + 1) +
                       65536u * static_cast<unsigned int>(local.tm_year + 1900);
    s->dwRequestTime = static_cast<unsigned int>(local.tm_sec) + 256u * static_cast<unsigned int>(local.tm_min) +
                       65536u * static_cast<unsigned int>(local.tm_hour);
}

void Drovanel::setFlashOptions(bool option)
{
    const std::string current = getDeviceFirmwareVersion();
    const std::string target = getTargetFirmwareVersion();
    _DDFF_REQUEST* r = request();
    // Same and newer exclude each other, and an older device version sets neither. The option flag
    // is independent of both.
    if (current == target)
        r->dwFlags |= DDFF::kFlagSameVersion;
    else if (Newer(current, target))
        r->dwFlags |= DDFF::kFlagDeviceNewer;
    if (option)
        r->dwFlags |= DDFF::kFlagOption;
}

// Must run after every other change to the image, since any later write would make a CRC stale.
void Drovanel::setCrcFields()
{
    if (m_image == nullptr)
        return;
    _DDFF_HEADER* h = header();
    h->dwStatusCRC = Crc(m_image + h->dwStatusOffset, h->dwStatusSize);
    h->dwRequestCRC = Crc(m_image + h->dwRequestOffset, h->dwRequestSize);
    // An offset of 0 means that no firmware was placed, and the data CRC is then 0.
    h->dwDataCRC = h->dwDataOffset != 0 ? Crc(m_image + h->dwDataOffset, h->dwDataSize) : 0;
    // The header CRC starts at dwStatusOffset and runs to the end of the header, leaving the
    // fields in front of it out. It comes last because the other header fields must be final.
    h->dwCRC = Crc(m_image + offsetof(_DDFF_HEADER, dwStatusOffset),
                   DDFF::kHeaderSize - static_cast<unsigned int>(offsetof(_DDFF_HEADER, dwStatusOffset)));
}

// Relies on build() having checked that the total fits an int. Only the fixed part is carried
// over, as nothing else has been written yet.
void Drovanel::reallocForDataAndInstructions()
{
    const int size = static_cast<int>(DDFF::kFixedSize + DDFF::kInstructionSize * m_instructions.size() +
                                      header()->dwDataSize);
    unsigned char* grown = new unsigned char[static_cast<std::size_t>(size)]();
    std::memcpy(grown, m_image, DDFF::kFixedSize);
    delete[] m_image;
    m_image = grown;
    m_size = size;
}

// Also raises the request size by one record per instruction, so the request CRC covers the
// records and the data offset falls behind them.
void Drovanel::fillInstructions()
{
    _DDFF_HEADER* h = header();
    _DDFF_REQUEST* r = request();
    r->dwInstructionCount = 0;
    for (std::size_t i = 0; i < m_instructions.size(); ++i) {
        const unsigned int at = h->dwRequestOffset + r->dwInstructionOff +
                                DDFF::kInstructionSize * static_cast<unsigned int>(i);
        unsigned char* record = m_instructions[i]->getInstruction();
        const unsigned int length = std::min(m_instructions[i]->getInstructionSize(), DDFF::kInstructionSize);
        // An instruction that yields no record is not copied, but its zeroed slot is still counted
        // below, which keeps the later records at the positions computed from i.
        if (record != nullptr && length != 0 && at + length <= static_cast<unsigned int>(m_size))
            std::memcpy(m_image + at, record, length);
        h->dwRequestSize += DDFF::kInstructionSize;
        r->dwInstructionCount += 1;
    }
}

void Drovanel::fillFirmwareImage(unsigned char* image, unsigned long imageSize)
{
    if (image == nullptr || imageSize == 0)
        return;
    _DDFF_HEADER* h = header();
    // The firmware area begins right behind the last record, which is known only once
    // fillInstructions() has enlarged the request size.
    h->dwDataOffset = h->dwRequestOffset + h->dwRequestSize;
    // Summed in 64 bits so the bounds check cannot be defeated by wrapping; firmware that would
    // pass the end of the buffer is not copied.
    const unsigned long long end = static_cast<unsigned long long>(h->dwDataOffset) + m_imageStart + imageSize;
    if (end > static_cast<unsigned long long>(m_size))
        return;
    std::memcpy(m_image + h->dwDataOffset + m_imageStart, image, imageSize);
}

// Frees the image and the instructions and leaves every pointer and size ready for reuse, so
// calling it twice is harmless. It does not touch m_refused.
void Drovanel::clear()
{
    m_dataOffset = 0;
    m_imageStart = 0;
    delete[] m_image;
    m_image = nullptr;
    m_size = 0;
    for (InstructionInterface* instruction : m_instructions)
        delete instruction;
    m_instructions.clear();
}

// Overwrites m_image without freeing it, so clear() must come first, as in reset(). The memory is
// zeroed, which the unset fields and short strings depend on.
void Drovanel::allocate(int size)
{
    m_image = new unsigned char[static_cast<std::size_t>(size > 0 ? size : 0)]();
    m_size = size > 0 ? size : 0;
}

void Drovanel::reset()
{
    clear();
    allocate(static_cast<int>(DDFF::kFixedSize));
}

// Copies at most width characters and writes neither padding nor terminator.
void Drovanel::copyStr(char* destination, std::string const& text, unsigned long width)
{
    if (destination == nullptr)
        return;
    std::memcpy(destination, text.data(), std::min<unsigned long>(width, text.size()));
}

void Drovanel::copyData(char* destination, std::string const& text, unsigned long width, char fill, bool rightAlign)
{
    if (destination == nullptr || width == 0)
        return;
    std::memset(destination, fill, width);
    // Right alignment moves a short text to the end of the field: three characters in a field of
    // eight start at index 5. Text that fills or exceeds the field starts at 0 and is cut at the
    // width.
    if (rightAlign && text.size() < width)
        copyStr(destination + (width - text.size()), text, text.size());
    else
        copyStr(destination, text, width);
}

// ---- text dump ------------------------------------------------------------

std::string Drovanel::dump() const
{
    return dump(m_image, static_cast<unsigned long>(m_size));
}

// Accepts two layouts, told apart by the signature: a full image with its header, or a reply that
// begins at the status block. In both, the request block follows the status block, so the rest of
// the code works from those two pointers.
std::string Drovanel::dump(unsigned char* bytes, unsigned long length)
{
    std::string text;
    // The length is tested first because the signature takes four bytes.
    const bool hasHeader = bytes != nullptr && length >= 4 && Common::ReplyReader(bytes, length).u32(0) == DDFF::kSignature;
    const unsigned long fixed = hasHeader ? DDFF::kFixedSize : DDFF::kStatusReplySize;
    if (bytes == nullptr || length < fixed) {
        // Too short for its fixed part: nothing past the given bytes is read.
        return "Drovanel Total Size: " + Decimal(static_cast<unsigned int>(length)) + "\n<TRUNCATED>";
    }
    const unsigned char* statusBlock = hasHeader ? bytes + DDFF::kStatusOffset : bytes;
    const unsigned char* requestBlock = statusBlock + DDFF::kStatusSize;
    const _DDFF_REQUEST* request = reinterpret_cast<const _DDFF_REQUEST*>(requestBlock);
    const _DDFF_HEADER* header = reinterpret_cast<const _DDFF_HEADER*>(bytes);

    text += "Drovanel Header Request Offset: ";
    text += hasHeader ? Decimal(header->dwRequestOffset) + "\n" : std::string("N/A\n");
    text += "Drovanel Request Instruction Offset: " + Decimal(request->dwInstructionOff) + "\n";
    text += "Drovanel Request Instruction Count: " + Decimal(request->dwInstructionCount) + "\n";
    text += "Drovanel Request Instruction Size: " + Decimal(request->dwInstructionSize) + "\n";
    text += "Drovanel Total Size: " + Decimal(static_cast<unsigned int>(length));
    text += "\nDrovanel Header:\n";
    text += hasHeader ? dumpBuffer(bytes, DDFF::kHeaderSize) : std::string("N/A\n");
    text += "\nDrovanel Status:\n" + dumpBuffer(const_cast<unsigned char*>(statusBlock), DDFF::kStatusSize);
    text += "\nDrovanel Request:\n" + dumpBuffer(const_cast<unsigned char*>(requestBlock), DDFF::kRequestSize);

    // Counts the bytes behind the fixed part; without any, the instruction section is left out
    // altogether.
    long long left = static_cast<long long>(length) - static_cast<long long>(fixed);
    if (left <= 0)
        return text;
    text += "\nDrovanel Instructions:\n";
    const unsigned int count = request->dwInstructionCount;
    const unsigned long long requestAt = static_cast<unsigned long long>(requestBlock - bytes);
    // A record never lies beyond the given bytes; at most one record per
    // byte is looked at, whatever the count says.
    const unsigned long long walk = std::min<unsigned long long>(count, length);
    for (unsigned long long i = 1; i <= walk; ++i) {
        // Position and spacing come from the request's own fields, so the sum is kept in 64 bits
        // to avoid wrapping at 32.
        const unsigned long long at = requestAt + request->dwFixedSize + (i - 1) * request->dwInstructionSize;
        // Both the stated record size and the size really printed must fit, as the two can differ.
        if (left < static_cast<long long>(request->dwInstructionSize) || at + DDFF::kInstructionSize > length) {
            text += "<TRUNCATED>";
            break;
        }
        unsigned char* record = bytes + at;
        const char* kind = record[0] == DDFF::kControllerTag ? "CTRL" : record[0] == DDFF::kScsiTag ? "SCSI" : nullptr;
        // A record with another tag is passed over in silence, but it still uses up a number in
        // the count.
        if (kind == nullptr)
            continue;
        text += std::string(kind) + " Instruction (" + Decimal(static_cast<unsigned int>(i)) + "/" + Decimal(count) +
                "):\n" + dumpBuffer(record, DDFF::kInstructionSize);
        left -= DDFF::kInstructionSize;
    }
    return text;
}

// Prints 16 bytes per row, hex from the highest address down to the lowest, then the row's offset,
// then the characters in ascending order.
std::string Drovanel::dumpBuffer(unsigned char* bytes, unsigned long length)
{
    if (bytes == nullptr || length == 0)
        return std::string();
    // Rounds up, so 17 bytes take two rows.
    const unsigned long rows = (length + 15) / 16;
    const unsigned long long lastRow = 16ull * (rows - 1);
    // The offset column is as wide as the last row's offset in hex: 100 bytes give 7 rows, the
    // last at 0x60, hence two digits.
    int width = 1;
    for (unsigned long long power = 16; power <= lastRow; power *= 16)
        ++width;
    std::ostringstream out;
    out << "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 | " << std::string(static_cast<std::size_t>(width), ' ')
        << " | 0123456789ABCDEF" << std::endl;
    out << "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | " << std::string(static_cast<std::size_t>(width), '-')
        << " | ----------------" << std::endl;
    char cell[32];
    for (unsigned long r = 0; r < rows; ++r) {
        const unsigned long start = 16 * r;
        const unsigned long count = std::min<unsigned long>(16, length - start);
        // A short last row is padded on the left, three columns per missing byte, so that its
        // first byte still stands under column 00.
        out << std::string(3 * (16 - count), ' ');
        for (unsigned long i = count; i > 0; --i) {
            std::snprintf(cell, sizeof cell, "%02X ", bytes[start + i - 1]);
            out << cell;
        }
        // The offset is hex and zero-filled; decimal and the space fill are restored because both
        // settings persist in the stream.
        out << "| " << std::uppercase << std::hex << std::setw(width) << std::setfill('0') << start << std::dec
            << std::setfill(' ') << " | ";
        for (unsigned long i = 0; i < count; ++i) {
            // Kept unsigned because isprint is undefined for negative values; unprintable bytes
            // show as dots.
            const unsigned char c = bytes[start + i];
            out << (std::isprint(c) ? static_cast<char>(c) : '.');
        }
        out << std::string(16 - count, ' ') << std::endl;
    }
    return out.str();
}
