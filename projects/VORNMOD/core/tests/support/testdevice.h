#ifndef VORN_TESTSUPPORT_TESTDEVICE_H
#define VORN_TESTSUPPORT_TESTDEVICE_H

#include <string>
#include <vector>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "list.h"
#include "sharedptr.h"

namespace TestSupport {

class TestDevice;
class OtherTestDevice;

// Visitor interface of operations that run on a TestDevice.
class VisitorTestDevice {
public:
    virtual ~VisitorTestDevice() {}
    virtual Core::OperationReturn visit(TestDevice& device) = 0;
};

// Visitor interface of operations that run on an OtherTestDevice.
class VisitorOtherTestDevice {
public:
    virtual ~VisitorOtherTestDevice() {}
    virtual Core::OperationReturn visit(OtherTestDevice& device) = 0;
};

// A device class for tests. Its identity is its type text and its id
// ("<type>:<id>"), which is also its unique id once attached; two devices
// are the same physical device when class, type and id agree. The type
// text is published as ATTR_NAME_TYPE. UpdateWith counts its calls and
// takes over the offered device's "state" text.
//
// Each class has its class-wide operation list (DeviceOperationRegistry);
// tests that fill it empty it again (clearRegisteredOperations).
class TestDevice : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, TestDevice>,
                   public DeviceOperationRegistry<TestDevice> {
public:
    TestDevice(const std::string& type, const std::string& id);
    TestDevice(const TestDevice& other);
    virtual ~TestDevice();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
    virtual void UpdateWith(Common::shared_ptr<Core::Device> device);

    const std::string& id() const { return m_id; }
    // Sets or clears the stale mark directly (a device still in the tree
    // that a running discovery has not published again yet).
    void setStale(bool stale) { m_stale = stale; }
    const std::string& type() const { return m_type; }
    // Class-specific state that UpdateWith takes over.
    std::string state;
    int updateWithCount;

    // Number of TestDevice objects alive in the process.
    static int liveCount();

private:
    std::string m_type;
    std::string m_id;
};

// A second device class, for dispatch that must not reach TestDevice's
// visitors (and the reverse).
class OtherTestDevice
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, OtherTestDevice>,
      public DeviceOperationRegistry<OtherTestDevice> {
public:
    explicit OtherTestDevice(const std::string& id);
    virtual ~OtherTestDevice();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

private:
    std::string m_id;
};

// A new TestDevice (or OtherTestDevice) in a shared pointer.
Common::shared_ptr<Core::Device> makeDevice(const std::string& type, const std::string& id);
Common::shared_ptr<Core::Device> makeOtherDevice(const std::string& id);

// Empties the class-wide operation lists of both test device classes.
void clearRegisteredOperations();

// The device as a TestDevice (null when it is another class).
TestDevice* asTestDevice(const Common::shared_ptr<Core::Device>& device);

// The identity text (toString) of each device, in list order.
std::vector<std::string> ids(const Common::list<Common::shared_ptr<Core::Device> >& devices);

} // namespace TestSupport

#endif
