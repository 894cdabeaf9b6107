// Small pieces shared by the discovery and association operations.
#ifndef VORN_OPERATIONS_DISCOVERYHELPERS_H
#define VORN_OPERATIONS_DISCOVERYHELPERS_H

#include <string>

#include "device.h"
#include "deviceassociationoperation.h"
#include "filter.h"
#include "list.h"
#include "sharedptr.h"
#include "sharedreads.h"

#include <cstdint>
#include <functional>

namespace Operations {
namespace Discovery {

// Publishes one text attribute on device, replacing any earlier value.
void publishValue(Core::Device& device, const char* name, const std::string& value);

// Decimal text of a number.
std::string decimal(unsigned int value);
std::string longDecimal(unsigned long long value);

// A hexadecimal field as a number; 0 when it reads as no number at all.
unsigned int hexValue(const std::string& text);

// Whether device's type attribute is type.
bool isType(Core::Device& device, const char* type);

// The result of a listing that the adapter did not answer (its list, or a
// box or cage of it, did not come back): a failure, never an empty list, so
// that the children it listed before stay, marked as not answering.
Core::OperationReturn unlisted();

// The first failure of a listing is its result.
void noteFailure(Core::OperationReturn& result, const Core::OperationReturn& step);

// Notes a device just published under parent, whose read by the listing
// did not answer this look, on the device the parent holds for it (itself,
// or the equal child it held already): it is marked as not read, and the
// look is incomplete.
void noteListedNotRead(Core::Device& parent, Core::Device& published, const std::string& listing);

// Notes a device just published under parent, whose read the listing did
// itself, on the device the parent holds for it: read whole, what it holds
// now is kept for a later look (Core::Device::noteListedWhole); read in
// part, it shows what the last look that read it whole gave in place of
// what did not come, marked, or is marked as not read
// (Core::Device::noteListedNotWhole).
void noteListedRead(Core::Device& parent, Core::Device& published, const std::string& listing, bool whole);

// The filter of a discovery that must not run while an online firmware
// activation is in progress.
Common::shared_ptr<Core::Filter> ofaStatusFilter();

// Links device with the candidates below its storage system that the
// predicates accept; does nothing when device is empty or has no storage
// system above it.
void associateWithinStorageSystem(Core::DeviceAssociationOperation& operation,
                                  Common::shared_ptr<Core::Device> device,
                                  const Common::list<Core::DeviceAssociationOperation::AssociationPredicate*>& predicates);

// The number of the re-enumeration pass operation runs in (runningPass);
// 0 when the operation runs outside a re-enumeration (performed by the
// client, or with no re-enumeration context).
std::uint64_t reenumerationPass(Core::DeviceOperation& operation);

// The shared-reads pass of the re-enumeration whose passes the calling
// thread runs now, for the steps that run without a context (associations):
// one number per re-enumeration, from its start to its end; 0 otherwise.
std::uint64_t runningPass();

// Within a re-enumeration, the operation's controller and SCSI reads share
// the replies earlier steps of the same pass received (sharedreads.h), and
// its volume discoveries the pass's look at the block devices, taken again
// after any write or rescan (sysmoddiscovery.h); outside one it changes
// nothing.
class PassReads {
public:
    explicit PassReads(Core::DeviceOperation& operation) : PassReads(reenumerationPass(operation)) {}

private:
    explicit PassReads(std::uint64_t pass)
        : m_scope(pass), m_blocks(pass, &SharedReads::BeforeSend, &SharedReads::RescansSince)
    {
    }

    SharedReadScope m_scope;
    Interface::SysMod::Discovery::BlockDeviceScope m_blocks;
};

// The end of a listing behind a host bus adapter: each child of parent that
// the listing makes (`listed`) and did not publish again in this look is
// kept as it was, marked as not answering, when `silent` says it did not
// answer at its place this look, and removed now otherwise (it is no longer reached, or it is
// listed elsewhere). A listing that fails thus keeps only the children it
// could not account for, whatever the re-enumeration keeps of a failed one.
void keepOnlySilent(const Core::DevicePublisher& publisher, Core::Device& parent,
                    const std::function<bool(Core::Device&)>& listed, const std::function<bool(Core::Device&)>& silent);

// Whether a host bus adapter is not read this look: a SAS adapter busy
// with another program's request (its status says so; kept from an earlier
// look, its not-answering mark), or one not told apart from another SAS
// adapter in a different PCI domain. A listing below it sends nothing and
// fails, so that what it listed before is kept as it was.
bool adapterNotReadThisLook(Core::Device& adapter);

// The result of a listing that failed.
Core::OperationReturn listingFailed();

} // namespace Discovery
} // namespace Operations

#endif
