// Controller (BMIC) commands for the device classes below an array
// controller: every call is handed to the parent device in the live tree,
// so it climbs until it reaches the controller's ConcreteBMICDevice. The
// unit counts and the transfer-size cache are therefore the controller's.
// A device without such an ancestor answers 0 units, false for a send and
// 0 for a size, and remembers nothing.
#ifndef VORN_SCHEMA_BMICFORWARDDEVICE_H
#define VORN_SCHEMA_BMICFORWARDDEVICE_H

#include "bmiccommand.h"

class BMICForwardDevice : public BMICDevice
{
public:
    ~BMICForwardDevice() override;

    unsigned short maxLogicalUnits() const override;
    unsigned short maxPhysicalUnits() const override;
    bool sendBMICCommand(BmicCommand& command) const override;
    unsigned int readSizeFromCacheFor(unsigned char const& opcode) override;
    void WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size) override;
};

#endif
