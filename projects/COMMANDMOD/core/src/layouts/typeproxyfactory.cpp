/*
 * Keeps one shared list of converters, looked up by exact type name.
 */
#include "typeproxyfactory.h"

Common::list<Common::shared_ptr<TypeProxy> > TypeProxyFactory::m_typeProxyList;

Common::shared_ptr<TypeProxy> TypeProxyFactory::find(std::string type)
{
    for (Common::list<Common::shared_ptr<TypeProxy> >::iterator it = m_typeProxyList.begin();
         it != m_typeProxyList.end(); ++it) {
        if (*it && (*it)->name == type)
            return *it;
    }
    // An empty pointer tells the caller that the type has no converter; StructureProxy then falls
    // back to hex.
    return Common::shared_ptr<TypeProxy>();
}

void TypeProxyFactory::Add(Common::shared_ptr<TypeProxy> proxy)
{
    if (!proxy)
        return;
    // The first converter for a name stays; later ones are dropped.
    if (find(proxy->name))
        return;
    m_typeProxyList.push_back(proxy);
}
