// Reads a backplane NVRAM's 256 bytes through the controller's NVRAM
// pass-through (46h) and writes them, raw, to a new or truncated file of the
// client's (never through a symbolic link).
#ifndef VORN_FLASH_READNVRAM_H
#define VORN_FLASH_READNVRAM_H

#include "nvramoperation.h"

namespace Operations {

class ReadNVRAM : public NVRAMOperation {
public:
    ReadNVRAM();
    ~ReadNVRAM() override;
    Core::OperationReturn visit(Schema::ArrayController& controller) override;

protected:
    std::string nameImpl() const override;
};

class ReadNVRAMFilter : public NVRAMFilter {
public:
    ReadNVRAMFilter();
    ~ReadNVRAMFilter() override;
};

} // namespace Operations

#endif
