// Backplane microcontroller firmware of a storage enclosure behind an
// array controller, from a lent image: one 6Ch write to the enclosure's
// box, or, for a UBM backplane newer than version 4 on a controller that
// takes UBM chunks and an image above 16 KiB, the image staged in 16 KiB
// collect-buffer pieces and flashed by one data-less 6Ch.
#ifndef VORN_FLASH_WRITEFLASHBACKPLANEPIC_H
#define VORN_FLASH_WRITEFLASHBACKPLANEPIC_H

#include <cstdint>

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorstorageenclosure.h"

namespace Schema {
class ArrayController;
}

namespace Operations {

class WriteFlashBackplanePIC : public Schema::VisitorStorageEnclosure,
                               public Core::DeviceOperation,
                               public Core::CapabilityPublisher {
public:
    static constexpr std::uint32_t kChunkSize = 16384;
    // The single command's CDB carries 16 bits of length; the chunk count
    // is 16 bits.
    static constexpr std::uint32_t kLargestSingleImage = 0xFFFF;
    static constexpr std::uint32_t kMaxChunks = 0xFFFF;

    WriteFlashBackplanePIC();
    ~WriteFlashBackplanePIC() override;

    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;
    // The pieces, then the flash command; the backplane (`enclosure`) is
    // asked who it is again before that command.
    Core::OperationReturn flashUBM5Chunks(Schema::ArrayController& controller, unsigned short boxIndex,
                                          const unsigned char* image, std::uint32_t size,
                                          Core::Device* enclosure = nullptr);

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteFlashBackplanePICFilter : public Core::Filter {
public:
    ~WriteFlashBackplanePICFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
