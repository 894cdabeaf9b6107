// Enclosure processors of some products come back at another SAS address
// once new firmware runs: ENCPROD-61 and ENCPROD-27 at an address of their
// own choosing, ENCPROD-11 at its address with 8 added to the last byte
// when it ran a revision up to 1.42, 8 taken from it after a later one.
// The flash that looks for the processor after its restart and the proof
// that asks who answers after an activation both go by this one rule.
#ifndef VORN_OPERATIONS_PROCESSORADDRESS_H
#define VORN_OPERATIONS_PROCESSORADDRESS_H

#include <string>

namespace Operations {
namespace ProcessorAddress {

// How a product's processors come back after new firmware runs.
enum Move {
    STAYS,         // at the address they had
    ANY_ADDRESS,   // at an address nothing ties to the old one
    BY_REVISION    // at the old one moved by 8 in its last byte, the way the revision it ran says
};

// The rule for `product` (the INQUIRY product field; trailing blanks do not count).
Move Of(const std::string& product);

// True when a processor of `product` that answered at `before` running
// `revisionBefore` (as its discovery read it) may answer at `now` once new
// firmware runs: the same address always; another only by its product's
// rule (ANY_ADDRESS: any address). Addresses are 16 hexadecimal digits,
// compared without case; anything else never matches another address.
bool MayComeBackAt(const std::string& product, float revisionBefore, const std::string& before, const std::string& now);

}  // namespace ProcessorAddress
}  // namespace Operations

#endif
