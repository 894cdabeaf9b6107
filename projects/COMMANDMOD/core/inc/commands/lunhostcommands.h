// The array controller's own SCSI commands: its logical and physical LUN
// reports, the rescan request, the status buffer whose size it announces,
// host modes and host attributes, the access-control list, the volume
// identifier from INQUIRY page 83h and the automatic revision number.
// Every count and length a reply gives is bounded by the bytes received.
#ifndef VORN_COMMANDMOD_LUNHOSTCOMMANDS_H
#define VORN_COMMANDMOD_LUNHOSTCOMMANDS_H

#include "list.h"
#include "lunlistreader.h"
#include "map.h"
#include "scsicommand.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct HOST_MODE_ATTRIBUTE
{
    unsigned char mode;
    unsigned char flags;
    unsigned char identifier[8];
    unsigned char name[16];
    unsigned char value[4];     // as received
    unsigned char write;        // bit 0 is sent by MaintainHostAttributes
};
struct SSP1_ACLENTRY
{
    unsigned char first[8];     // entry bytes 32-39
    unsigned char second[8];    // entry bytes 24-31
    unsigned char reserved;
};
struct _VolumeIdentifier
{
    unsigned char naa[16];
    unsigned char vendorSpecific[8];  // the first four receive the designator
};
struct _AUTO_REV_NUMBER
{
    unsigned char revision;
    unsigned char reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(HOST_MODE_ATTRIBUTE) == 31, "host mode attribute");
static_assert(sizeof(SSP1_ACLENTRY) == 17, "access-control entry");

class CISSScan : public ScsiCommand
{
public:
    CISSScan();
    ~CISSScan() override;
    bool sendCommand(SCSIDevice& device) override;
};

// Reads the status buffer until two reads agree on its size (at most eight
// tries). The buffer of the last good read belongs to the command until the
// next read or the command's end.
class ReadSOB : public ScsiCommand
{
public:
    enum
    {
        FIRST_READ = 1024,
        MIN_SIZE = 12,
        MAX_SIZE = 1024 * 1024,
        MAX_READS = 8
    };
    ReadSOB();
    ~ReadSOB() override;
    bool sendCommand(SCSIDevice& device) override;
    // One read into a caller buffer of `length` bytes (the low 24 bits).
    bool sendCommand(SCSIDevice& device, unsigned char* buffer, unsigned int const& length);
    unsigned char* pBuffer() const { return m_buffer; }
    unsigned int size() const { return m_size; }

private:
    void release();
    unsigned char* m_buffer;
    unsigned int m_size;
};

// Two reads: the 8-byte header, then the whole list (lunlistreader.h). The
// header must repeat the format asked for. The lists are not cleared by a
// report (a second run appends) and hold at most 4096 entries.
class ReportLogicalLuns : public ScsiCommand
{
public:
    enum { MAX_ENTRIES = Interface::SysMod::Command::LUN_LIST_MAXIMUM_ENTRIES };
    typedef Common::list<std::uint64_t>::const_iterator const_iterator;
    ReportLogicalLuns();
    explicit ReportLogicalLuns(bool extended);
    ~ReportLogicalLuns() override;
    bool sendCommand(SCSIDevice& device) override;
    virtual void AddItem(void* entry);
    const_iterator begin() const { return m_luns.begin(); }
    const_iterator end() const { return m_luns.end(); }

protected:
    unsigned char m_format;
    Common::list<std::uint64_t> m_luns;  // the 8 bytes of each entry, as received
};

struct LunEntry24
{
    unsigned char bytes[24];
};

class ReportLogicalLunsEx : public ReportLogicalLuns
{
public:
    typedef Common::list<LunEntry24>::const_iterator const_iterator;
    ReportLogicalLunsEx();
    ~ReportLogicalLunsEx() override;
    void AddItem(void* entry) override;
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    Common::list<LunEntry24> m_entries;
};

class ReportPhysicalLunsType2 : public ScsiCommand
{
public:
    typedef Common::list<LunEntry24>::const_iterator const_iterator;
    ReportPhysicalLunsType2();
    ~ReportPhysicalLunsType2() override;
    bool sendCommand(SCSIDevice& device) override;
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    Common::list<LunEntry24> m_entries;
};

// The 8-byte key of the host commands: the text's first 8 bytes, a shorter
// text padded with zero bytes.
void PutHostKey(unsigned char* field, std::string const& key);

class ReportHostModes : public ScsiCommand
{
public:
    enum { REPLY_SIZE = 2588 };
    ReportHostModes(Common::map<unsigned char, std::string>* modes, unsigned int* output);
    ~ReportHostModes() override;
    void HostModeKeyIs(std::string const& key) { m_key = key; }
    bool sendCommand(SCSIDevice& device) override;

private:
    std::string m_key;
    Common::map<unsigned char, std::string>* m_modes;
    unsigned int* m_output;
};

class ReportHostAttributes : public ScsiCommand
{
public:
    enum { REPLY_SIZE = 5088, MAX_ENTRIES = 127 };
    ReportHostAttributes(Common::list<HOST_MODE_ATTRIBUTE>* attributes, unsigned int* output);
    ~ReportHostAttributes() override;
    void HostModeKeyIs(std::string const& key) { m_key = key; }
    bool sendCommand(SCSIDevice& device) override;

private:
    std::string m_key;
    Common::list<HOST_MODE_ATTRIBUTE>* m_attributes;
    unsigned int* m_output;
};

class MaintainHostAttributes : public ScsiCommand
{
public:
    MaintainHostAttributes(Common::list<HOST_MODE_ATTRIBUTE>* attributes, std::string const& second,
                           unsigned int const& value);
    ~MaintainHostAttributes() override;
    void HostModeKeyIs(std::string const& key) { m_key = key; }
    bool sendCommand(SCSIDevice& device) override;

private:
    std::string m_key;
    std::string m_second;
    Common::list<HOST_MODE_ATTRIBUTE>* m_attributes;
    unsigned int m_value;
};

class SSP1ReportACL : public ScsiCommand
{
public:
    enum { REPLY_SIZE = 2568, MAX_ENTRIES = 64 };
    SSP1ReportACL(bool* enabled, Common::list<SSP1_ACLENTRY>* entries);
    ~SSP1ReportACL() override;
    void SSPKeyIs(std::string const& key) { m_key = key; }
    bool sendCommand(SCSIDevice& device) override;

private:
    std::string m_key;
    bool* m_enabled;
    Common::list<SSP1_ACLENTRY>* m_entries;
    unsigned char m_reply[REPLY_SIZE];
};

class VolumeIdentification : public ScsiCommand
{
public:
    explicit VolumeIdentification(_VolumeIdentifier& identifier);
    ~VolumeIdentification() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _VolumeIdentifier& m_identifier;
};

// 64 mailbox steps of four bytes through block 90h; the revision number is
// the byte three places after the first 's' of the 256 bytes read. False
// when no such byte lies within them.
class ReadAutoRevNumber : public ScsiCommand
{
public:
    explicit ReadAutoRevNumber(_AUTO_REV_NUMBER& revision);
    ~ReadAutoRevNumber() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    _AUTO_REV_NUMBER& m_revision;
};

#endif
