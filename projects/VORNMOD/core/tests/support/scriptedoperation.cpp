/*
 * Test doubles for device operations, whose results, refusals and side effects are set beforehand
 * by the test. A visit first checks whether the device class is within reach, then goes to run(),
 * which records what the operation saw, throws if told to, and otherwise builds the result and
 * calls doRun(). The discover, read and association classes override doRun() to publish children,
 * publish attributes or link targets, while the write class keeps the empty one. Scripts stay in
 * place between runs, so a setter called before a run shapes that run and later ones.
 */
#include "scriptedoperation.h"

#include <stdexcept>

#include "conversion.h"
#include "deviceassociation.h"
#include "vornmodnames.h"

namespace TestSupport {

namespace Names = Interface::VORNMod::OperationReturn;

ScriptedFilter::ScriptedFilter(const std::vector<std::string>& refusedTypes, const std::string& reason,
                               const std::string& comment)
    : m_refusedTypes(refusedTypes), m_reason(reason), m_comment(comment)
{
}

// A null device gets the default-constructed verdict, as does a device whose type is not listed.
// The comparison is exact and case-sensitive. The loop does not stop at a match, but a type listed
// twice only writes the same reason and comment again.
Core::FilterReturn ScriptedFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    if (!device)
        return verdict;
    const std::string type = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    for (const std::string& refused : m_refusedTypes) {
        if (refused == type) {
            verdict = m_reason.c_str();
            if (!m_comment.empty())
                verdict.Comment(m_comment.c_str());
        }
    }
    return verdict;
}

ScriptedOperation::ScriptedOperation(const std::string& name, EnType type, unsigned int typeModifier)
    : Core::DeviceOperation(typeModifier),
      m_name(name),
      m_type(type),
      m_reach(REACH_BOTH),
      m_status(Names::ATTR_VALUE_STATUS_SUCCESS),
      m_throws(false)
{
}

ScriptedOperation::~ScriptedOperation() {}

std::string ScriptedOperation::nameImpl() const { return m_name; }

Core::DeviceOperation::EnType ScriptedOperation::eTypeImpl() const { return m_type; }

Common::shared_ptr<Core::Filter> ScriptedOperation::pFilterImpl() const
{
    // With no types to refuse, the filter of the base class applies. Otherwise the scripted filter
    // replaces it rather than adding to it.
    if (m_refusedTypes.empty())
        return Core::DeviceOperation::pFilterImpl();
    // The filter copies the lists, so one already handed out keeps its old rules after a later
    // refuseTypes().
    return Common::shared_ptr<Core::Filter>(new ScriptedFilter(m_refusedTypes, m_refuseReason, m_refuseComment));
}

void ScriptedOperation::refuseTypes(const std::vector<std::string>& types, const std::string& reason,
                                    const std::string& comment)
{
    // Each call replaces the earlier list, and an empty one brings the base class filter back.
    m_refusedTypes = types;
    m_refuseReason = reason;
    m_refuseComment = comment;
}

