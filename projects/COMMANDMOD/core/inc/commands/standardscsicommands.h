// The general-purpose SCSI commands: each builds one CDB of SPC, SBC or SAT
// from the parameters given to its constructor and moves data between the
// device and a buffer of the caller (kept alive by the caller for the run).
// Every CDB is rebuilt at each send, so a command may be re-run unchanged.
#ifndef VORN_COMMANDMOD_STANDARDSCSICOMMANDS_H
#define VORN_COMMANDMOD_STANDARDSCSICOMMANDS_H

#include "scsicommand.h"

#include <cstdint>

#pragma pack(push, 1)
// READ CAPACITY(10) parameter data; host order after a good run.
struct READ_CAPACITY_10
{
    std::uint32_t returnedLogicalBlockAddress;
    std::uint32_t logicalBlockLength;
};
// READ CAPACITY(16) parameter data; the first two fields in host order
// after a good run, the rest as the device sent it.
struct READ_CAPACITY_16
{
    std::uint64_t returnedLogicalBlockAddress;
    std::uint32_t logicalBlockLength;
    unsigned char protectionAndProvisioning[20];
};
#pragma pack(pop)
static_assert(sizeof(READ_CAPACITY_10) == 8, "READ CAPACITY(10) data");
static_assert(sizeof(READ_CAPACITY_16) == 32, "READ CAPACITY(16) data");

// Points the request at a CDB and a data buffer, sends it through the
// device and tells whether it was carried with GOOD status.
bool SendScsiCdb(ScsiCommand& command, SCSIDevice& device, unsigned char* cdb, unsigned char cdbLength,
                 Interface::SysMod::Command::EnTransferType transferType, unsigned char* data,
                 std::uint32_t dataLength);

// The sense area a run gives its command, kept by a send step that sends
// more than one CDB: the transport writes back how many sense bytes it
// stored, so each further send is given the whole area again, cleared.
class RunSenseArea
{
public:
    explicit RunSenseArea(Interface::SysMod::Command::SCSIRequest const& request)
        : m_area(request.sense), m_capacity(request.senseLength)
    {
    }
    void Restore(Interface::SysMod::Command::SCSIRequest& request) const;

private:
    unsigned char* m_area;
    std::uint32_t m_capacity;
};

// A send step that rejects a reply the device carried (a bad length, a
// wrong format, nothing usable) calls this before it returns false: a data
// underrun or overrun of the controller pass-through would otherwise make
// the run count as a success.
void RejectReply(Interface::SysMod::Command::SCSIRequest& request);

class TestUnitReady : public ScsiCommand
{
public:
    TestUnitReady();
    ~TestUnitReady() override;
    bool sendCommand(SCSIDevice& device) override;
};

// INQUIRY, standard data. Up to 255 the allocation length is CDB byte 4;
// longer allocations use bytes 3 and 4 (16 bits).
class SCSIIdentify : public ScsiCommand
{
public:
    SCSIIdentify(unsigned char* buffer, unsigned int const& length);
    ~SCSIIdentify() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
};

// INQUIRY with EVPD for one page; allocation length as SCSIIdentify.
class SCSIReadVPDPage : public ScsiCommand
{
public:
    SCSIReadVPDPage(unsigned char* buffer, unsigned int const& length, unsigned char page);
    ~SCSIReadVPDPage() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned char m_page;
};

// REQUEST SENSE; asks for at most 255 bytes. Never cached.
class SCSIRequestSense : public ScsiCommand
{
public:
    SCSIRequestSense(unsigned char* buffer, unsigned int const& length);
    ~SCSIRequestSense() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
};

// MODE SENSE(10) without block descriptors; a buffer beyond 16 bits asks
// for FFFFh bytes.
class SCSIModeSense : public ScsiCommand
{
public:
    SCSIModeSense(unsigned char* buffer, unsigned int const& length, unsigned char page, unsigned char subpage);
    ~SCSIModeSense() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned char m_page;
    unsigned char m_subpage;
};

// MODE SELECT(10) and LOG SELECT refuse, without sending, a parameter list
// beyond their 16-bit length field.
class SCSIModeSelect : public ScsiCommand
{
public:
    SCSIModeSelect(unsigned char* buffer, unsigned int const& length, unsigned char pageFormat,
                   unsigned char savePages);
    ~SCSIModeSelect() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned char m_pageFormat;
    unsigned char m_savePages;
};

class ModeSelect6 : public ScsiCommand
{
public:
    ModeSelect6(unsigned char const* data, unsigned char const& length);
    ~ModeSelect6() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char const* m_data;
    unsigned char m_length;
};

