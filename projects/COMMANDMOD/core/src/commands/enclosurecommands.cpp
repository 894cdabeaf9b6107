/*
 * Talks to enclosure processors through SCSI commands that read diagnostic pages, vendor buffers
 * and mode registers, and write some of them back. A command object builds its CDB in sendCommand
 * and moves the data through a structure or buffer supplied by the caller. Where a structure has
 * big-endian fields, they are turned to host order after a successful read and back again before a
 * write. The version getters work on pages already read, so the reads must come first. Writes of
 * the switch configuration and chassis serial number also wait for the device to become ready
 * again, and the outcome of that wait becomes the outcome of the write.
 */
#include "enclosurecommands.h"

#include "bigendian.h"
#include "conversion.h"
#include "platform.h"
#include "standardscsicommands.h"

#include <cstring>
#include <initializer_list>

using Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
using Interface::SysMod::Command::TRANSFER_TO_DEVICE;

namespace {

// Converts a field in place. The value is built in a local variable and copied back with memcpy,
// so the field needs no particular alignment.
template <typename T>
void ToHost(void* field)
{
    T value = 0;
    ConvertBigEndianByteArrayToValue(static_cast<unsigned char*>(field), sizeof(T), value);
    std::memcpy(field, &value, sizeof(T));
}

// The reverse of ToHost. The host value is loaded completely before the conversion starts to
// overwrite its bytes.
template <typename T>
void ToBigEndian(void* field)
{
    T value;
    std::memcpy(&value, field, sizeof(T));
    ConvertValueToBigEndianByteArray(static_cast<unsigned char*>(field), sizeof(T), value);
}

// A big-endian field of a reply structure: its offset and width (2 or 4).
struct WireField
{
    std::size_t offset;
    std::size_t width;
};

// Reads a reply structure and turns its big-endian fields to host order.
bool ReadToHost(ScsiCommand& command, SCSIDevice& device, unsigned char* cdb, unsigned char cdbLength, void* reply,
                std::uint32_t size, std::initializer_list<WireField> fields)
{
    unsigned char* data = static_cast<unsigned char*>(reply);
    // A failed send leaves before the conversion, so the fields are in host order only when this
    // returns true.
    if (!SendScsiCdb(command, device, cdb, cdbLength, TRANSFER_FROM_DEVICE, data, size))
        return false;
    // The conversion must run once per read, because a second pass on a little-endian host would
    // swap the bytes back.
    for (const WireField& field : fields) {
        if (field.width == 2)
            ToHost<std::uint16_t>(data + field.offset);
        else
            ToHost<std::uint32_t>(data + field.offset);
    }
    return true;
}

// A diagnostic page of the enclosure processor (RECEIVE DIAGNOSTIC
// RESULTS), its length and generation fields in host order.
bool ReadDiagnosticPage(ScsiCommand& command, SCSIDevice& device, unsigned char page, std::uint16_t allocation,
                        void* reply, std::uint32_t size)
{
    unsigned char cdb[6] = {0x1C, 0x01, page, 0x00, 0x00, 0x00};
    // The allocation length goes to CDB bytes 3 and 4, high byte first: 0x040C is sent as 04h 0Ch.
    // It is passed separately from the transfer size, so a change to a page's size concerns both.
    ConvertValueToBigEndianByteArray(cdb + 3, 2, allocation);
    return ReadToHost(command, device, cdb, 6, reply, size, {{2, 2}, {4, 4}});
}

// The enclosure processor's mode registers: a read of `size` bytes at
// register 11h, a write of one value at register 10h.
bool ReadSepRegister(ScsiCommand& command, SCSIDevice& device, unsigned char* reply, unsigned char size)
{
    // The size travels in the single CDB byte 8, which limits a register read to 255 bytes.
    unsigned char cdb[10] = {0x26, 0, 0, 0, 0, 0, 0x11, 0x00, size, 0x00};
    return SendScsiCdb(command, device, cdb, 10, TRANSFER_FROM_DEVICE, reply, size);
}

bool WriteSepRegister(ScsiCommand& command, SCSIDevice& device, unsigned char value)
{
    // The value itself sits in CDB byte 2, so the command has no data phase and passes a null
    // buffer of length 0.
    unsigned char cdb[10] = {0x27, 0, value, 0, 0, 0, 0x10, 0, 0, 0};
    return SendScsiCdb(command, device, cdb, 10, TRANSFER_TO_DEVICE, nullptr, 0);
}

void Pause(unsigned int milliseconds)
{
    Core::SysMod::GetPlatform().SleepMilliseconds(milliseconds);
}

// TEST UNIT READY up to `tries` times, pausing after each failed try.
// True once the device is ready. Otherwise the last try's answer becomes
// the write's own (`request`, whose sense area is the run's): a write the
// device took but never came back from is not a success.
bool WaitUntilReady(SCSIDevice& device, unsigned int tries, unsigned int pause,
                    Interface::SysMod::Command::SCSIRequest& request, std::uint32_t senseCapacity)
{
    // One object serves all tries, so after the loop it holds the answer of the last one, which is
    // what gets reported.
    TestUnitReady ready;
    for (unsigned int i = 0; i < tries; ++i) {
        if (ready(device))
            return true;
        // The pause follows the last failed try as well, so a device that stays busy costs tries *
        // pause milliseconds of sleep.
        Pause(pause);
    }
    request.osError = static_cast<std::uint32_t>(ready.i32LowLevelStatus());
    // A data under- or overrun status would pass the run: the answer is
    // the device's status and sense.
    request.commandStatus = ready.wCommandStatus() == 2 || ready.wCommandStatus() == 3 ? 0 : ready.wCommandStatus();
    request.scsiStatus = ready.bScsiStatus();
    unsigned char key = ready.bSenseKey(), asc = ready.bASC(), ascq = ready.bASCQ();
    if (request.osError == 0 && request.scsiStatus == 0) {
        // Not ready without a word: report it as NOT READY, LOGICAL UNIT
        // NOT READY.
        request.scsiStatus = 0x02;
        key = 0x02;
        asc = 0x04;
        ascq = 0x00;
    }
    // Builds fixed-format sense data: response code 70h, the key in byte 2, ASC and ASCQ in bytes
    // 12 and 13. Hence at least 14 bytes are needed. The additional length of 10 counts from byte
    // 8, which makes 18 bytes in total, cut to the capacity if that is smaller.
    if (request.sense != nullptr && senseCapacity >= 14 && key != 0) {
        std::memset(request.sense, 0, senseCapacity);
        request.sense[0] = 0x70;
        request.sense[2] = key;
        request.sense[7] = 10;
        request.sense[12] = asc;
        request.sense[13] = ascq;
        request.senseLength = 18 <= senseCapacity ? 18 : senseCapacity;
    } else if (request.sense != nullptr) {
        // Without a key or enough room, the length becomes 0 so that sense left from the write is
        // not read as the answer to the wait.
        request.senseLength = 0;
    }
    return false;
}

// Version offsets inside a descriptor, by element type position.
const int kVersionOffset[22] = {-1, -1, -1, 4, 4, 4, 4, -1, -1, -1, 4, -1, 4, -1, -1, -1, 4, -1, 4, 4, -1, -1};

} // namespace

