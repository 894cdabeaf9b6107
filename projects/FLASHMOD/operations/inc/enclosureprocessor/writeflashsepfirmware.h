// Enclosure-processor firmware: one processor from a file or a lent image,
// or a selection of the processors below an array controller or host bus
// adapter (by product id or unique ids) flashed one after another or in
// parallel threads, with the controller's background activity paused
// around the run, the processors reset and searched for afterwards, and
// every failed or unflashable processor reported in a list of results.
#ifndef VORN_FLASH_WRITEFLASHSEPFIRMWARE_H
#define VORN_FLASH_WRITEFLASHSEPFIRMWARE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmiccommand.h"
#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "scsicommand.h"
#include "sepflashproducts.h"
#include "visitorarraycontroller.h"
#include "visitorhostbusadapter.h"
#include "visitorsep.h"

namespace Operations {

class SEPFlashThreadable;

class WriteFlashSEPFirmware : public Schema::VisitorArrayController,
                              public Schema::VisitorSEP,
                              public Schema::VisitorHostBusAdapter,
                              public Core::DeviceOperation,
                              public Core::CapabilityPublisher {
public:
    // Every wait after a reset: the first pause, then at most this many
    // pings a pause apart.
    static constexpr unsigned int kPingPauseMs = 15000;
    static constexpr unsigned int kPingBudgetSeconds = 375;

    WriteFlashSEPFirmware();
    ~WriteFlashSEPFirmware() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::SEP& sep) override;
    Core::OperationReturn visit(Schema::HostBusAdapter& adapter) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    // The product checks of the flash tables.
    static std::string getFlashProductID(Common::shared_ptr<Core::Device> device);
    static bool checkIsSEPModelRegisteredForFlashing(Common::shared_ptr<Core::Device> device);
    static void lookupFlashInfo(Common::shared_ptr<Core::Device> device, FlashProductInfo& info);
    static bool checkSEPFWVersion(Common::shared_ptr<Core::Device> device);
    static bool checkIsSEPModelResetable(Common::shared_ptr<Core::Device> device);

    // The unavailable reason of a processor that may not be flashed, or ""
    // when it may.
    static std::string NotFlashableReason(Common::shared_ptr<Core::Device> sep);

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

private:
    struct Flags {
        bool underHba;
        bool reset;
        unsigned int hotplug;
        bool serial;
    };
    Flags ReadFlags(Common::shared_ptr<Core::Device> device) const;

    Core::OperationReturn visitOld(Schema::SEP& sep);
    Core::OperationReturn flashOne(Schema::SEP& sep, const unsigned char* image, std::uint32_t size);
    // The run over several processors, in its steps.
    struct Run;
    Core::OperationReturn visit(Core::Device& device, BMICDevice* controller, SCSIDevice& scsi);
    Core::OperationReturn ReadRunArguments(Run& run) const;
    Core::OperationReturn Select(const Common::shared_ptr<Core::Device>& self, Run& run) const;
    Core::OperationReturn ReadBatchAndProduct(Run& run) const;
    static void MakeWorkers(Run& run);
    static void FlashSerially(Run& run, SCSIDevice& scsi);
    static void FlashInParallel(Run& run, SCSIDevice& scsi);
    static void WaitAfterResets(const Run& run, SCSIDevice& scsi);
    static void Search(const Run& run, SEPFlashThreadable& worker);
    // Every refused or failed processor, and a refused resume of the
    // controller (`resumed` not a success), as a list; success when none.
    static Core::OperationReturn Results(const Run& run, const Core::OperationReturn& resumed);
    // Pings until the worker answers or the budget is spent; false when it
    // never did.
    static bool WaitForPing(SEPFlashThreadable& worker, bool firstPause);
    void setFlashOption(Common::shared_ptr<Core::Capability> parent, const std::string& productId, bool hotplug);
};

class WriteFlashSEPFirmwareFilter : public Core::Filter {
public:
    ~WriteFlashSEPFirmwareFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
