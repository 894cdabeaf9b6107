/*
 * Flashes an enclosure processor in two steps and then looks for it again. The constructor records
 * where the processor sits and, in some cases, its revision; Flash sends the image with a deferred
 * type, Reset sends the activation, and Ping searches the storage system for the processor. The
 * three share result, which Flash must fill first: Reset and Ping go on only after a success or a
 * flash error. Ping also needs the storage system that the constructor finds for
 * controller-managed devices.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "debuglogger.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "firmwaredownload.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "replyreader.h"
#include "samedrive.h"
#include "sep.h"
#include "sepflashproducts.h"
#include "decimalfield.h"
#include "sepflashsupport.h"
#include "sepflashthreadable.h"
#include "sepnames.h"
#include "storagefinders.h"
#include "transportmixins.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SepNames = Interface::StorageMod::SEP;

const unsigned char KIND_SEP = 6;

// Products whose two-step image is raw bytes; the others take S-record text.
bool RawImageProduct(const std::string& productId)
{
    // The comparison is exact, so an entry matches only with the padding spaces that the product
    // constants carry. A product missing from this list is sent with the S-record type, so a new
    // raw-image product has to be added here.
    static const char* const raw[] = {
        PRODUCT_ID_ENCPROD_09, PRODUCT_ID_ENCPROD_24, PRODUCT_ID_ENCPROD_61, PRODUCT_ID_ENCPROD_27,
        PRODUCT_ID_ENCPROD_32, PRODUCT_ID_ENCPROD_48, PRODUCT_ID_ENCPROD_47, PRODUCT_ID_ENCPROD_56,
        PRODUCT_ID_ENCPROD_55, PRODUCT_ID_ENCPROD_54, PRODUCT_ID_ENCPROD_53, PRODUCT_ID_ENCPROD_50,
        PRODUCT_ID_ENCPROD_08, PRODUCT_ID_ENCPROD_52, PRODUCT_ID_ENCPROD_51, PRODUCT_ID_ENCPROD_25,
        PRODUCT_ID_ENCPROD_26, PRODUCT_ID_ENCPROD_07, PRODUCT_ID_ENCPROD_49, PRODUCT_ID_ENCPROD_05,
        PRODUCT_ID_ENCPROD_01, PRODUCT_ID_ENCPROD_30, PRODUCT_ID_ENCPROD_46, PRODUCT_ID_GENERIC_SEP};
    for (const char* id : raw)
        if (productId == id)
            return true;
    return false;
}

// The box number as the processor's identity keeps it: 1 to 254, else 0
// (no box to match). A text that is not such a decimal number is no box,
// never a number cut to 8 bits that could name another processor's box.
unsigned char BoxNumber(const std::string& text)
{
    std::uint64_t box = 0;
    // The limit is checked before the narrowing cast below: 300 cast straight to 8 bits would
    // become 44, a plausible but wrong box.
    if (!Conversion::parseDecimal(text, 254, box) || box == 0)
        return 0;
    return static_cast<unsigned char>(box);
}

} // namespace

using SEPFlashSupport::IsFlashError;

// Fills m_identity by one of two routes. A controller-managed processor is identified through its
// storage system, while any other is described by the attributes already on the device.
// firmwareRevision starts at 0 and keeps that value on the paths that read no revision.
ModeEFSEPFlashThreadable::ModeEFSEPFlashThreadable(Common::shared_ptr<Core::Device> device_,
                                                   const std::string& productId_, const unsigned char* image_,
                                                   std::uint32_t imageSize_, bool controllerManaged_)
    : SEPFlashThreadable(device_, productId_, image_, imageSize_, controllerManaged_), firmwareRevision(0.0f)
{
    if (!device)
        return;
    if (controllerManaged) {
        // A device without a parent leaves m_storageSystem null, and Ping then returns false
        // before it searches.
        Common::shared_ptr<Core::Device> parent = device->pParent();
        m_storageSystem = parent ? storageSystemFinder(parent) : parent;
        unsigned char reply[SepIdentity::REPLY_SIZE];
        m_identity.IdentifyAndRecord(m_storageSystem, m_index, reply);
        // Only this product has its revision taken from the reply, as 8 raw characters converted
        // to a number. Other controller-managed products go into the comparison in Ping with 0.0.
        if (productId == PRODUCT_ID_ENCPROD_11) {
            const std::string revision =
                Common::ReplyReader(reply, SepIdentity::REPLY_SIZE).raw(SepIdentity::FIRMWARE_OFFSET, 8);
            firmwareRevision = static_cast<float>(std::strtod(revision.c_str(), nullptr));
        }
        return;
    }
    m_identity.wwid = device->getValueFor(SepNames::ATTR_NAME_WWID);
    m_identity.port = device->getValueFor(SepNames::ATTR_NAME_PORT);
    m_identity.box = BoxNumber(device->getValueFor(SepNames::ATTR_NAME_BOX));
    // The attributes give one port and one box, so the alternate location repeats the primary one.
    m_identity.alternatePort = m_identity.port;
    m_identity.alternateBox = m_identity.box;
    firmwareRevision = static_cast<float>(
        std::strtod(device->getValueFor(SepNames::ATTR_NAME_FIRMWARE_REVISION).c_str(), nullptr));
}

ModeEFSEPFlashThreadable::~ModeEFSEPFlashThreadable() {}

// Runs the saving step only. Device activity is paused before the first byte of the image goes
// out; Reset and Ping are separate calls.
void ModeEFSEPFlashThreadable::operator()()
{
    PauseDeviceActivity();
    Flash();
}

// Saves the image without activating it and leaves the outcome in result for Reset and Ping. The
// type depends on the product: raw images go by offsets, the others as S-records, both with a size
// of 4096.
void ModeEFSEPFlashThreadable::Flash()
{
    const std::string where = m_identity.LocationText();
    const unsigned int index = m_index;
    const std::uint32_t type =
        RawImageProduct(productId) ? FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER : FlashSESFirmware::FLASH_SRECORD_SAVE_DEFER;
    Common::DebugLogger::Log(2, "Flash started (Mode E) : SEP at %s (%u)", where.c_str(), index);
    std::uint32_t additional = 0;
    Download(type, 4096, result, additional);
    Common::DebugLogger::Log(2, "Flash finished (Mode E) : SEP at %s (%u)", where.c_str(), index);
    if (IsFlashError(result)) {
        // The additional status is attached only for a flash error, since other outcomes are not
        // reported with that detail.
        Publish(result, Interface::FlashMod::OperationReturn::ATTR_NAME_ADDITIONAL_STATUS, std::to_string(additional));
        Common::DebugLogger::Log(2, "%s", Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    }
    if (static_cast<bool>(result)) {
        Common::DebugLogger::Log(2, "Flash succeeded (Mode E) : SEP at %s (%u)", where.c_str(), index);
    } else {
        // The unique id is published here only on failure. After a success Reset replaces result
        // with its own outcome and publishes the id then.
        PublishUniqueId(result);
        Common::DebugLogger::Log(2, "Flash failed (Mode E) : SEP at %s (%u)", where.c_str(), index);
    }
}

// Activates the image that Flash saved. It runs after a successful flash and also after a flash
// error, but any other failure ends it at once with result unchanged.
void ModeEFSEPFlashThreadable::Reset()
{
    if (!static_cast<bool>(result) && !IsFlashError(result))
        return;
    const std::string where = m_identity.LocationText();
    const unsigned int index = m_index;
    // The processor is asked who it is again before its activation.
    if (device && !m_notSame) {
        // If the device no longer proves to be the same one, the activation is withheld, the
        // mismatch becomes the result, and m_notSame records it. The text passed in tells the user
        // that the activation was not sent.
        const Core::OperationReturn same =
            SameDrive(*device, std::string("the activation was not sent") + kDeferredImageHeld);
        if (!static_cast<bool>(same)) {
            result = same;
            m_notSame = true;
            return;
        }
    }
    // The activation has its own outcome object, so that an earlier flash error in result is not
    // overwritten by a successful activation.
    Core::OperationReturn reset(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Common::DebugLogger::Log(2, "Resetting SEP (Mode F) : SEP at %s (%u)", where.c_str(), index);
    std::uint32_t additional = 0;
    Download(FlashSESFirmware::FLASH_ACTIVATE_DEFERRED, 4096, reset, additional);
    // Only a successful flash takes over the activation's outcome. With a flash error in result,
    // the error stays, and Flash has already published its id.
    if (static_cast<bool>(result)) {
        result = reset;
        PublishUniqueId(result);
    }
    Common::DebugLogger::Log(2, static_cast<bool>(reset) ? "Reset succeeded (Mode F) : SEP at %s (%u)"
                                                         : "Reset failed (Mode F) : SEP at %s (%u)",
                             where.c_str(), index);
}

// Makes one pass over the processors below the storage system and tells whether the flashed one is
// back. It neither waits nor retries, so a caller that wants to poll has to call it again.
bool ModeEFSEPFlashThreadable::Ping()
{
    if (!static_cast<bool>(result) && !IsFlashError(result))
        return false;
    ConcreteSCSIDevice* scsi = m_storageSystem ? dynamic_cast<ConcreteSCSIDevice*>(m_storageSystem.get()) : nullptr;
    if (scsi == nullptr)
        return false;
    Common::DebugLogger::Log(2, "Discovering SEP after reset (%u)", static_cast<unsigned int>(m_index));
    PhysicalDeviceIterator topology(*scsi);
    // The topology is built anew on each call, so the search uses the processors found now rather
    // than the index recorded before the reset.
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_SEP); it != topology.end(KIND_SEP); ++it) {
        Schema::SEP candidate(*it, false, "");
        unsigned char reply[SepIdentity::REPLY_SIZE];
        const bool identified = static_cast<bool>(SepIdentity::Identify(m_storageSystem, candidate.bmicIndex(), reply));
        // Two tests can accept a candidate: the identity's own check against product and earlier
        // revision, or else the same product at a matching location. A candidate that answers but
        // fails both is passed over.
        if (identified && m_identity.ReturnedAs(reply, productId, firmwareRevision))
            return true;
        if (identified && SepIdentity::Product(reply) == productId && m_identity.LocationMatches(reply))
            return true;
        // A candidate that cannot be identified ends this pass with false, and later candidates
        // are not tried.
        if (!identified)
            return false;
    }
    return false;
}

} // namespace Operations
