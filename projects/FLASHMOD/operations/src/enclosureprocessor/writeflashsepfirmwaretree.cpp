// The enclosure-processor flash's argument tree: the image, the reset and
// hot-plug options of a product, and for a storage system the products and
// processors it may select, the batch size and the flash type.
#include "writeflashsepfirmware.h"

#include <map>
#include <vector>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "flashmodnames.h"
#include "flashargumenthelpers.h"
#include "hostbusadapternames.h"
#include "sepnames.h"
#include "seputils.h"
#include "storagefinders.h"
#include "vornmodnames.h"
#include "sepflashsupport.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Caps = Interface::VORNMod::Capability;

using Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID;
using Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID;

} // namespace

using namespace SEPFlashSupport;

// Hangs the options below the node it is given: the root for a single processor, or one product's
// value node for a storage system. There the options belong to that product alone, and a product
// outside IsResetSleepProduct gets neither of them.
void WriteFlashSEPFirmware::setFlashOption(Common::shared_ptr<Core::Capability> parent, const std::string& productId,
                                           bool hotplug)
{
    if (!IsResetSleepProduct(productId))
        return;
    // The perform resets when the argument is absent: that is the default.
    parent->Subscribe(FlashArguments::ChoiceNode(Names::ATTR_NAME_RESET_SEP,
                                                 {Names::ATTR_VALUE_RESET_SEP_TRUE, Names::ATTR_VALUE_RESET_SEP_FALSE},
                                                 Names::ATTR_VALUE_RESET_SEP_TRUE));
    // Callers pass true only when the storage system is an array controller. The run hands its
    // hot-plug flag to PauseController, which it does not call under a host bus adapter, so the
    // choice would have no effect there.
    if (hotplug)
        parent->Subscribe(FlashArguments::ChoiceNode(
            Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS,
            {Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE, Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE},
            Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE));
}

// Builds one of two trees: a short one for a single processor, or a selection tree for a
// controller or adapter, filled from the processors found below it.
Common::shared_ptr<Core::Capability> WriteFlashSEPFirmware::getCapabilityPtr(DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    // Created up front but attached later, because a storage system with nothing to select must
    // not ask for an image.
    Common::shared_ptr<Core::Capability> file = FlashArguments::ClassNode(
        Names::ATTR_NAME_FIRMWARE_FILE_NAME, Caps::ATTR_VALUE_INSTANCE_TYPE_FILE, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    FlashArguments::AddInstance(*file, Core::AttributeValue(std::string()), true);
    const bool isController = IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    const bool isHba = IsType(device, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    const bool systemIsController =
        IsType(storageSystemFinder(device), Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    // The image the client lends: the only image a multi-processor run
    // takes, and the other form of the single flash.
    auto buffers = [&root]() {
        FlashArguments::AddBufferArguments(*root, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                           Core::AttributeValue(std::string()));
    };
    // Flashability is not tested on this path; the filter does that for a single processor.
    if (!isController && !isHba) {
        root->Subscribe(file);
        buffers();
        setFlashOption(root, getFlashProductID(device), systemIsController);
        return root;
    }
    Common::shared_ptr<Core::Capability> products = FlashArguments::ClassNode(
        ATTR_NAME_PRODUCT_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    Common::shared_ptr<Core::Capability> ids =
        FlashArguments::ClassNode(ATTR_NAME_UNIQUE_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_DEVICE,
                                  Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED, Caps::ATTR_VALUE_CARDINALITY_MULTIPLE);
    Common::shared_ptr<Core::Capability> batch = FlashArguments::ClassNode(
        Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
        Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    Common::shared_ptr<Core::Capability> type = FlashArguments::ClassNode(
        Names::ATTR_NAME_FLASH_TYPE, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Processors are grouped by product first, because whether a product can be offered depends on
    // every one of its members. The map also lists the products in string order.
    std::map<std::string, std::vector<DevicePtr>> byProduct;
    for (const DevicePtr& sep : SepsBelow(device))
        byProduct[SepUtils::getProductId(sep)].push_back(sep);
    unsigned int flashable = 0;
    bool anyProduct = false;
    bool anyId = false;
    // Identifiers are offered per processor, products only as a whole. With three processors of
    // one product and one of them refused, two identifiers are added, flashable grows by 2 and the
    // product is left out, since choosing it would also select the refused one.
    for (const auto& product : byProduct) {
        bool all = true;
        for (const DevicePtr& sep : product.second) {
            if (NotFlashableReason(sep).empty()) {
                FlashArguments::AddInstance(
                    *ids, Core::AttributeValue(sep->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID)));
                anyId = true;
                ++flashable;
            } else {
                all = false;
            }
        }
        if (all) {
            Common::shared_ptr<Core::Capability> value = FlashArguments::InstanceNode(Core::AttributeValue(product.first));
            setFlashOption(value, product.first, systemIsController);
            products->Subscribe(value);
            anyProduct = true;
        }
    }
    if (anyProduct) {
        // ReadRunArguments treats this value as no product chosen. It lets a client fill in the
        // product argument and still select by identifier; a real product together with
        // identifiers is refused as an invalid combination.
        FlashArguments::AddInstance(*products, Core::AttributeValue(std::string(UNKNOWN)));
        root->Subscribe(products);
    }
    if (anyId)
        root->Subscribe(ids);
    // With neither a product nor an identifier to offer, the root is returned without any
    // arguments.
    if (anyProduct || anyId) {
        root->Subscribe(file);
        buffers();
        // A batch of 0 makes RunThreads start every worker before it joins any. Leaving the
        // argument out is a different case: the run then uses 8 for the reset-sleep products and
        // the size of the selection for the others.
        FlashArguments::AddInstance(*batch, Core::AttributeValue(static_cast<unsigned short>(0)), true);
        // The upper bound counts the flashable processors across all products, including those
        // whose product was not offered.
        Core::AttributePublisher::Publish(*batch, Caps::ATTR_NAME_MAXIMUM_VALUE, std::to_string(flashable));
        Core::AttributePublisher::Publish(*batch, Caps::ATTR_NAME_MINIMUM_VALUE, "0");
        root->Subscribe(batch);
        // FlashSerially never reads the batch size, so that argument matters only to a parallel
        // run.
        FlashArguments::AddInstance(*type, Core::AttributeValue(Names::ATTR_VALUE_FLASH_TYPE_SERIAL), true, true);
        FlashArguments::AddInstance(*type, Core::AttributeValue(Names::ATTR_VALUE_FLASH_TYPE_PARALLEL));
        root->Subscribe(type);
    }
    return root;
}

} // namespace Operations
