// Cache module firmware flash through the simulated rack server's
// controller: the one 6Ch command, the module's firmware afterwards, the
// images refused before anything is sent, and the filter.
#include "componentflashfixture.h"
#include "flashmodnames.h"
#include "writeflashfbwc.h"

namespace {

using namespace ComponentFlashTest;
namespace Names = Interface::FlashMod::FBWC;
namespace AC = Interface::StorageMod::ArrayController;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;

class CacheModuleFlashTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        if (HasFatalFailure())
            return;
        model->Components().cacheInstalled = true;
        model->Components().cache.revision = "1.00";
    }
    Core::OperationReturn Flash(const Lent& image)
    {
        Operations::WriteFlashFBWC operation;
        image.Give(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE);
        return operation.visit(*controllerDevice);
    }
    static std::vector<std::uint8_t> CacheImage(const std::string& revision, std::uint32_t length)
    {
        return Sim::FirmwareImage(Sim::ImageKind::CACHE_MODULE, revision, length);
    }
};

} // namespace

TEST_F(CacheModuleFlashTest, ImageGoesWholeInOneCommandAndTheModuleRunsIt)
{
    Lent image(CacheImage("C4.2", 49152));
    EXPECT_EQ(Status(Flash(image)), Return::ATTR_VALUE_STATUS_SUCCESS);
    const std::vector<Sim::CommandRecord> sent = Sent(0x6C);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x27, 0, 0, 0, 0, 0, 0x6C, 0xC0, 0x00, 0}));
    EXPECT_EQ(sent[0].dataOut, image.image);
    EXPECT_EQ(model->Components().cache.revision, "C4.2");
}

TEST_F(CacheModuleFlashTest, RefusedOrBadImageFailsAndTheModuleKeepsItsFirmware)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        bool installed;
    };
    std::vector<std::uint8_t> corrupt = CacheImage("C4.2", 4000);
    corrupt[2000] ^= 1;
    const Case cases[] = {
        {"corrupt image", corrupt, true},
        {"carrier image", Sim::FirmwareImage(Sim::ImageKind::CARRIER, "C4.2", 4000), true},
        {"no module installed", CacheImage("C4.2", 4000), false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        model->Components().cacheInstalled = c.installed;
        Lent image(c.image);
        EXPECT_NE(Status(Flash(image)), Return::ATTR_VALUE_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(model->Components().cache.revision, "1.00") << c.what;
        EXPECT_EQ(Sent(0x6C).size(), 1u) << c.what;
    }
}

TEST_F(CacheModuleFlashTest, ImagesTheCommandCannotDescribeAreRefusedBeforeAnythingIsSent)
{
    Lent big(CacheImage("C4.2", 65536));
    Lent small(CacheImage("C4.2", 100));
    struct Case {
        const char* what;
        const char* address;
        const char* size;
        const char* status;
        const char* named;
    };
    const std::string bigAddress = big.Address(), smallAddress = small.Address();
    const Case cases[] = {
        {"only a file name, both buffer arguments missing", nullptr, nullptr, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"size missing", smallAddress.c_str(), nullptr, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"size 0", smallAddress.c_str(), "0", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"65536 bytes", bigAddress.c_str(), "65536", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"more bytes than lent", smallAddress.c_str(), "101", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        Operations::WriteFlashFBWC operation;
        Argument(operation, Names::ATTR_NAME_FIRMWARE_FILE_NAME, "/tmp/cache.img");
        if (c.address)
            Argument(operation, Names::ATTR_NAME_BUFFER_ADDRESS, c.address);
        if (c.size)
            Argument(operation, Names::ATTR_NAME_BUFFER_SIZE, c.size);
        const Core::OperationReturn result = operation.visit(*controllerDevice);
        EXPECT_EQ(Status(result), c.status) << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.named) << c.what;
    }
    EXPECT_TRUE(Sent(0x6C).empty());
}

TEST_F(CacheModuleFlashTest, FilterWantsAComponentFamilyWithTheCacheSupportedAndInstalled)
{
    const char SUPPORTED[] = "ATTR_NAME_ZORLETH_CACHE_SUPPORTED";
    const char INSTALLED[] = "ATTR_NAME_ZORLETH_CACHE_INSTALLED";
    struct Case {
        const char* what;
        const char* status;
        const char* family;
        const char* supported;
        const char* installed;
        const char* reason;
    };
    const Case cases[] = {
        {"DORVEK, supported, installed", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK,
         "ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE", "ATTR_VALUE_ZORLETH_CACHE_INSTALLED_TRUE", nullptr},
        {"other family first", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO, nullptr,
         nullptr, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED},
        {"supported, not installed", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
         "ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE", nullptr, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_INSTALLED},
        {"neither", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH, nullptr, nullptr,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_SUPPORTED},
        {"controller not OK", "ATTR_VALUE_STATUS_NOT_OK", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
         "ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE", "ATTR_VALUE_ZORLETH_CACHE_INSTALLED_TRUE",
         AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Set(controllerPtr, AC::ATTR_NAME_STATUS, c.status);
        Set(controllerPtr, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family);
        if (c.supported)
            Set(controllerPtr, SUPPORTED, c.supported);
        if (c.installed)
            Set(controllerPtr, INSTALLED, c.installed);
        const Core::FilterReturn verdict = Operations::WriteFlashFBWC().pFilter()->apply(controllerPtr);
        EXPECT_EQ(verdict.allowed, c.reason == nullptr) << c.what;
        if (c.reason) {
            EXPECT_EQ(Reason(verdict), c.reason) << c.what;
        }
    }
    Set(controllerPtr, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
    Set(controllerPtr, AC::ATTR_NAME_OFA_STATUS, AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING);
    EXPECT_EQ(Reason(Operations::WriteFlashFBWC().pFilter()->apply(controllerPtr)), AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
}

TEST_F(CacheModuleFlashTest, TreeDescribesTheBufferArguments)
{
    std::vector<std::string> names;
    ClassNames(Operations::WriteFlashFBWC().getCapabilityPtr(controllerPtr), names);
    EXPECT_EQ(names, (std::vector<std::string>{Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE}));
}
