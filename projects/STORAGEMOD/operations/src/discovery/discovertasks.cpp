/*
 * Publishes one task, the surface scan, under a device whose type is array controller. The visited
 * controller serves at once as the device, the BMIC transport and the SCSI transport that discover
 * expects; discover checks the type and leaves the rest to DiscoverSurfaceScan. That asks the
 * controller for its surface status and publishes the task once the command has been answered. A
 * device of another type gives success with nothing published.
 */
#include "discovertasks.h"

#include <cstddef>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "discoveryhelpers.h"
#include "pair.h"
#include "replyreader.h"
#include "tasks.h"
#include "tasksnames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace TK = Interface::StorageMod::Tasks;
const unsigned int SURFACE_DELAY = offsetof(_SURFACE_STATUS, wSurfaceDelay);

using AttributePublish::publishText;

}  // namespace

DiscoverTasks::DiscoverTasks() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverTasks::~DiscoverTasks() {}

std::string DiscoverTasks::nameImpl() const
{
    return Interface::StorageMod::ArrayController::OPERATION_DISCOVER_TASKS;
}

Core::DeviceOperation::EnType DiscoverTasks::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverTasks::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverTasks::visit(Schema::ArrayController& controller)
{
    // A named local, so it lives until discover has returned; an unnamed temporary would be gone
    // before the first read.
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller, controller);
}

Core::OperationReturn DiscoverTasks::discover(Core::Device& device, BMICDevice& bmic, ConcreteSCSIDevice& scsi)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (device.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                 Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        result = DiscoverSurfaceScan(device, bmic, scsi);
    return result;
}

Core::OperationReturn DiscoverTasks::DiscoverSurfaceScan(Core::Device& controller, BMICDevice& bmic,
                                                         ConcreteSCSIDevice& scsi)
{
    std::string name = "SurfaceScan";
    // Owned by the shared pointer from here on, so the early return below frees a task that was
    // not published.
    Common::shared_ptr<Core::Device> task(new Schema::Tasks(scsi.handle(), name));
    publishText(*task, TK::ATTR_NAME_TASK_NAME, name);
    publishText(*task, TK::ATTR_NAME_TASK_TYPE, TK::ATTR_VALUE_TASK_TYPE_SURFACE_SCAN);
    Core::OperationReturn own(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<SenseSurfaceStatusTrait> surface;
    // Unanswered, the task listed before stays as it was (its status is not
    // read, not gone).
    if (!DeviceCommandReturn::executeCommand(surface, bmic, own))
        return own;
    // A non-zero delay counts as running: 0 gives STOPPED, 15 gives RUNNING.
    publishText(*task, TK::ATTR_NAME_TASK_STATUS,
                Common::ReplyReader(surface.m_buffer).u16(SURFACE_DELAY) != 0 ? TK::ATTR_VALUE_TASK_STATUS_RUNNING
                                                                      : TK::ATTR_VALUE_TASK_STATUS_STOPPED);
    publish(controller, task);
    return own;
}

}  // namespace Operations
