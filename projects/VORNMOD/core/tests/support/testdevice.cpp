/*
 * Two device classes for tests, told apart by C++ class as well as by identity text. An operation
 * reaches a device through performImpl(), which looks for the visitor interface of that class and
 * calls its visit(), or answers "not reachable" when the operation lacks it. Identity rests on
 * type and id alone, so separately created objects can stand for the same device. Helper functions
 * create devices, convert pointers and empty the operation lists, which are shared by the whole
 * class.
 */
#include <atomic>
#include "testdevice.h"

#include "vornmodnames.h"

namespace TestSupport {

namespace {
// Raised by both constructors and lowered by the destructor, so it must stay balanced across
// copies.
std::atomic<int> s_liveTestDevices{0};
}

TestDevice::TestDevice(const std::string& type, const std::string& id) : updateWithCount(0), m_type(type), m_id(id)
{
    ++s_liveTestDevices;
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(type)));
}

// Written out because an implicit copy would not be counted: one original and one clone, both
// destroyed, would leave the count at -1.
TestDevice::TestDevice(const TestDevice& other)
    : Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, TestDevice>(other),
      DeviceOperationRegistry<TestDevice>(other),
      state(other.state),
      updateWithCount(other.updateWithCount),
      m_type(other.m_type),
      m_id(other.m_id)
{
    ++s_liveTestDevices;
}

TestDevice::~TestDevice() { --s_liveTestDevices; }

int TestDevice::liveCount() { return s_liveTestDevices; }

bool TestDevice::operator==(const Core::Device& other) const
{
    // The cast gives null for another device class, which makes the two unequal. State and
    // attributes play no part.
    const TestDevice* same = dynamic_cast<const TestDevice*>(&other);
    return same != nullptr && same->m_type == m_type && same->m_id == m_id;
}

std::string TestDevice::toStringImpl() const { return m_type + ":" + m_id; }

Core::OperationReturn TestDevice::performImpl(Core::VisitorDevice& visitor)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    // A cast across to a sibling base: it succeeds only if the visiting object also implements
    // VisitorTestDevice.
    VisitorTestDevice* mine = dynamic_cast<VisitorTestDevice*>(&visitor);
    if (mine != nullptr)
        result = mine->visit(*this);
    return result;
}

void TestDevice::UpdateWith(Common::shared_ptr<Core::Device> device)
{
    // Counted before the cast, so a null or differently classed device raises the count but leaves
    // state alone.
    ++updateWithCount;
    TestDevice* offered = asTestDevice(device);
    if (offered != nullptr)
        state = offered->state;
}

OtherTestDevice::OtherTestDevice(const std::string& id) : m_id(id)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(std::string("OTHER"))));
}

OtherTestDevice::~OtherTestDevice() {}

// Class matters beyond the text: TestDevice("OTHER", "5") and OtherTestDevice("5") both read
// "OTHER:5" yet compare unequal.
bool OtherTestDevice::operator==(const Core::Device& other) const
{
    const OtherTestDevice* same = dynamic_cast<const OtherTestDevice*>(&other);
    return same != nullptr && same->m_id == m_id;
}

std::string OtherTestDevice::toStringImpl() const { return "OTHER:" + m_id; }

Core::OperationReturn OtherTestDevice::performImpl(Core::VisitorDevice& visitor)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    VisitorOtherTestDevice* mine = dynamic_cast<VisitorOtherTestDevice*>(&visitor);
    if (mine != nullptr)
        result = mine->visit(*this);
    return result;
}

void clearRegisteredOperations()
{
    // These lists are static, so entries registered by one test would otherwise still be there for
    // the next.
    DeviceOperationRegistry<TestDevice>::sm_operations.clear();
    DeviceOperationRegistry<OtherTestDevice>::sm_operations.clear();
}

Common::shared_ptr<Core::Device> makeDevice(const std::string& type, const std::string& id)
{
    return Common::shared_ptr<Core::Device>(new TestDevice(type, id));
}

std::vector<std::string> ids(const Common::list<Common::shared_ptr<Core::Device> >& devices)
{
    std::vector<std::string> out;
    for (const Common::shared_ptr<Core::Device>& device : devices)
        out.push_back(device->toString());
    return out;
}

Common::shared_ptr<Core::Device> makeOtherDevice(const std::string& id)
{
    return Common::shared_ptr<Core::Device>(new OtherTestDevice(id));
}

TestDevice* asTestDevice(const Common::shared_ptr<Core::Device>& device)
{
    // An empty pointer also yields null. The result is not an owner, so the shared pointer must
    // outlive its use.
    return dynamic_cast<TestDevice*>(device.get());
}

} // namespace TestSupport