// Appends one version to a numbered list: A and then B give "(1) A, (2) B". An empty version uses
// up no number. The caller keeps one count per text, starting at 0 with an empty text.
void AddVersionText(std::string& text, unsigned short& count, std::string const& version)
{
    if (version.empty())
        return;
    ++count;
    if (count > 1)
        text += ", ";
    text += "(" + Conversion::toString(count) + ") " + version;
}

// --- Configuration and element descriptor pages ------------------------------

ReadEnclosureConfigurationDiagnosticPage::ReadEnclosureConfigurationDiagnosticPage(
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA& page)
    : m_page(page)
{
}
ReadEnclosureConfigurationDiagnosticPage::~ReadEnclosureConfigurationDiagnosticPage() = default;

bool ReadEnclosureConfigurationDiagnosticPage::sendCommand(SCSIDevice& device)
{
    // Requests page 01h with an allocation length of 0x040C, or 1036 bytes.
    return ReadDiagnosticPage(*this, device, 0x01, 0x040C, &m_page, sizeof m_page);
}

std::string ReadEnclosureConfigurationDiagnosticPage::getSEPRevisionLevel() const
{
    // The revision is the four bytes at offset 44 of the page, so it has meaning only after a
    // successful read.
    return Conversion::hexToVersion(reinterpret_cast<unsigned char const*>(&m_page) + 44, 4);
}

