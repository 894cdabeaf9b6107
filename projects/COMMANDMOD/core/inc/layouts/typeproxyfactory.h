#ifndef VORN_TYPEPROXYFACTORY_H
#define VORN_TYPEPROXYFACTORY_H

#include <string>

#include "list.h"
#include "sharedptr.h"
#include "typeproxy.h"

// The process-wide registry of converters, looked up by stored type text.
// Make one on the stack wherever a lookup is needed; all instances share
// the one list.
class TypeProxyFactory
{
public:
    TypeProxyFactory() {}
    ~TypeProxyFactory() {}

    // The first converter whose name equals type, or an empty pointer.
    Common::shared_ptr<TypeProxy> find(std::string type);
    // Appends the converter unless one of the same name is registered.
    // An empty pointer is not registered.
    void Add(Common::shared_ptr<TypeProxy> proxy);

private:
    static Common::list<Common::shared_ptr<TypeProxy> > m_typeProxyList;
};

#endif
