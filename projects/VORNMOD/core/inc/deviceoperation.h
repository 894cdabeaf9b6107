#ifndef VORN_CORE_DEVICEOPERATION_H
#define VORN_CORE_DEVICEOPERATION_H

#include <string>

#include "attributepublisher.h"
#include "attributevalue.h"
#include "capability.h"
#include "devicepublisher.h"
#include "filter.h"
#include "list.h"
#include "operationcontext.h"
#include "operationreturn.h"
#include "pair.h"
#include "sharedptr.h"
#include "visitordevice.h"

namespace Core {

class Device;

// Base of every operation a device can run. An operation is a visitor (the
// device hands itself to it and the visit for the device's class does the
// work), an attribute publisher and a device publisher. One instance is
// shared by every device of a class, so it keeps no per-device state between
// runs: the perform frame empties its arguments after every run.
//
// A concrete operation supplies nameImpl (its OPERATION_ name) and
// eTypeImpl, constructs the base with its type modifier, and derives from
// the visitor interface of each device class it acts on; it may override
// pFilterImpl, getCapabilityPtr and visit(Core::Device&).
class DeviceOperation : public VisitorDevice, public AttributePublisher, public DevicePublisher {
public:
    // The kind.
    enum EnType : unsigned int { READ = 0, WRITE = 1, DISCOVER = 2, ASSOCIATE = 3 };

    // Which re-enumeration passes may run the operation.
    enum EnTypeModifier : unsigned int {
        MODIFIER_NONE = 0,
        MODIFIER_TOP_DOWN = 1,       // a read or discover runs in the top-down pass
        MODIFIER_TOP_DOWN_ALSO = 2,  // same effect as MODIFIER_TOP_DOWN
        MODIFIER_ASSOCIATE = 4,      // an associate operation runs in the association pass
        MODIFIER_BOTTOM_UP = 8,      // a read runs again in the bottom-up pass
        MODIFIER_DEFAULT = 7,
        MODIFIER_ALL = 15
    };

    // Tag of one argument; part of an argument's identity in SetArgument.
    enum EnAction : unsigned int {
        ACTION_RELATIVE_DEFAULT = 1,  // the default value of a relative argument
        ACTION_RESERVED = 2,
        ACTION_RELATIVE = 4,          // another value of a relative argument
        ACTION_ABSOLUTE = 8           // one value of an argument, possibly one of several
    };

    // Outcome of setDefaultArguments.
    enum EnSetDefaultArguments : unsigned int {
        SET_DEFAULT_ARGUMENTS_RESOLVED = 0,
        SET_DEFAULT_ARGUMENTS_NO_DEFAULT = 1,
        SET_DEFAULT_ARGUMENTS_NO_MATCH = 2
    };

    typedef Common::pair<std::string, Core::AttributeValue> ArgumentValue;
    typedef Common::pair<EnAction, ArgumentValue> Argument;
    typedef Common::list<Argument> ArgumentList;

    explicit DeviceOperation(EnTypeModifier typeModifier);
    explicit DeviceOperation(unsigned int typeModifier);
    virtual ~DeviceOperation() = 0;

    // The argument description for that device; the base gives a new plain
    // node without children.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);

    std::string name() const;
    EnType eType() const;
    EnTypeModifier typeModifier() const;
    // A new filter object on every call.
    Common::shared_ptr<Core::Filter> pFilter() const;

    // Same name (byte for byte) and same kind.
    bool operator==(const DeviceOperation& other) const;

    // Removes the first argument equal in action, name and value, then
    // appends a copy of argument.
    void SetArgument(const Argument& argument);
    // The removal step of SetArgument alone.
    void ClearArgument(const Argument& argument);
    void ClearArgumentList();
    bool hasArgument(const std::string& name) const;
    // The text of the first argument of that name; empty when none.
    std::string getArgValue(const std::string& name) const;
    // A copy of the value of the first argument of that name; a value
    // holding the empty text when none.
    Core::AttributeValue getArgAnyValue(const std::string& name) const;
    bool hasArgumentAndIs(const std::string& name, const std::string& text) const;
    ArgumentList::const_iterator beginArgument() const;
    ArgumentList::const_iterator endArgument() const;
    void dumpArguments();

    Common::shared_ptr<Core::OperationContext> getOperationContext();
    void SetOperationContext(Common::shared_ptr<Core::OperationContext> context);

    // Fills in the arguments the operation lacks from the defaults of its
    // capability tree for the device.
    EnSetDefaultArguments setDefaultArguments(Common::shared_ptr<Core::Device> device);
    void SetArgumentsFromCapabilityClassParent(EnSetDefaultArguments& status,
                                               Common::shared_ptr<Core::Capability> parent);

    // A part of a read that a device may lack (an optional page, a set of
    // counters) whose command was sent and did not answer (it did not
    // complete; a refusal is an answer) is noted here, on the thread that
    // runs the read. A read that noted one does not answer whole: its run
    // (Device::perform) fails, so that what it shows is marked as not read
    // this look, or as an earlier look's, and the device is named.
    static void notePartNotAnswered();
    // The parts noted on this thread so far (for the run that holds them).
    static unsigned long partsNotAnswered();

    virtual std::string nameImpl() const = 0;
    virtual EnType eTypeImpl() const = 0;
    // The base gives a new Core::NullFilter.
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

private:
    static bool sameArgument(const Argument& a, const Argument& b);

    EnTypeModifier m_typeModifier;
    ArgumentList m_arguments;
    Common::shared_ptr<Core::OperationContext> m_context;
};

} // namespace Core

#endif
