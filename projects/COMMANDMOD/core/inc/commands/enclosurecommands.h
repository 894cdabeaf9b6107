// Commands sent straight to an enclosure processor (SES device) or an
// expander: the configuration and element descriptor pages turned into
// version texts per component, vendor buffers, the configuration mode and
// zoning switch, the switch configuration page and the chassis serial
// number page. Writes of the two pages wait for the device to be ready.
#ifndef VORN_COMMANDMOD_ENCLOSURECOMMANDS_H
#define VORN_COMMANDMOD_ENCLOSURECOMMANDS_H

#include "scsicommand.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA
{
    unsigned char pageCode;
    unsigned char subenclosures;
    std::uint16_t pageLength;      // host order after a good read
    std::uint32_t generationCode;  // host order after a good read
    unsigned char body[1024];      // enclosure descriptor, type descriptor headers, texts
};
struct ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE
{
    unsigned char pageCode;
    unsigned char reserved;
    std::uint16_t pageLength;      // host order after a good read
    std::uint32_t generationCode;  // host order after a good read
    unsigned char body[1024];      // descriptors: 4-byte header (byte 3 the length), text
};
struct MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_RECORD
{
    unsigned char present;         // 10h when the record is present
    unsigned char reserved;
    unsigned char componentIndex;
    unsigned char reserved2;
    unsigned char version[4];      // ASCII
};
struct MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA
{
    unsigned char header[2];
    std::uint16_t length;          // host order after a good read
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_RECORD records[20];
};
struct MANUFACTURING_DIAGNOSTIC_INQUIRY_ID
{
    unsigned char bytes[20];
    std::uint32_t chipRevision;    // host order after a good read
};
struct SWITCH_CONFIGURATION_PAGE
{
    unsigned char head[2];
    std::uint16_t field2;          // host order after a read; big-endian on the wire
    unsigned char middle[12];
    std::uint16_t field16;         // host order after a read; big-endian on the wire
    unsigned char tail[334];
};
struct _CHASSIS_SERIAL_NUMBER_PAGE
{
    unsigned char bytes[32];
};
struct _SEP_CONFIGURATION_MODE_BUFFER
{
    unsigned char bytes[4];
};
struct _SEP_ZONING_BUFFER
{
    unsigned char bytes[2];
};
#pragma pack(pop)
static_assert(sizeof(ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA) == 1032, "configuration page");
static_assert(sizeof(ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE) == 1032, "element descriptor page");
static_assert(sizeof(MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA) == 164, "vendor buffer D0h");
static_assert(sizeof(MANUFACTURING_DIAGNOSTIC_INQUIRY_ID) == 24, "expander buffer D0h");
static_assert(sizeof(SWITCH_CONFIGURATION_PAGE) == 352, "switch configuration");

// Adds version `v` to a component's text: "(1) v", then ", (2) w" ...;
// an empty version is skipped and not counted.
void AddVersionText(std::string& text, unsigned short& count, std::string const& version);

class ReadEnclosureConfigurationDiagnosticPage : public ScsiCommand
{
public:
    explicit ReadEnclosureConfigurationDiagnosticPage(ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA& page);
    ~ReadEnclosureConfigurationDiagnosticPage() override;
    bool sendCommand(SCSIDevice& device) override;
    // The product revision level (bytes 44-47), digits and '.' only.
    std::string getSEPRevisionLevel() const;

private:
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA& m_page;
};

class ReadEnclosureSubcomponentVersions2 : public ScsiCommand
{
public:
    enum { POSITIONS = 22 };
    explicit ReadEnclosureSubcomponentVersions2(ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE& page);
    ~ReadEnclosureSubcomponentVersions2() override;
    bool sendCommand(SCSIDevice& device) override;
    // The version texts of the 22 element type positions, guided by a
    // configuration page read before.
    bool getEnclosureSubcomponentVersions(ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA& configuration);
    std::string versions[POSITIONS];

private:
    ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE& m_page;
};

class ReadEnclosureSubcomponentVersions : public ScsiCommand
{
public:
    enum { COMPONENTS = 7 };
    explicit ReadEnclosureSubcomponentVersions(MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA& data);
    ~ReadEnclosureSubcomponentVersions() override;
    bool sendCommand(SCSIDevice& device) override;
    bool getEnclosureSubcomponentVersions();
    std::string versions[COMPONENTS];

private:
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA& m_data;
};

class ReadExpanderAsicRevision : public ScsiCommand
{
public:
    explicit ReadExpanderAsicRevision(MANUFACTURING_DIAGNOSTIC_INQUIRY_ID& data);
    ~ReadExpanderAsicRevision() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID& m_data;
};

// READ BUFFER of one non-volatile buffer; a length beyond the CDB's 24 bits
// is refused without sending.
class ReadSEPSubComponentNVRAM : public ScsiCommand
{
public:
    ReadSEPSubComponentNVRAM(unsigned char bufferId, unsigned char* data, unsigned int length);
    ~ReadSEPSubComponentNVRAM() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char m_bufferId;
    unsigned char* m_data;
    unsigned int m_length;
};

class ReadSEPConfigurationMode : public ScsiCommand
{
public:
    explicit ReadSEPConfigurationMode(_SEP_CONFIGURATION_MODE_BUFFER& reply);
    ~ReadSEPConfigurationMode() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _SEP_CONFIGURATION_MODE_BUFFER& m_reply;
};

class WriteSEPConfigurationMode : public ScsiCommand
{
public:
    explicit WriteSEPConfigurationMode(unsigned char const& mode);
    ~WriteSEPConfigurationMode() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char m_mode;
};

class ReadSEPZoning : public ScsiCommand
{
public:
    explicit ReadSEPZoning(_SEP_ZONING_BUFFER& reply);
    ~ReadSEPZoning() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _SEP_ZONING_BUFFER& m_reply;
};

class WriteSEPZoning : public ScsiCommand
{
public:
    explicit WriteSEPZoning(bool const& zoningOn);
    ~WriteSEPZoning() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char m_zoning;
};

class ReadSwitchConfiguration : public ScsiCommand
{
public:
    explicit ReadSwitchConfiguration(SWITCH_CONFIGURATION_PAGE& page);
    ~ReadSwitchConfiguration() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    SWITCH_CONFIGURATION_PAGE& m_page;
};

// After a good write: TEST UNIT READY up to 120 times, 2 s apart. A device
// that never becomes ready fails the write with the last try's answer.
class WriteSwitchConfiguration : public ScsiCommand
{
public:
    explicit WriteSwitchConfiguration(SWITCH_CONFIGURATION_PAGE const& page);
    ~WriteSwitchConfiguration() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    SWITCH_CONFIGURATION_PAGE m_page;
};

class ReadChassisSerialNumber : public ScsiCommand
{
public:
    explicit ReadChassisSerialNumber(_CHASSIS_SERIAL_NUMBER_PAGE& page);
    ~ReadChassisSerialNumber() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _CHASSIS_SERIAL_NUMBER_PAGE& m_page;
};

// After a good write: 500 ms, up to 59 TEST UNIT READY 500 ms apart, 500 ms.
// A device that never becomes ready fails the write with the last try's
// answer.
class WriteChassisSerialNumber : public ScsiCommand
{
public:
    explicit WriteChassisSerialNumber(_CHASSIS_SERIAL_NUMBER_PAGE const& page);
    ~WriteChassisSerialNumber() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _CHASSIS_SERIAL_NUMBER_PAGE m_page;
};

#endif
