// SCSI page readers: each fetches one fixed page (standard inquiry data, a
// VPD page, a log page, all mode pages) with a CDB the class fixes, and
// leaves it in the caller's structure or decodes it. Decoding happens only
// after a good reply and reads only the bytes the reader asked for.
#ifndef VORN_COMMANDMOD_PAGEREADERS_H
#define VORN_COMMANDMOD_PAGEREADERS_H

#include "bitset.h"
#include "list.h"
#include "map.h"
#include "scsicommand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct _StandardInquiry
{
    unsigned char peripheral;
    unsigned char removable;
    unsigned char version;
    unsigned char responseFormat;
    unsigned char additionalLength;
    unsigned char flags[3];
    unsigned char vendorId[8];
    unsigned char productId[16];
    unsigned char productRevision[4];
    unsigned char vendorSpecific[20];
    unsigned char rest[39];
};
struct _VPD_PAGE_80
{
    unsigned char deviceType;
    unsigned char pageCode;
    unsigned char reserved;
    unsigned char pageLength;
    unsigned char serialNumber[251];
};
struct _VPD_PAGE_86
{
    unsigned char header[4];
    unsigned char activateMicrocode;  // bits 7-6
    unsigned char rest[59];
};
struct _VPD_PAGE_D0
{
    unsigned char header[4];
    unsigned char data[56];
};
struct _SSMLOG_PAGE_11
{
    unsigned char header[4];
    unsigned char parameterCode[2];
    unsigned char control;
    unsigned char parameterLength;
    unsigned char reserved[3];
    unsigned char percentageUsedEnduranceIndicator;
};
struct _PDLOG_PAGE_15
{
    unsigned char header[4];
    unsigned char parameterCode[2];
    unsigned char control;
    unsigned char parameterLength;
    std::uint32_t accumulatedPowerOnMinutes;          // host order after a good read
    unsigned char reserved;
    unsigned char backgroundScanStatus;
    std::uint16_t numberOfBackgroundScansPerformed;    // host order after a good read
    std::uint16_t backgroundScanProgress;              // host order after a good read
    std::uint16_t numberOfBackgroundMediumScansPerformed; // host order after a good read
};
struct _WLL_PAGE_36
{
    unsigned char head[21];
    std::uint16_t field21;        // host order after a good read
    unsigned char middle[13];
    std::uint64_t field36;        // host order after a good read
    std::uint64_t field44;        // host order after a good read
    unsigned char tail[208];
};
struct _WLL_PAGE_2F_PARAM_0
{
    unsigned char bytes[16];
};
struct _WLL_PAGE_2F_PARAM_4
{
    unsigned char bytes[12];
};
#pragma pack(pop)
static_assert(sizeof(_StandardInquiry) == 95, "standard inquiry");
static_assert(sizeof(_VPD_PAGE_80) == 255, "VPD 80h");
static_assert(sizeof(_VPD_PAGE_86) == 64, "VPD 86h");
static_assert(sizeof(_VPD_PAGE_D0) == 60, "VPD D0h");
static_assert(sizeof(_SSMLOG_PAGE_11) == 12, "log page 11h");
static_assert(sizeof(_PDLOG_PAGE_15) == 20, "log page 15h");
static_assert(sizeof(_WLL_PAGE_36) == 260, "log page 36h");
static_assert(sizeof(_WLL_PAGE_2F_PARAM_0) == 16, "log page 2Fh from parameter 0");
static_assert(sizeof(_WLL_PAGE_2F_PARAM_4) == 12, "log page 2Fh from parameter 4");

// A reader of one page into a structure of the caller.
class FixedPageReader : public ScsiCommand
{
public:
    ~FixedPageReader() override;
    bool sendCommand(SCSIDevice& device) override;

protected:
    FixedPageReader(unsigned char const* cdb, unsigned char cdbLength, void* reply, std::uint32_t length);
    // Conversions of a good reply.
    virtual void Convert() {}

    unsigned char m_cdb[10];
    unsigned char m_cdbLength;
    unsigned char* m_reply;
    std::uint32_t m_length;
};

class ReportStandardInquiry : public FixedPageReader
{
public:
    explicit ReportStandardInquiry(_StandardInquiry& reply);
    ~ReportStandardInquiry() override;
};

