#include "bmicforwarddevice.h"

#include <cerrno>

#include "device.h"
#include "sendgate.h"
#include "sharedptr.h"
#include "typedcast.h"

namespace {

// The parent of the device this forwarder belongs to, as a controller
// command receiver; null when the device is detached or its parent is none.
// The parent stays alive while `holder` holds it.
BMICDevice* ParentOf(const BMICForwardDevice* self, Common::shared_ptr<Core::Device>& holder)
{
    Core::Device* device = Common::castByType<Core::Device>(const_cast<BMICForwardDevice*>(self));
    if (!device || !device->hasParent())
        return nullptr;
    holder = device->pParent();
    if (!holder.get())
        return nullptr;
    return Common::castByType<BMICDevice>(holder.get());
}

} // namespace

BMICForwardDevice::~BMICForwardDevice() = default;

unsigned short BMICForwardDevice::maxLogicalUnits() const
{
    Common::shared_ptr<Core::Device> holder;
    BMICDevice* parent = ParentOf(this, holder);
    return parent ? parent->maxLogicalUnits() : 0;
}

unsigned short BMICForwardDevice::maxPhysicalUnits() const
{
    Common::shared_ptr<Core::Device> holder;
    BMICDevice* parent = ParentOf(this, holder);
    return parent ? parent->maxPhysicalUnits() : 0;
}

bool BMICForwardDevice::sendBMICCommand(BmicCommand& command) const
{
    // The command is this device's, whatever node carries it.
    const SendGate::Entry gate(this, SendGate::Of(command.Request()));
    if (!gate.passed()) {
        command.Request().osError = ESTALE;
        return false;
    }
    Common::shared_ptr<Core::Device> holder;
    BMICDevice* parent = ParentOf(this, holder);
    return parent ? parent->sendBMICCommand(command) : false;
}

unsigned int BMICForwardDevice::readSizeFromCacheFor(unsigned char const& opcode)
{
    Common::shared_ptr<Core::Device> holder;
    BMICDevice* parent = ParentOf(this, holder);
    return parent ? parent->readSizeFromCacheFor(opcode) : 0;
}

void BMICForwardDevice::WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size)
{
    Common::shared_ptr<Core::Device> holder;
    BMICDevice* parent = ParentOf(this, holder);
    if (parent)
        parent->WriteSizeToCacheFor(opcode, size);
}
