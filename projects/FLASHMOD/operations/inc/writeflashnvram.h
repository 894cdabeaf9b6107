// Writes a lent image (1 to 256 bytes) into a backplane NVRAM through the
// controller's NVRAM pass-through (46h), reads it back and compares.
#ifndef VORN_FLASH_WRITEFLASHNVRAM_H
#define VORN_FLASH_WRITEFLASHNVRAM_H

#include "nvramoperation.h"

namespace Operations {

class WriteFlashNVRAM : public NVRAMOperation {
public:
    WriteFlashNVRAM();
    ~WriteFlashNVRAM() override;
    Core::OperationReturn visit(Schema::ArrayController& controller) override;

protected:
    std::string nameImpl() const override;
};

class WriteFlashNVRAMFilter : public NVRAMFilter {
public:
    WriteFlashNVRAMFilter();
    ~WriteFlashNVRAMFilter() override;
};

} // namespace Operations

#endif
