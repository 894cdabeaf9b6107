/*
 * Builds the Server device below the root and the Slot devices below the server from the machine's
 * SMBIOS table, which ServerSMBIOSInfoPublisher reads. DiscoverServer leaves the filling in of the
 * server to that reader, while DiscoverSlot goes through the system slot entries itself. Slots are
 * visited on a Server device, so the server has to be discovered first.
 */
#include "discoverserver.h"

#include "attributevalue.h"
#include "controllersettingsnames.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterreturn.h"
#include "modroot.h"
#include "modrootnames.h"
#include "pair.h"
#include "server.h"
#include "servernames.h"
#include "serversmbiosinfopublisher.h"
#include "slot.h"
#include "slotnames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SL = Interface::StorageMod::Slot;
namespace MR = Interface::StorageMod::ModRoot;
namespace SV = Interface::StorageMod::Server;
namespace Reasons = Interface::StorageMod::UnavailableOperationReason;

// The SMBIOS structure type for system slots. The offsets used in DiscoverSlot::visit hold for
// this type alone.
const int SYSTEM_SLOT = 9;

using Discovery::publishValue;
using Discovery::decimal;

}  // namespace

DiscoverServer::DiscoverServer() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverServer::~DiscoverServer() {}

std::string DiscoverServer::nameImpl() const
{
    return MR::OPERATION_DISCOVER_SERVER;
}

Core::DeviceOperation::EnType DiscoverServer::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverServer::pFilterImpl() const
{
    class DiscoverServerFilter : public Core::Filter {
    public:
        virtual ~DiscoverServerFilter() {}
        // The device is not looked at: the answer is "command unsupported" for any device this
        // filter is applied to.
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device>) const
        {
            Core::FilterReturn verdict;
            verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverServerFilter());
}

Core::OperationReturn DiscoverServer::visit(Schema::ModRoot& root)
{
    const Discovery::PassReads passReads(*this);
    // A plain pointer, because who owns it is known only after Update: deleting it when there is a
    // table would leave the root with a dangling child. The operation succeeds either way.
    Schema::Server* server = new Schema::Server();
    ServerSMBIOSInfoPublisher reader;
    reader.Update(server, root);
    // With a table the root owns the server; without one it is ours.
    if (reader.tableLength() == 0)
        delete server;
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

DiscoverSlot::DiscoverSlot() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverSlot::~DiscoverSlot() {}

std::string DiscoverSlot::nameImpl() const
{
    return SV::OPERATION_DISCOVER_SLOTS;
}

Core::DeviceOperation::EnType DiscoverSlot::eTypeImpl() const
{
    return DISCOVER;
}

Core::OperationReturn DiscoverSlot::visit(Schema::Server& server)
{
    const Discovery::PassReads passReads(*this);
    ServerSMBIOSInfoPublisher reader;
    // One past the last byte of the table. Entries point into the reader's memory, so the reader
    // must outlive the loop.
    const unsigned char* tableEnd = reader.table() + reader.tableLength();
    // Set once before the loop, because it carries the search on from one entry to the next.
    unsigned long long position = 0;
    while (const unsigned char* entry = reader.FindTableEntry(SYSTEM_SLOT, position)) {
        // The formatted area as far as it lies inside the copied table.
        unsigned int length = entry[1];
        if (entry + length > tableEnd)
            length = static_cast<unsigned int>(tableEnd - entry);
        // Byte 4 holds a string number, not text. The strings follow the formatted area, so their
        // start is computed from the entry's stated length and not from the clipped one.
        const std::string designation =
            length > 0x04 ? reader.GetStringByIndex(entry[0x04], entry + entry[1]) : std::string();
        Common::shared_ptr<Core::Device> slot(new Schema::Slot(designation));
        publishValue(*slot, SL::ATTR_NAME_SLOT_DESIGNATION, designation);
        // Older tables have shorter entries, so each field is published only if its last byte lies
        // inside the entry. A length of 0x0D reaches offset 0x0C: slot type, use and ID are
        // published, but segment, bus and device function are not.
        if (length > 0x07)
            publishValue(*slot, SL::ATTR_NAME_SLOT_IN_USE,
                         entry[0x07] == 0x04 ? SL::ATTR_VALUE_SLOT_IN_USE_TRUE : SL::ATTR_VALUE_SLOT_IN_USE_FALSE);
        if (length > 0x05)
            publishValue(*slot, SL::ATTR_NAME_SLOT_TYPE, decimal(entry[0x05]));
        // A two-byte value with the low byte first, so the test is on the second byte: 0x34
        // followed by 0x12 gives 0x1234, published as 4660.
        if (length > 0x0A)
            publishValue(*slot, SL::ATTR_NAME_SLOT_ID, decimal(entry[0x09] | (entry[0x0A] << 8)));
        if (length > 0x0F)
            publishValue(*slot, SL::ATTR_NAME_SLOT_BUS, decimal(entry[0x0F]));
        if (length > 0x10)
            publishValue(*slot, SL::ATTR_NAME_SLOT_DEVICE_FUNCTION, decimal(entry[0x10]));
        if (length > 0x0E)
            publishValue(*slot, SL::ATTR_NAME_SLOT_SEGMENT_NUMBER, decimal(entry[0x0D] | (entry[0x0E] << 8)));
        publish(server, slot);
    }
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

}  // namespace Operations
