#ifndef VORN_OPERATIONS_SANITIZE_H
#define VORN_OPERATIONS_SANITIZE_H

#include <string>

#include "attributepublisher.h"
#include "operationreturn.h"
#include "sharedptr.h"

namespace Core {
class Device;
}

namespace Schema {
class PhysicalDrive;
}

namespace Operations {

// What a drive can do to sanitize itself and how an erase of it stands.
// The constructor finds out, along one of three paths: the controller's
// identify reply when the controller does sanitize itself; the drive asked
// directly (SCSI or ATA) when the controller belongs to a family whose
// drives may be asked and the module switches allow it; otherwise nothing
// is supported. The owner reads the fields directly.
//
// Reading never changes a drive: the readers send only status requests.
// The erase commands (DoSanitize*) are the only senders of a sanitize.
class Sanitize : public Core::AttributePublisher {
public:
    explicit Sanitize(Schema::PhysicalDrive& drive);
    explicit Sanitize(Common::shared_ptr<Core::Device> device);
    virtual ~Sanitize();

    void Initialize();
    bool ControllerSupportedThruDirectAccess();
    void InitializeWithSupportedController();
    void InitializeWithUnsupportedController();
    void ReadDirectSAS();
    void ReadDirectSATA();
    bool DriveIsInWhitelist(std::string model) const;

    // Erase status readers: each assigns only the results its rules name.
    // A percentage the drive did not report is kPercentNotRead.
    void ReadEraseStatus(std::string& status, std::string& eraseStatus, std::string& pattern,
                         unsigned short& percent);
    void ReadEraseStatusSupportedController(std::string& status, std::string& eraseStatus, std::string& pattern,
                                            unsigned short& percent);
    void ReadEraseStatusUnsupportedController(std::string& status, std::string& eraseStatus, std::string& pattern,
                                              unsigned short& percent);
    void ReadEraseStatusSAS(std::string& status, std::string& eraseStatus, std::string& pattern,
                            unsigned short& percent);
    void ReadEraseStatusSATA(std::string& status, std::string& eraseStatus, std::string& pattern,
                             unsigned short& percent);

    // Erase commands; word is a controller erase word. Methods: 1 crypto
    // scramble, 2 block erase, 3 overwrite.
    void DoSanitizeErase(Core::OperationReturn& result, unsigned short word);
    void DoSanitizeSupportedController(Core::OperationReturn& result, unsigned short word);
    void DoSanitizeUnsupportedController(Core::OperationReturn& result, unsigned short word);
    void DoSanitizeDirectSAS(Core::OperationReturn& result, unsigned short method, bool unrestricted);
    void DoSanitizeDirectSATA(Core::OperationReturn& result, unsigned short method, bool unrestricted);

    // Decoders of the answers, shared by the readers and their tests.
    static void DecodeControllerEraseWord(unsigned short word, std::string& status, std::string& eraseStatus,
                                          std::string& pattern, unsigned short& percent);
    static unsigned short ProgressPercent(unsigned int progress);
    static constexpr unsigned short kPercentNotRead = 0xFFFF;
    // Applies the vendor sanitize page (SCSI VPD D0h or ATA log D0h) for
    // the given interface family; false when the page does not count.
    bool ApplySanitizePage(const unsigned char* page, unsigned long length, bool sata);

    // The model identifiers on which sanitize is allowed although the drive
    // does not report it; an empty entry ends the list.
    static const std::string mWhiteList[20];

    Common::shared_ptr<Core::Device> mDevice;
    Schema::PhysicalDrive* mDrive;
    Common::shared_ptr<Core::Device> mController;
    unsigned short mDriveNumber;
    bool mControllerSupported;
    bool mDirectAccess;
    bool mSanitizeSupported;
    bool mCryptoScrambleSupported;
    bool mBlockEraseSupported;
    bool mOverwriteSupported;
    bool mDriveReportsSanitize;
    bool mUnrestrictedSupported;
    bool mFreezeLockSupported;
    bool mAntiFreezeLockSupported;
    bool mAntiFreezeLockError;
    bool mFreezeLockError;
    unsigned int mLockState;
    unsigned short mEstimatedTime;
    unsigned short mCryptoScrambleEstimatedTime;
    // Whether the support fields rest on an answer: false when the source
    // that had to decide failed or came back before the bits it carries.
    // The capability is then unknown and not shown, never "not supported".
    bool mSupportRead;

private:
    Sanitize(const Sanitize&);
    Sanitize& operator=(const Sanitize&);
};

}  // namespace Operations

#endif
