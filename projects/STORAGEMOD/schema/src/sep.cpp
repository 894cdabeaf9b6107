/*
 * Models a SEP device that is reachable through both a SCSI and a CSMI base built from the same
 * handle. The handle decides equality and supplies the device index, while the identity text uses
 * either that index or an identifier given at construction. A later discovery pass refreshes an
 * existing object through UpdateWith. The two zoning queries decide from the product and firmware
 * attributes, which have to be received before the answer can be true.
 */
#include "sep.h"

#include <cstdlib>

#include "devicehandle.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "sepnames.h"
#include "vornmodnames.h"

namespace Schema {

namespace SN = Interface::StorageMod::SEP;

namespace {

// The product identification field is 16 characters, blank padded.
std::string padded16(const char* product)
{
    std::string text(product);
    // ENCPROD-10 has 10 characters and gains 6 blanks. The callers compare whole strings, so a
    // product attribute stored without its trailing blanks does not match.
    text.resize(16, ' ');
    return text;
}

// The firmware revision read as a decimal number, in single precision.
float revisionOf(const Core::Device& sep)
{
    // strtod reads the leading number and gives 0 when there is none, so unreadable revision text
    // fails both minimum checks. The value is a decimal, not a pair of numbers: "3.10" equals 3.1
    // and is below "3.9".
    return static_cast<float>(std::strtod(sep.getValueFor(SN::ATTR_NAME_FIRMWARE_REVISION).c_str(), nullptr));
}

} // namespace

SEP::SEP(const std::string& handle, bool useIdentifier, const std::string& identifier)
    : ConcreteSCSIDevice(handle), ConcreteCSMIDevice(handle), m_useIdentifier(useIdentifier), m_identifier(identifier)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(SN::ATTR_VALUE_TYPE_SEP))));
    // The bases are already constructed here, so handle() can be used to derive the index.
    Receive(Core::Attribute(SN::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(std::to_string(bmicIndex()))));
}

SEP::~SEP() {}

unsigned short SEP::bmicIndex() const
{
    return Core::SysMod::getDeviceIndex(handle());
}

bool SEP::operator==(const Core::Device& other) const
{
    const SEP* sep = dynamic_cast<const SEP*>(&other);
    return sep != nullptr && Core::SysMod::isSameDevice(handle(), sep->handle());
}

void SEP::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    // The cast gives null for an empty pointer as well as for another device class, and both leave
    // this object unchanged.
    const SEP* same = dynamic_cast<const SEP*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    // Each assignment copies one base part, so the identifier choice made at construction stays as
    // it was.
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
    static_cast<ConcreteCSMIDevice&>(*this) = static_cast<const ConcreteCSMIDevice&>(*same);
    takeRecordedIdentity(*same);
}

std::string SEP::toStringImpl() const
{
    // With index 5 and no identifier in use, the text ends in ",S:5"; without a storage system
    // above, that is the whole text.
    return Lookup::identityOf(storageSystemFinder(Lookup::parentOf(*this))) + ",S:" +
           (m_useIdentifier ? m_identifier : std::to_string(bmicIndex()));
}

Core::OperationReturn SEP::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSEP>(visitor, *this);
}

std::string SEP::sepType(const unsigned char& code)
{
    switch (code) {
    case 1:
        return SN::ATTR_VALUE_SEP_TYPE_DIRECT_SGPIO;
    case 2:
        return SN::ATTR_VALUE_SEP_TYPE_SGPIO_OVER_SMP;
    case 3:
        return SN::ATTR_VALUE_SEP_TYPE_SSP;
    case 4:
        return SN::ATTR_VALUE_SEP_TYPE_DIRECT_I2C;
    // Code 0 and everything above 4 end up here, so an unknown code still yields a type name.
    default:
        return SN::ATTR_VALUE_SEP_TYPE_SIMPLE;
    }
}

bool SEP::SupportsStaticZoningModes() const
{
    if (!hasAttribute(SN::ATTR_NAME_PRODUCT_ID) || !hasAttribute(SN::ATTR_NAME_FIRMWARE_REVISION))
        return false;
    const std::string product = getValueFor(SN::ATTR_NAME_PRODUCT_ID);
    if (product != padded16("ENCPROD-10") && product != padded16("ENCPROD-11"))
        return false;
    // 2.0 is exact in binary, so "2.00" passes and "1.99" does not.
    return revisionOf(*this) >= 2.0f;
}

bool SEP::SupportSEPZoning() const
{
    if (!hasAttribute(SN::ATTR_NAME_PRODUCT_ID) || !hasAttribute(SN::ATTR_NAME_FIRMWARE_REVISION))
        return false;
    const std::string product = getValueFor(SN::ATTR_NAME_PRODUCT_ID);
    if (product != padded16("ENCPROD-12") && product != padded16("ENCPROD-13") && product != padded16("ENCPROD-14"))
        return false;
    // The limit is rounded to float just as the revision is. Against the double 3.1, a revision of
    // "3.1" would fail, because its float value is slightly smaller.
    return revisionOf(*this) >= static_cast<float>(3.1);
}

} // namespace Schema