class VPDPage80 : public FixedPageReader
{
public:
    explicit VPDPage80(_VPD_PAGE_80& reply);
    ~VPDPage80() override;
};

class VPDPage86 : public FixedPageReader
{
public:
    explicit VPDPage86(_VPD_PAGE_86& reply);
    ~VPDPage86() override;
};

class VPDPageD0 : public FixedPageReader
{
public:
    explicit VPDPageD0(_VPD_PAGE_D0& reply);
    ~VPDPageD0() override;
};

class ReadSSMLogPage : public FixedPageReader
{
public:
    explicit ReadSSMLogPage(_SSMLOG_PAGE_11& reply);
    ~ReadSSMLogPage() override;
};

class ReadPDLogPage : public FixedPageReader
{
public:
    explicit ReadPDLogPage(_PDLOG_PAGE_15& reply);
    ~ReadPDLogPage() override;

protected:
    void Convert() override;
};

class ReadWLLPage : public FixedPageReader
{
public:
    explicit ReadWLLPage(_WLL_PAGE_36& reply);
    ~ReadWLLPage() override;

protected:
    void Convert() override;
};

class ReadWLLSmartPageParam0 : public FixedPageReader
{
public:
    explicit ReadWLLSmartPageParam0(_WLL_PAGE_2F_PARAM_0& reply);
    ~ReadWLLSmartPageParam0() override;
};

class ReadWLLSmartPageParam4 : public FixedPageReader
{
public:
    explicit ReadWLLSmartPageParam4(_WLL_PAGE_2F_PARAM_4& reply);
    ~ReadWLLSmartPageParam4() override;
};

// Walks the designation descriptors of a device identification page (83h)
// read into `size` bytes and hands each to `visit` (its first byte; the
// designator of descriptor[3] bytes follows at descriptor + 4), in page
// order, within the page's 16-bit length and the bytes read. Nothing is
// walked unless the page code is 83h and its length exceeds `leastLength`.
void ForEachDesignator(const unsigned char* page, std::size_t size, std::size_t leastLength,
                       const std::function<void(const unsigned char* descriptor)>& visit);

// VPD page 83h decoded into its identification descriptors, in page
// order; a descriptor that runs past the bytes received is dropped and
// ends the walk.
class VPDPage83 : public ScsiCommand
{
public:
    enum { PAGE_LENGTH = 157 };
    struct _IdentifierData
    {
        unsigned char codeSet;
        unsigned char protocolIdentifier;
        unsigned char identifierType;
        unsigned char association;
        unsigned char piv;
        unsigned char identifierLength;
        std::string identifier;      // raw bytes
        std::string identifierHex;   // two upper-case digits a byte
    };
    typedef Common::list<_IdentifierData>::const_iterator const_iterator;

    VPDPage83();
    ~VPDPage83() override;
    bool sendCommand(SCSIDevice& device) override;
    const_iterator begin() const { return m_identifiers.begin(); }
    const_iterator end() const { return m_identifiers.end(); }

private:
    Common::list<_IdentifierData> m_identifiers;
};

// LOG SENSE page 00h: the page codes set in the caller's bit set (which the
// caller clears first).
class ReadSupportedLogPages : public ScsiCommand
{
public:
    explicit ReadSupportedLogPages(Common::bitset<256ul>& pages);
    ~ReadSupportedLogPages() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    Common::bitset<256ul>& m_pages;
};

class ReadNVMESupportedLogPages : public ScsiCommand
{
public:
    explicit ReadNVMESupportedLogPages(Common::bitset<512ul>& pages);
    ~ReadNVMESupportedLogPages() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    Common::bitset<512ul>& m_pages;
};

// MODE SENSE(10) of every page: the header with its block descriptors, and
// each page by code. A page that runs past the mode data ends the walk;
// the pages before it are kept.
class ModeSense10 : public ScsiCommand
{
public:
    enum { BUFFER_SIZE = 64512 };
    typedef std::vector<unsigned char> Bytes;
    typedef Common::map<unsigned char, Bytes>::const_iterator const_iterator;

    ModeSense10();
    ~ModeSense10() override;
    bool sendCommand(SCSIDevice& device) override;
    Bytes header() const { return m_header; }
    const_iterator begin() const { return m_pages.begin(); }
    const_iterator end() const { return m_pages.end(); }

private:
    Bytes m_header;
    Common::map<unsigned char, Bytes> m_pages;
};

#endif