class SCSILogSelect : public ScsiCommand
{
public:
    SCSILogSelect(unsigned char* buffer, unsigned int const& length, unsigned char pageCode, unsigned char subpageCode,
                  unsigned char parameterCodeReset, unsigned char saveParameters, unsigned char pageControl);
    ~SCSILogSelect() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned char m_pageCode;
    unsigned char m_subpageCode;
    unsigned char m_parameterCodeReset;
    unsigned char m_saveParameters;
    unsigned char m_pageControl;
};

// SANITIZE with IMMED: success means the device accepted the request.
// OVERWRITE (and any action but 02h, 03h, 1Fh) sends the command's own
// parameter list: one pass of a four-byte zero pattern; the buffer and
// length given to the constructor are not used.
class SCSISanitize : public ScsiCommand
{
public:
    SCSISanitize(unsigned char* buffer, unsigned int const& length, unsigned char serviceAction,
                 unsigned char ause);
    ~SCSISanitize() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char m_serviceAction;
    unsigned char m_ause;
    unsigned char m_parameters[8];
};

// REPORT SUPPORTED OPERATION CODES. Never cached.
class SCSIReportSupportedOpCodes : public ScsiCommand
{
public:
    SCSIReportSupportedOpCodes(unsigned char* buffer, unsigned int const& length, unsigned char operationCode,
                               unsigned char serviceAction, unsigned char reportingOptions);
    ~SCSIReportSupportedOpCodes() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned char m_operationCode;
    unsigned char m_serviceAction;
    unsigned char m_reportingOptions;
};

class SCSIReadCapacity10 : public ScsiCommand
{
public:
    SCSIReadCapacity10(unsigned int const& lba, READ_CAPACITY_10& reply);
    ~SCSIReadCapacity10() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned int m_lba;
    READ_CAPACITY_10& m_reply;
};

class SCSIReadCapacity16 : public ScsiCommand
{
public:
    SCSIReadCapacity16(unsigned long long const& lba, READ_CAPACITY_16& reply);
    ~SCSIReadCapacity16() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned long long m_lba;
    READ_CAPACITY_16& m_reply;
};

// READ(10): refuses, without sending, a block size of 0 and a block count
// that does not fit the CDB's 16 bits.
class SCSIRead10 : public ScsiCommand
{
public:
    SCSIRead10(unsigned int const& lba, unsigned char* buffer, unsigned int length, unsigned short blockSize);
    ~SCSIRead10() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned int m_lba;
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned short m_blockSize;
};

// WRITE(10) in 512-byte blocks; refuses, without sending, a block count
// beyond 16 bits, as READ(10) does.
class SCSIWrite10 : public ScsiCommand
{
public:
    SCSIWrite10(unsigned int const& lba, unsigned char* buffer, unsigned int length);
    ~SCSIWrite10() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned int m_lba;
    unsigned char* m_buffer;
    unsigned int m_length;
};

// READ(16): refuses a block size of 0 without sending.
class SCSIRead16 : public ScsiCommand
{
public:
    SCSIRead16(unsigned long long const& lba, unsigned char* buffer, unsigned int length, unsigned short blockSize);
    ~SCSIRead16() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned long long m_lba;
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned short m_blockSize;
};

// WRITE(16): refuses a block size of 0 without sending, as the reads do.
class SCSIWrite16 : public ScsiCommand
{
public:
    SCSIWrite16(unsigned long long const& lba, unsigned char* buffer, unsigned int length, unsigned short blockSize);
    ~SCSIWrite16() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    unsigned long long m_lba;
    unsigned char* m_buffer;
    unsigned int m_length;
    unsigned short m_blockSize;
};

// ATA PASS-THROUGH(16): a derived class fills CDB bytes 1 to 15 (and may set
// the transfer type). With a sense buffer of the caller the sense data
// lands there in place of the run's own area.
class SCSIATAPassThrough : public ScsiCommand
{
public:
    SCSIATAPassThrough(unsigned char* data, unsigned short const& length, unsigned char* sense,
                       unsigned short senseLength);
    ~SCSIATAPassThrough() override;
    bool sendCommand(SCSIDevice& device) override;
    virtual void buildCDB(unsigned char* cdb, Interface::SysMod::Command::SCSIRequest& request) = 0;

private:
    unsigned char* m_data;
    unsigned short m_length;
    unsigned char* m_sense;
    unsigned short m_senseLength;
};

#endif