Core::OperationReturn ScriptedOperation::visit(TestDevice& device)
{
    // This is tested before run(), so a visit out of reach leaves no RunRecord and runCount()
    // stays the same.
    if (m_reach == REACH_OTHER_DEVICE)
        return Core::OperationReturn(Names::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    return run(device);
}

Core::OperationReturn ScriptedOperation::visit(OtherTestDevice& device)
{
    if (m_reach == REACH_TEST_DEVICE)
        return Core::OperationReturn(Names::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    return run(device);
}

// The root is visited whatever m_reach says.
Core::OperationReturn ScriptedOperation::visit(Schema::ModRoot& root) { return run(root); }

Core::OperationReturn ScriptedOperation::run(Core::Device& device)
{
    RunRecord record;
    record.deviceId = device.toString();
    Common::shared_ptr<Core::OperationContext> context = getOperationContext();
    record.hadContext = static_cast<bool>(context);
    // Zero here can also stand for a missing context; hadContext tells the two apart.
    record.contextValue = context ? static_cast<unsigned int>(context->reenumerateContext()) : 0;
    record.sourceDeviceId =
        context ? context->getContextItemValue(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID) : "";
    for (ArgumentList::const_iterator it = beginArgument(); it != endArgument(); ++it) {
        // An argument with action value 2, name "A" and text "x" is recorded as "2:A=x".
        record.arguments.push_back(Conversion::toString(static_cast<unsigned int>(it->first)) + ":" +
                                   it->second.first + "=" + it->second.second.getText());
    }
    // The record is stored before the throw and before doRun(), so a run that fails still counts
    // in runs().
    m_runs.push_back(record);

    if (m_throws)
        throw std::runtime_error("scripted failure");
    Core::OperationReturn result(m_status);
    // The result already carries the scripted status and is passed by reference, so an override of
    // doRun() can still change it.
    doRun(device, result);
    return result;
}

void ScriptedOperation::doRun(Core::Device&, Core::OperationReturn&) {}

TestDiscoverOperation::TestDiscoverOperation(const std::string& name, unsigned int typeModifier)
    : ScriptedOperation(name, DISCOVER, typeModifier)
{
}

// The parent id must equal the device's toString() text, such as "ARRAY:1" for type "ARRAY" and id
// "1". A second call for the same parent replaces its children, which keeps one entry per parent;
// an empty list makes the discover publish nothing there.
void TestDiscoverOperation::setChildren(const std::string& parentId, const std::vector<ChildSpec>& children)
{
    for (auto& entry : m_script) {
        if (entry.first == parentId) {
            entry.second = children;
            return;
        }
    }
    m_script.push_back(std::make_pair(parentId, children));
}

void TestDiscoverOperation::doRun(Core::Device& device, Core::OperationReturn&)
{
    const std::string parentId = device.toString();
    for (const auto& entry : m_script) {
        if (entry.first != parentId)
            continue;
        for (const ChildSpec& spec : entry.second) {
            // Each run creates new objects, so repeated discovery offers devices that compare
            // equal to the earlier ones but are not the same pointers.
            Common::shared_ptr<Core::Device> child =
                spec.type == "OTHER" ? makeOtherDevice(spec.id) : makeDevice(spec.type, spec.id);
            // Null for an OtherTestDevice, which has no state member; the scripted state is then
            // ignored.
            TestDevice* testChild = asTestDevice(child);
            if (testChild != nullptr)
                testChild->state = spec.state;
            // Attributes go in before publish(), so the child is complete when the parent receives
            // it.
            for (const auto& attribute : spec.attributes)
                Publish(*child, attribute.first, attribute.second);
            publish(device, child);
        }
    }
}

TestReadOperation::TestReadOperation(const std::string& name, unsigned int typeModifier)
    : ScriptedOperation(name, READ, typeModifier)
{
}

void TestReadOperation::setAttribute(const std::string& name, const std::string& text)
{
    // Setting a name again changes its text in place, so each name is published once per run, in
    // the order first set.
    for (auto& attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = text;
            return;
        }
    }
    m_attributes.push_back(std::make_pair(name, text));
}

void TestReadOperation::doRun(Core::Device& device, Core::OperationReturn&)
{
    for (const auto& attribute : m_attributes)
        Publish(device, Core::Attribute(attribute.first, Core::AttributeValue(attribute.second)), false);
}

TestWriteOperation::TestWriteOperation(const std::string& name, unsigned int typeModifier)
    : ScriptedOperation(name, WRITE, typeModifier)
{
}

TestAssociationOperation::TestAssociationOperation(const std::string& name, unsigned int typeModifier)
    : ScriptedOperation(name, ASSOCIATE, typeModifier)
{
}

// This overload goes straight to run() without consulting m_reach; the inherited overloads for the
// two test classes still check it.
Core::OperationReturn TestAssociationOperation::visit(Core::Device& device) { return run(device); }

void TestAssociationOperation::setTargets(const std::string& associationName, const Core::DeviceList& targets)
{
    m_associationName = associationName;
    m_targets = targets;
}

void TestAssociationOperation::doRun(Core::Device& device, Core::OperationReturn&)
{
    // A new association is built on each run and filled before the device receives it. With no
    // targets set, the device receives an empty one.
    Common::shared_ptr<Core::DeviceAssociation> association(new Core::DeviceAssociation(m_associationName));
    for (Core::DeviceList::const_iterator it = m_targets.begin(); it != m_targets.end(); ++it)
        association->receive(*it);
    device.receive(association);
}

} // namespace TestSupport
