#include "discoveryhelpers.h"

#include <cstdio>
#include <mutex>

#include "attributepublisher.h"
#include "attributevalue.h"
#include "conversion.h"
#include "filterofastatus.h"
#include "hostbusadapternames.h"
#include "operationcontext.h"
#include "pair.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {
namespace Discovery {

void publishValue(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

std::string decimal(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

std::string longDecimal(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llu", value);
    return text;
}

unsigned int hexValue(const std::string& text)
{
    unsigned int value = 0;
    Conversion::xtoi(text, value);
    return value;
}

bool isType(Core::Device& device, const char* type)
{
    return device.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

Core::OperationReturn unlisted()
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

void noteFailure(Core::OperationReturn& result, const Core::OperationReturn& step)
{
    if (static_cast<bool>(result) && !static_cast<bool>(step))
        result = step;
}

namespace {

// The device parent holds for one just published: itself, or the equal
// child it held already.
Core::Device* heldFor(Core::Device& parent, Core::Device& published)
{
    for (Core::Device::ChildIterator child = parent.beginChild(); child != parent.endChild(); ++child)
        if (*child && (child->get() == &published || published == **child))
            return child->get();
    return nullptr;
}

} // namespace

void noteListedNotRead(Core::Device& parent, Core::Device& published, const std::string& listing)
{
    if (Core::Device* held = heldFor(parent, published))
        Core::Device::noteListedNotRead(*held, listing);
}

void noteListedRead(Core::Device& parent, Core::Device& published, const std::string& listing, bool whole)
{
    Core::Device* held = heldFor(parent, published);
    if (held == nullptr)
        return;
    if (whole)
        Core::Device::noteListedWhole(*held, listing);
    else
        Core::Device::noteListedNotWhole(*held, listing);
}

Common::shared_ptr<Core::Filter> ofaStatusFilter()
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus());
}

namespace {

// The shared-reads pass of the re-enumeration that runs now: handed out on
// the first ask within it and forgotten once another one runs.
std::mutex s_passLock;
std::uint64_t s_passOf = 0;
std::uint64_t s_passNumber = 0;

} // namespace

std::uint64_t runningPass()
{
    const std::uint64_t running = Core::Device::runningReenumeration();
    if (running == 0)
        return 0;
    std::lock_guard<std::mutex> hold(s_passLock);
    if (s_passOf != running) {
        s_passOf = running;
        s_passNumber = SharedReadScope::NewPass();
    }
    return s_passNumber;
}

std::uint64_t reenumerationPass(Core::DeviceOperation& operation)
{
    Common::shared_ptr<Core::OperationContext> context = operation.getOperationContext();
    // The default context is the one every operation holds between runs:
    // it belongs to no pass.
    if (!context || context.get() == DefaultOperationContext.get() || !context->isReenumerateContext() ||
        !context->hasContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID))
        return 0;
    return runningPass();
}

void associateWithinStorageSystem(Core::DeviceAssociationOperation& operation,
                                  Common::shared_ptr<Core::Device> device,
                                  const Common::list<Core::DeviceAssociationOperation::AssociationPredicate*>& predicates)
{
    Common::shared_ptr<Core::Device> root = storageSystemFinder(device);
    if (device && root)
        operation.buildAssociations(device, predicates, root);
}

bool adapterNotReadThisLook(Core::Device& adapter)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    return adapter.hasAttributeAndIs(HBA::ATTR_NAME_STATUS, HBA::ATTR_VALUE_STATUS_ADAPTER_BUSY) ||
           adapter.hasAttributeAndIs(HBA::ATTR_NAME_STATUS, HBA::ATTR_VALUE_STATUS_NOT_TOLD_APART) ||
           adapter.hasAttributeAndIs(HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE);
}

Core::OperationReturn listingFailed()
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

void keepOnlySilent(const Core::DevicePublisher& publisher, Core::Device& parent,
                    const std::function<bool(Core::Device&)>& listed, const std::function<bool(Core::Device&)>& silent)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    Core::DeviceList unlisted;
    for (Core::Device::ChildIterator it = parent.beginChild(); it != parent.endChild(); ++it) {
        if (!*it || !listed(**it))
            continue;
        // Published again over the kept copy, whose attributes it updates:
        // it answered, so the copy's mark goes. A device read only in part
        // this pass keeps the mark its listing gave it: what that part
        // gives is not shown.
        if (!(*it)->isValid())
            unlisted.push_back(*it);
        else if (!(*it)->hasAttributeAndIs(HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_NOT_READ))
            (*it)->Clear(HBA::ATTR_NAME_NOT_ANSWERING);
    }
    for (const Common::shared_ptr<Core::Device>& child : unlisted) {
        // Published again as a copy of itself: it stays, listed by this
        // listing, with the attributes it had, marked as not answering so
        // that watch shows the silence (and its end, above).
        Common::shared_ptr<Core::Device> copy = silent(*child) ? child->clone() : Common::shared_ptr<Core::Device>();
        if (copy) {
            publishValue(*copy, HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE);
            publisher.publish(parent, copy);
        } else {
            parent.clear(child);
        }
    }
}

} // namespace Discovery
} // namespace Operations
