#ifndef VORN_SCHEMA_DRIVECAGE_H
#define VORN_SCHEMA_DRIVECAGE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "drivemaps.h"
#include "sharedptr.h"
#include "visitordrivecage.h"

namespace Schema {

// One cage of drive bays inside an enclosure, built from one of the
// enclosure's drive-cage locations (bus = box index, target = second index
// byte). Identity: the storage system's, ",DC:", bus and target in decimal
// and the port text, with nothing between them.
class DriveCage : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, DriveCage>,
                  public BMICForwardDevice,
                  public DeviceOperationRegistry<DriveCage> {
public:
    DriveCage(unsigned char busNumber, unsigned char targetNumber, const std::string& port,
              const PhysicalDriveMap& installedDrives);
    virtual ~DriveCage();

    // Another cage with the same bus, target and port; the installed drives
    // are not compared.
    virtual bool operator==(const Core::Device& other) const;
    // Takes over bus, target, port and the installed drives.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const unsigned char& busNumber() const { return m_busNumber; }
    const unsigned char& targetNumber() const { return m_targetNumber; }
    const PhysicalDriveMap& installedDriveList() const { return m_installedDrives; }

private:
    unsigned char m_busNumber;
    unsigned char m_targetNumber;
    std::string m_port;
    PhysicalDriveMap m_installedDrives;
};

} // namespace Schema

#endif
