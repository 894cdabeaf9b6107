#ifndef VORN_TESTSUPPORT_SCRIPTEDOPERATION_H
#define VORN_TESTSUPPORT_SCRIPTEDOPERATION_H

#include <string>
#include <vector>

#include "device.h"
#include "deviceoperation.h"
#include "filter.h"
#include "modroot.h"
#include "visitormodroot.h"
#include "testdevice.h"

namespace TestSupport {

// What an operation saw of its context and arguments during one run.
struct RunRecord {
    std::string deviceId;          // toString of the device it ran on
    bool hadContext;               // a context was set
    unsigned int contextValue;     // its re-enumeration context value
    std::string sourceDeviceId;    // its ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID item
    std::vector<std::string> arguments;  // "<action>:<name>=<text>" per argument, in order
};

// Refuses devices whose ATTR_NAME_TYPE text is in a list, with a reason and
// an optional comment.
class ScriptedFilter : public Core::Filter {
public:
    ScriptedFilter(const std::vector<std::string>& refusedTypes, const std::string& reason, const std::string& comment);
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;

private:
    std::vector<std::string> m_refusedTypes;
    std::string m_reason;
    std::string m_comment;
};

// An operation of any kind and type modifier, runnable on TestDevice and
// OtherTestDevice (or on either alone) and on the root, that records every
// run, answers a chosen status and can throw. Concrete scripted operations
// add what the run does (doRun).
class ScriptedOperation : public Core::DeviceOperation,
                          public VisitorTestDevice,
                          public VisitorOtherTestDevice,
                          public Schema::VisitorModRoot {
public:
    enum Reach { REACH_BOTH, REACH_TEST_DEVICE, REACH_OTHER_DEVICE };

    ScriptedOperation(const std::string& name, EnType type, unsigned int typeModifier);
    virtual ~ScriptedOperation();

    virtual std::string nameImpl() const;
    virtual EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    virtual Core::OperationReturn visit(TestDevice& device);
    virtual Core::OperationReturn visit(OtherTestDevice& device);
    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;

    // Which device classes the operation acts on.
    void setReach(Reach reach) { m_reach = reach; }
    // The status of every run's result (success by default).
    void setStatus(const std::string& status) { m_status = status; }
    // Runs throw instead of answering.
    void setThrows(bool throws) { m_throws = throws; }
    // The filter refuses devices of these types.
    void refuseTypes(const std::vector<std::string>& types, const std::string& reason, const std::string& comment = "");

    const std::vector<RunRecord>& runs() const { return m_runs; }
    unsigned int runCount() const { return static_cast<unsigned int>(m_runs.size()); }
    void forgetRuns() { m_runs.clear(); }

protected:
    // The work of one run; the base does nothing.
    virtual void doRun(Core::Device& device, Core::OperationReturn& result);
    Core::OperationReturn run(Core::Device& device);

private:
    std::string m_name;
    EnType m_type;
    Reach m_reach;
    std::string m_status;
    bool m_throws;
    std::vector<std::string> m_refusedTypes;
    std::string m_refuseReason;
    std::string m_refuseComment;
    std::vector<RunRecord> m_runs;
};

// One device a discover publishes.
struct ChildSpec {
    std::string type;  // "OTHER" makes an OtherTestDevice
    std::string id;
    std::vector<std::pair<std::string, std::string> > attributes;
    std::string state;  // TestDevice::state of the published object
};

// A discover that publishes, to the device it runs on, the children
// scripted for that device's unique id; the script may change between runs.
class TestDiscoverOperation : public ScriptedOperation {
public:
    explicit TestDiscoverOperation(const std::string& name = "OPERATION_TEST_DISCOVER", unsigned int typeModifier = 7);

    void setChildren(const std::string& parentId, const std::vector<ChildSpec>& children);
    void clearScript() { m_script.clear(); }

protected:
    virtual void doRun(Core::Device& device, Core::OperationReturn& result);

private:
    std::vector<std::pair<std::string, std::vector<ChildSpec> > > m_script;
};

// A read that publishes chosen attributes into the device it runs on (and
// records, like every scripted operation, the context it saw).
class TestReadOperation : public ScriptedOperation {
public:
    explicit TestReadOperation(const std::string& name = "OPERATION_TEST_READ", unsigned int typeModifier = 7);

    void setAttribute(const std::string& name, const std::string& text);

protected:
    virtual void doRun(Core::Device& device, Core::OperationReturn& result);

private:
    std::vector<std::pair<std::string, std::string> > m_attributes;
};

// A write: does nothing but record its runs and arguments.
class TestWriteOperation : public ScriptedOperation {
public:
    explicit TestWriteOperation(const std::string& name = "OPERATION_TEST_WRITE", unsigned int typeModifier = 0);
};

// An association operation: links the device it runs on, under a name, to
// chosen target devices. Like the system's association operations it acts
// on any device class (it overrides visit(Core::Device&)).
class TestAssociationOperation : public ScriptedOperation {
public:
    explicit TestAssociationOperation(const std::string& name = "OPERATION_TEST_ASSOCIATE",
                                      unsigned int typeModifier = 7);

    virtual Core::OperationReturn visit(Core::Device& device);
    using ScriptedOperation::visit;

    void setTargets(const std::string& associationName, const Core::DeviceList& targets);

protected:
    virtual void doRun(Core::Device& device, Core::OperationReturn& result);

private:
    std::string m_associationName;
    Core::DeviceList m_targets;
};

} // namespace TestSupport

#endif
