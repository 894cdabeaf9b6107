#ifndef VORN_SCHEMA_ARRAYCONTROLLER_H
#define VORN_SCHEMA_ARRAYCONTROLLER_H

#include <string>

#include "bufferlayouts.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "recordedidentity.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"

namespace Schema {

// One array controller below the root: the parent of everything found
// behind it and the owner of its controller-command channel (every command
// of a device below it climbs to this object). It keeps the controller's
// RAID capability flags and hosts the helpers that the discovery,
// information and flash operations share.
class ArrayController : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>,
                                                        ArrayController>,
                        public ConcreteBMICDevice,
                        public ConcreteSCSIDevice,
                        public RecordedIdentity,
                        public DeviceOperationRegistry<ArrayController> {
public:
    // What the write-cache percentage is asked for (0: the largest
    // percentage allowed without a backed cache, 2: the same but honouring
    // the no-battery write cache setting; anything else: the plain rule).
    enum NBWCAction : int { NBWC_ACTION_MAXIMUM = 0, NBWC_ACTION_CURRENT = 1, NBWC_ACTION_NO_BATTERY = 2 };

    // handle goes to both transports, the unit counts to the controller
    // channel; id is the identity text. Publishes the type only.
    ArrayController(const std::string& handle, const unsigned short& maxLogicalUnits,
                    const unsigned short& maxPhysicalUnits, const std::string& id);
    virtual ~ArrayController();

    // Same class and the same identity text.
    virtual bool operator==(const Core::Device& other) const;
    // From another controller: every attribute removed (what they were is
    // kept for takeAttributesBeforeUpdate), the capability flags taken over;
    // handle, unit counts, size cache and identity stay.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // The attributes the controller had before its last UpdateWith, once:
    // a read that fails in a kept tree keeps what it read in an earlier
    // pass. False (nothing moved into `before`) when there was no update
    // since the last take.
    bool takeAttributesBeforeUpdate(Core::AttributeSource& before);
    // "AC:" and the identity text.
    virtual std::string toStringImpl() const;
    // Arrays are kept behind every other child.
    virtual bool addChildImpl(Common::shared_ptr<Core::Device> child);
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    bool allowRAID56() const { return m_allowRAID56; }
    bool allowNWayMirror() const { return m_allowNWayMirror; }
    bool RAID5Supported() const { return m_RAID5Supported; }
    bool extendedDrivemapSupport() const { return m_extendedDrivemapSupport; }
    bool over2TBSupport() const { return m_over2TBSupport; }
    bool splitMirrorSupport() const { return m_splitMirrorSupport; }
    bool isVeldraMode() const { return m_veldraMode; }
    bool getPowerlessTransformSupport() const { return m_powerlessTransformSupport; }
    bool hasTransformationMemory() const { return m_transformationMemorySize != 0; }
    unsigned int getTransformationMemorySize() const { return m_transformationMemorySize; }
    void setPowerlessTransformSupport(bool supported) { m_powerlessTransformSupport = supported; }
    void setTransformationMemorySize(unsigned int size) { m_transformationMemorySize = size; }

    // Sets the six RAID flags from the identify-controller reply, or from
    // page 2/1 of the sense-feature reply when useSenseFeature is set (left
    // as they are without that page, or when the page is cut off by the
    // reply's end); then the Veldra mode from the identify reply. received:
    // how many bytes of the sense-feature reply came back.
    void InitializeSupport(const _IDENTIFY_CONTROLLER& identify, const _SENSE_FEATURE& senseFeature,
                           bool useSenseFeature, unsigned int received = sizeof(_SENSE_FEATURE));

    // The header of the first page with that page and sub-page code, or
    // null. The walk looks only at the bytes the reply declares, bounded by
    // received and by the buffer, and always moves forward.
    static const unsigned char* getSenseFeaturePage(const _SENSE_FEATURE& senseFeature, unsigned char page,
                                                    unsigned char subPage,
                                                    unsigned int received = sizeof(_SENSE_FEATURE));
    static bool isControllerModeFieldValid(const _IDENTIFY_CONTROLLER& identify);

    // The recovery question one-button encryption setup stores on the
    // controller (255 printable characters and a zero byte): the
    // controller information read recognises the setup by it.
    static const char WriteSetEncryptionOneButtonSetupQuestion[256];

    // Online firmware activation tests on the controller's ATTR_NAME_OFA_STATUS.
    static bool IsOFARunning(Common::shared_ptr<Core::Device> controller);
    static bool IsOFADelayedOrPending(Common::shared_ptr<Core::Device> controller);
    static bool isBrenzikController(Common::shared_ptr<Core::Device> controller);

    // Publishes status NOT_OK and the controller state on this controller.
    void SetControllerStatusNotOk(const std::string& state);

    // The largest write-cache percentage (multiple of 5); 0 when the cache
    // sizes give no meaningful answer.
    static double calculateMaxWritePercent(Common::shared_ptr<Core::Device> controller, NBWCAction action);

    // "ATTR_VALUE_ARRAY_DRIVE_" + interface + medium + encryption +
    // recording + block of a physical drive; empty without a drive.
    static std::string CreateArrayDriveString(Common::shared_ptr<Core::Device> drive);

    static std::string expandPriority(const unsigned short& code, const unsigned char& priority);
    static std::string rebuildPriority(const bool& rapid, const unsigned short& code, const unsigned char& priority);
    static std::string krvSupport(const unsigned char& code);
    static std::string cacheDisableCode(const unsigned short& code);
    static std::string devicePathSelectionMethod(const unsigned char& code);
    static std::string forcedTransferMode(const unsigned char& code);
    static std::string forcedTransferWidth(const unsigned char& code);
    static std::string redundancyFailReason(const unsigned char& code);

    bool supportsAllRAIDRPI();
    bool isCrestovikFamily();

    static bool isLogical(Common::shared_ptr<Core::Device> device);

private:
    std::string m_id;
    bool m_allowRAID56;
    bool m_allowNWayMirror;
    bool m_RAID5Supported;
    bool m_extendedDrivemapSupport;
    bool m_over2TBSupport;
    bool m_splitMirrorSupport;
    unsigned int m_transformationMemorySize;
    bool m_powerlessTransformSupport;
    bool m_veldraMode;
    Core::AttributeSource m_beforeUpdate;
    bool m_updated = false;
};

} // namespace Schema

#endif
