#ifndef VORN_CORE_OPERATIONCONTEXT_H
#define VORN_CORE_OPERATIONCONTEXT_H

#include <string>

#include "map.h"
#include "sharedptr.h"

namespace Core {

// What a running re-enumeration tells the operations it runs: which pass
// runs them, and named items (the unique id of the device the
// re-enumeration started from).
class OperationContext {
public:
    enum EnOperationReenumerateContext : unsigned int {
        REENUMERATE_CONTEXT_NONE = 0,
        REENUMERATE_CONTEXT_TOP_DOWN = 1,
        REENUMERATE_CONTEXT_BOTTOM_UP = 2
    };

    // The item holding the unique id of the device a re-enumeration started
    // from.
    static const std::string ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID;

    explicit OperationContext(EnOperationReenumerateContext value);
    ~OperationContext();

    void SetReenumerateContext(EnOperationReenumerateContext value);
    EnOperationReenumerateContext reenumerateContext() const;
    // Top-down or bottom-up.
    bool isReenumerateContext() const;
    bool isBottomUpReenumerateContext() const;

    // Inserts the item or replaces its text.
    void addContextItem(const std::string& name, const std::string& text);
    bool hasContextItem(const std::string& name) const;
    // The item's text; empty when absent.
    std::string getContextItemValue(const std::string& name) const;

private:
    EnOperationReenumerateContext m_reenumerateContext;
    Common::map<std::string, std::string> m_items;
};

} // namespace Core

// The context the re-enumeration passes leave in every operation after its
// run: top-down (1), no items.
extern Common::shared_ptr<Core::OperationContext> DefaultOperationContext;

#endif
