#ifndef VORN_CORE_FILTERRETURN_H
#define VORN_CORE_FILTERRETURN_H

#include "attributepublisher.h"
#include "attributesource.h"

namespace Core {

// A filter's verdict on one device: allowed, or refused with the reason in
// ATTR_NAME_UNAVAILABLE_REASON and an optional free-text comment in
// "ATTR_NAME_UNAVAILABLE_REASON_COMMENT".
class FilterReturn : public AttributePublisher, public AttributeSource {
public:
    static const char* const ATTR_NAME_UNAVAILABLE_REASON_COMMENT;

    // Allowed, no attributes.
    FilterReturn();
    FilterReturn(const FilterReturn& other);
    virtual ~FilterReturn();
    FilterReturn& operator=(const FilterReturn& other);

    // Refuses with the given reason (a null reason gives an empty value),
    // replacing an earlier reason.
    FilterReturn& operator=(const char* reason);
    // Stores the comment, replacing an earlier one; does not refuse.
    void Comment(const char* text);

    bool allowed;
    // A refusal for now (the device is in a passing state, or its state
    // is not known): a refused discovery keeps the children it listed
    // before, as they were, rather than losing them for the look.
    bool forNow = false;
};

} // namespace Core

#endif