ReadEnclosureSubcomponentVersions2::ReadEnclosureSubcomponentVersions2(ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE& page)
    : m_page(page)
{
}
ReadEnclosureSubcomponentVersions2::~ReadEnclosureSubcomponentVersions2() = default;

bool ReadEnclosureSubcomponentVersions2::sendCommand(SCSIDevice& device)
{
    return ReadDiagnosticPage(*this, device, 0x07, 0x0408, &m_page, sizeof m_page);
}

// Walks the descriptor page with the element counts of the configuration page, so both must have
// been read. For each type the body holds one overall descriptor followed by one descriptor per
// element, each with a 4-byte header before its text. Descriptors have no index, so each position
// is found from the sizes of those before it.
bool ReadEnclosureSubcomponentVersions2::getEnclosureSubcomponentVersions(
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA& configuration)
{
    const std::size_t bodySize = sizeof m_page.body;
    unsigned char const* body = m_page.body;
    unsigned char const* config = reinterpret_cast<unsigned char const*>(&configuration);
    // The length of the descriptor at a body offset; 0 beyond the body.
    auto lengthAt = [&](std::size_t at) -> std::size_t { return at + 3 < bodySize ? body[at + 3] : 0; };
    // The enclosure descriptor's length is in byte 11 and its text starts at byte 12, so the type
    // headers begin right behind it. A length of 36 puts them at offset 48.
    const std::size_t typeHeaders = 12u + config[11];
    unsigned short counts[POSITIONS] = {0};
    std::size_t first = 0, elementLength = 0, elements = 0;
    for (int t = 0; t < POSITIONS; ++t) {
        // Skips the previous type's element descriptors; in the first round all terms are 0. With
        // first at 12 and three elements of length 8, the next overall descriptor is at 12 + 3 *
        // 12 = 48.
        const std::size_t overall = first + elements * (elementLength + 4);
        const std::size_t overallLength = lengthAt(overall);
        first = overall + 4 + overallLength;
        elementLength = lengthAt(first);
        // The element count is byte 1 of a 4-byte type header: with headers at 48, type 2 has its
        // count at 48 + 8 + 1 = 57. A header outside the page counts as no elements.
        const std::size_t header = typeHeaders + 4u * static_cast<std::size_t>(t) + 1;
        elements = header < sizeof configuration ? config[header] : 0;
        const int d = kVersionOffset[t];
        // Types without a version are skipped only here, after the offsets have moved on, since
        // the next round depends on them.
        if (d < 0 || elements == 0)
            continue;
        auto versionAt = [&](std::size_t at) {
            // A version that would run past the body is left out.
            if (at + 4 <= bodySize)
                AddVersionText(versions[t], counts[t], Conversion::hexToVersion(body + at, 4));
        };
        // A version in the overall descriptor stands for the whole type; the single elements are
        // consulted only when that descriptor has no text. Elements lie elementLength + 4 bytes
        // apart, and the offset of 4 from the table steps over the header.
        if (overallLength != 0)
            versionAt(overall + static_cast<std::size_t>(d));
        else if (elementLength != 0)
            for (std::size_t i = 0; i < elements; ++i)
                versionAt(first + static_cast<std::size_t>(d) + i * (elementLength + 4));
    }
    // Positions 6 and 12 stand in for each other: if one found no version it takes the other's
    // text, and if both are empty they stay so.
    if (versions[6].empty())
        versions[6] = versions[12];
    else if (versions[12].empty())
        versions[12] = versions[6];
    return true;
}

