#ifndef VORN_OPERATIONS_SERVERSMBIOSINFOPUBLISHER_H
#define VORN_OPERATIONS_SERVERSMBIOSINFOPUBLISHER_H

#include <cstdio>
#include <string>

#include "attributepublisher.h"
#include "devicepublisher.h"

namespace Schema {
class ModRoot;
class Server;
}

// A private copy of the machine's SMBIOS structure table, found through the
// EFI system table file or, on legacy firmware, by scanning F0000h-FFFFFh
// for an entry point, and read from physical memory. Bytes 1 and 2 of the
// buffer hold the entry point's major and minor version; the structures
// start at byte 8. Every walk stays inside the bytes read.
class ServerSMBIOSInfoPublisher : public Core::AttributePublisher, public Core::DevicePublisher {
public:
    // The largest structure table taken; an entry point announcing more is
    // treated as no table.
    static const unsigned long long MAX_TABLE_LENGTH = 4ULL * 1024 * 1024;

    ServerSMBIOSInfoPublisher();
    virtual ~ServerSMBIOSInfoPublisher();

    // The first structure of `type` whose address is above `position` (0 to
    // start); `position` becomes its address, or 0 when there is none.
    unsigned char* FindTableEntry(int type, unsigned long long& position);

    // The index-th string (from 1) of the string set at `strings`, copied
    // into a 1024-byte buffer shared by all callers (valid until the next
    // call); "" for index 0, an index past the set, or a set that does not
    // lie inside this publisher's table.
    const char* GetStringByIndex(int index, const unsigned char* strings);

    // Publishes the version, BIOS, product and processor-socket attributes
    // on `server` and hands it to the root, which then owns it. Without a
    // table nothing happens and the caller keeps `server`. True when a BIOS
    // (type 0) or system (type 1) structure was found.
    bool Update(Schema::Server* server, Schema::ModRoot& root);

    // Bytes held, the 8 header bytes included; 0 without a table.
    unsigned int tableLength() const { return m_tableLength; }
    const unsigned char* table() const { return m_table; }

private:
    ServerSMBIOSInfoPublisher(const ServerSMBIOSInfoPublisher&);
    ServerSMBIOSInfoPublisher& operator=(const ServerSMBIOSInfoPublisher&);

    bool ReadThroughEntryPoint(const unsigned char* entry, unsigned long long available);
    bool ReadFromSystab(FILE* file);
    void ScanLegacyWindow();
    // The end of the string set starting at `strings`, past its final NUL
    // pair; null when the set runs past the table.
    const unsigned char* StringSetEnd(const unsigned char* strings) const;
    std::string StringAt(const unsigned char* structure, unsigned int offset);

    unsigned char* m_table;
    unsigned int m_tableLength;
    unsigned long long m_bufferSize;
};

#endif
