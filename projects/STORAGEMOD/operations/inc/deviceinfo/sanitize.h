#ifndef VORN_OPERATIONS_SANITIZE_H
#define VORN_OPERATIONS_SANITIZE_H

#include <string>

#include "attributepublisher.h"
#include "operationreturn.h"
#include "replyreader.h"
#include "sharedptr.h"

namespace Core {
class Device;
}

namespace Schema {
class PhysicalDrive;
}

namespace Operations {

// One drive's word of the controller's erase-state reply, by its fields.
struct EraseWord {
    enum State { STATE_QUEUED = 1, STATE_ERASING = 2, STATE_COMPLETED = 3, STATE_FAILED = 4, STATE_ABORTED = 5 };
    enum Pattern { PATTERN_SANITIZE = 4, PATTERN_SANITIZE_UNRESTRICTED = 5, PATTERN_UNMAP = 6 };

    unsigned short bits;

    // Bits 0-2: one of State; 0, 6 and 7 are none of them.
    unsigned int state() const { return bits & 0x07u; }
    // Bits 3-4, of a sanitize pattern: 0 crypto scramble, 1 block erase,
    // 2 overwrite, 3 unknown.
    unsigned int sanitizeMethod() const { return (bits >> 3) & 0x03u; }
    // Bits 5-7: 0 to 3 patterns 1 to 4, or one of Pattern; 7 has no
    // pattern of its own.
    unsigned int pattern() const { return (bits >> 5) & 0x07u; }
    // Bits 8-14.
    unsigned char percent() const { return static_cast<unsigned char>((bits >> 8) & 0x7Fu); }
    // Queued or erasing: the pattern and the percentage mean something.
    bool running() const { return state() == STATE_QUEUED || state() == STATE_ERASING; }

    // Word n of the physical (or logical) drive words of an erase-state
    // reply (`r`: the bytes that came back, as far as the length the reply
    // reports): only when the reply has the word array (its fixed length
    // passes the array's offset field), n is below its count, and the word
    // lies inside what came back.
    static bool Read(const Common::ReplyReader& r, bool logical, unsigned int n, EraseWord& word);
    // Where the physical (or logical) drive words lie: the offset of word 0
    // and the count the reply gives.
    static unsigned long long Offset(const Common::ReplyReader& r, bool logical);
    static unsigned int Count(const Common::ReplyReader& r, bool logical);
};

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
