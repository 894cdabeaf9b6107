#ifndef VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H
#define VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H

#include <string>

#include "capabilitypublisher.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorstorageenclosure.h"

namespace Core {
class Device;
}
namespace Schema {
class ArrayController;
class HostBusAdapter;
class StorageEnclosure;
}
struct _SENSE_BUS_PARAMETERS;

namespace Operations {

// The enclosure information read: status of fans, power supplies and
// temperature, port, box and location, redundant paths, product and serial
// number, backplane and marketing name, all from the controller's
// sense-bus-parameters reply for the enclosure's box. Enclosures behind a
// host bus adapter get nothing. The run always succeeds; a failed command
// only leaves the attributes out. The publishers are shared with enclosure
// discovery.
class ReadStorageEnclosureInfo : public Schema::VisitorStorageEnclosure,
                                 public Core::DeviceOperation,
                                 public Core::CapabilityPublisher {
public:
    ReadStorageEnclosureInfo();
    virtual ~ReadStorageEnclosureInfo();
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn visit(Schema::ArrayController& controller, Schema::StorageEnclosure& enclosure);
    Core::OperationReturn visit(Schema::HostBusAdapter& adapter, Schema::StorageEnclosure& enclosure);

    static void publishStatus(Schema::StorageEnclosure& enclosure, const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& reply);
    // An active path number outside the eight long names takes the short
    // port name.
    static void publishLocation(Schema::StorageEnclosure& enclosure,
                                const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& reply);
    static void publishPathInfo(Schema::StorageEnclosure& enclosure,
                                const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& reply);
    static void publishProductInfo(Schema::StorageEnclosure& enclosure,
                                   const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& reply);

    // ATTR_NAME_MARKETING_NAME from the enclosure's product id (16
    // characters, blanks included) through the enclosure table, else through
    // the normalised enclosure-processor product id; "Storage Enclosure"
    // otherwise. Set directly, never dropped.
    static void publishMarketingName(Common::shared_ptr<Core::Device> enclosure);

    // The enclosure processors' count and reported backplane type and the
    // backplane microcontroller's state, from the box's sense-bus-parameters
    // reply; the UBM version and programming capabilities only when the
    // controller (may be empty) says it reports them. At most 16 processor
    // types are looked at whatever count the reply gives.
    static void publishBackplaneInfo(Schema::StorageEnclosure& enclosure,
                                     const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& busParameters,
                                     Common::shared_ptr<Core::Device> controller);
};

}  // namespace Operations

#endif