// --- Vendor buffers ----------------------------------------------------------

ReadEnclosureSubcomponentVersions::ReadEnclosureSubcomponentVersions(
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA& data)
    : m_data(data)
{
}
ReadEnclosureSubcomponentVersions::~ReadEnclosureSubcomponentVersions() = default;

bool ReadEnclosureSubcomponentVersions::sendCommand(SCSIDevice& device)
{
    // READ BUFFER on buffer D0h, asking for A4h, or 164 bytes.
    unsigned char cdb[10] = {0x3C, 0x01, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA4, 0x00};
    return ReadToHost(*this, device, cdb, 10, &m_data, sizeof m_data, {{2, 2}});
}

bool ReadEnclosureSubcomponentVersions::getEnclosureSubcomponentVersions()
{
    unsigned short counts[COMPONENTS] = {0};
    for (const MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_RECORD& record : m_data.records) {
        // The first record without the 10h mark ends the list, so later records are not looked at.
        if (record.present != 0x10)
            break;
        const std::string version = Conversion::hexToVersion(record.version, 4);
        // An unusable record is passed over without ending the list. The index check must precede
        // the use of versions and counts as arrays.
        if (version.empty() || record.componentIndex >= COMPONENTS)
            continue;
        AddVersionText(versions[record.componentIndex], counts[record.componentIndex], version);
    }
    return true;
}

ReadExpanderAsicRevision::ReadExpanderAsicRevision(MANUFACTURING_DIAGNOSTIC_INQUIRY_ID& data) : m_data(data) {}
ReadExpanderAsicRevision::~ReadExpanderAsicRevision() = default;

bool ReadExpanderAsicRevision::sendCommand(SCSIDevice& device)
{
    // Reads the same buffer D0h but just its first 18h, or 24 bytes; the one converted field is
    // the last four of them.
    unsigned char cdb[10] = {0x3C, 0x01, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00};
    return ReadToHost(*this, device, cdb, 10, &m_data, sizeof m_data, {{20, 4}});
}

ReadSEPSubComponentNVRAM::ReadSEPSubComponentNVRAM(unsigned char bufferId, unsigned char* data, unsigned int length)
    : m_bufferId(bufferId), m_data(data), m_length(length)
{
}
ReadSEPSubComponentNVRAM::~ReadSEPSubComponentNVRAM() = default;

bool ReadSEPSubComponentNVRAM::sendCommand(SCSIDevice& device)
{
    // The CDB has three bytes for the length, so a larger value is refused before anything is
    // sent.
    if (m_length > 0xFFFFFFu)
        return false;
    unsigned char cdb[10] = {0x3C, 0x01, m_bufferId, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 6 to 8 take the length high byte first: 0x012000 becomes 01h 20h 00h. The data comes
    // back as raw bytes with no field conversion.
    ConvertValueToBigEndianByteArray(cdb + 6, 3, m_length);
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, m_data, m_length);
}

// --- Configuration mode and zoning -------------------------------------------

ReadSEPConfigurationMode::ReadSEPConfigurationMode(_SEP_CONFIGURATION_MODE_BUFFER& reply) : m_reply(reply) {}
ReadSEPConfigurationMode::~ReadSEPConfigurationMode() = default;

bool ReadSEPConfigurationMode::sendCommand(SCSIDevice& device)
{
    return ReadSepRegister(*this, device, m_reply.bytes, sizeof m_reply);
}

WriteSEPConfigurationMode::WriteSEPConfigurationMode(unsigned char const& mode) : m_mode(mode) {}
WriteSEPConfigurationMode::~WriteSEPConfigurationMode() = default;

bool WriteSEPConfigurationMode::sendCommand(SCSIDevice& device)
{
    return WriteSepRegister(*this, device, m_mode);
}

ReadSEPZoning::ReadSEPZoning(_SEP_ZONING_BUFFER& reply) : m_reply(reply) {}
ReadSEPZoning::~ReadSEPZoning() = default;

