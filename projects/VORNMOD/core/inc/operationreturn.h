#ifndef VORN_CORE_OPERATIONRETURN_H
#define VORN_CORE_OPERATIONRETURN_H

#include <string>

#include "any.h"
#include "attributepublisher.h"
#include "attributesource.h"
#include "convertible.h"
#include "list.h"

namespace Core {

// The result of one run of an operation: an attribute set that always holds
// ATTR_NAME_STATUS. A result is a success exactly when that status is the
// text "ATTR_VALUE_STATUS_SUCCESS"; a grouped result (status
// ATTR_VALUE_STATUS_OPERATION_RETURN_LIST, sub-results in
// ATTR_NAME_OPERATION_RETURN_LIST) is not a success whatever its parts say.
// toString() is the empty text of Common::Convertible.
class OperationReturn : public AttributePublisher, public AttributeSource, public Common::Convertible {
public:
    // Status ATTR_VALUE_STATUS_SUCCESS.
    OperationReturn();
    // The given status.
    OperationReturn(const std::string& status);
    OperationReturn(const OperationReturn& other);
    virtual ~OperationReturn();
    OperationReturn& operator=(const OperationReturn& other);
    // Takes other's attributes; other is left without any (no status).
    OperationReturn& operator=(OperationReturn&& other) noexcept;

    operator bool() const;
};

typedef Common::list<OperationReturn> OperationReturnList;

// Builds a grouped result from one result per sub-operation.
OperationReturn MakeOperationReturnList(const OperationReturnList& results);

} // namespace Core

namespace Common {

// In a held list, results compare by their success state.
template <>
struct AnyTraits<Core::OperationReturn> {
    static std::string toString(const Core::OperationReturn&) { return std::string(); }
    static bool equals(const Core::OperationReturn& a, const Core::OperationReturn& b)
    {
        return static_cast<bool>(a) == static_cast<bool>(b);
    }
};

} // namespace Common

#endif