bool ReadSEPZoning::sendCommand(SCSIDevice& device)
{
    // Zoning is read from the same register as the configuration mode; the two commands differ in
    // the reply structure they fill.
    return ReadSepRegister(*this, device, m_reply.bytes, sizeof m_reply);
}

// Zoning shares the write register with the configuration mode. The whole value is 02h for on and
// 00h for off, with no other bits merged in.
WriteSEPZoning::WriteSEPZoning(bool const& zoningOn) : m_zoning(zoningOn ? 0x02 : 0x00) {}
WriteSEPZoning::~WriteSEPZoning() = default;

bool WriteSEPZoning::sendCommand(SCSIDevice& device)
{
    return WriteSepRegister(*this, device, m_zoning);
}

// --- Switch configuration and chassis serial number --------------------------

ReadSwitchConfiguration::ReadSwitchConfiguration(SWITCH_CONFIGURATION_PAGE& page) : m_page(page) {}
ReadSwitchConfiguration::~ReadSwitchConfiguration() = default;

bool ReadSwitchConfiguration::sendCommand(SCSIDevice& device)
{
    // Bytes 6 to 8 hold the length 000160h, or 352 bytes. The two fields converted after the read
    // are the same two that the write turns back.
    unsigned char cdb[10] = {0x3C, 0x01, 0x01, 0, 0, 0, 0x00, 0x01, 0x60, 0x00};
    return ReadToHost(*this, device, cdb, 10, &m_page, sizeof m_page, {{2, 2}, {16, 2}});
}

WriteSwitchConfiguration::WriteSwitchConfiguration(SWITCH_CONFIGURATION_PAGE const& page) : m_page(page) {}
WriteSwitchConfiguration::~WriteSwitchConfiguration() = default;

bool WriteSwitchConfiguration::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10] = {0x3B, 0x01, 0x01, 0, 0, 0, 0x00, 0x01, 0x60, 0x00};
    // The conversion works on a copy, so the caller's page stays in host order and can be used or
    // written again.
    SWITCH_CONFIGURATION_PAGE wire = m_page;
    unsigned char* data = reinterpret_cast<unsigned char*>(&wire);
    ToBigEndian<std::uint16_t>(data + 2);
    ToBigEndian<std::uint16_t>(data + 16);
    // Before the send, senseLength still holds the capacity of the sense area. It is saved because
    // the send may replace it with the number of bytes stored, and the wait needs the capacity.
    const std::uint32_t senseCapacity = Request()->senseLength;
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_TO_DEVICE, data, sizeof wire))
        return false;
    // Allows up to 120 tries with 2 seconds after each, about four minutes of sleep.
    return WaitUntilReady(device, 120, 2000, *Request(), senseCapacity);
}

ReadChassisSerialNumber::ReadChassisSerialNumber(_CHASSIS_SERIAL_NUMBER_PAGE& page) : m_page(page) {}
ReadChassisSerialNumber::~ReadChassisSerialNumber() = default;

bool ReadChassisSerialNumber::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0x08, 0x00, 0x00, 0x93, 0x20, 0x00};
    // The page travels as plain bytes in both directions, with no fields to convert.
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, m_page.bytes, sizeof m_page);
}

WriteChassisSerialNumber::WriteChassisSerialNumber(_CHASSIS_SERIAL_NUMBER_PAGE const& page) : m_page(page) {}
WriteChassisSerialNumber::~WriteChassisSerialNumber() = default;

bool WriteChassisSerialNumber::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0x0A, 0xE0, 0x00, 0x93, 0x20, 0x00};
    const std::uint32_t senseCapacity = Request()->senseLength;
    if (!SendScsiCdb(*this, device, cdb, 6, TRANSFER_TO_DEVICE, m_page.bytes, sizeof m_page))
        return false;
    // Gives the device half a second before the first readiness check.
    Pause(500);
    // 59 tries of 500 ms make 29.5 seconds; with the pauses before and after, the sleep reaches
    // 30.5 seconds at most.
    const bool ready = WaitUntilReady(device, 59, 500, *Request(), senseCapacity);
    // This pause follows a failed wait too, so the result is kept in a variable until it is over.
    Pause(500);
    return ready;
}
