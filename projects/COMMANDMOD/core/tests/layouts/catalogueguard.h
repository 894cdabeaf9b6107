#ifndef VORN_TESTS_CATALOGUEGUARD_H
#define VORN_TESTS_CATALOGUEGUARD_H

#include "interfacecommandmod.h"
#include "structurecatalogue.h"

// The catalogue is process-wide. Tests fill it through the initialiser
// (always with profiling off first, so the first call's value is known)
// and give back any rows they append, so the order of tests does not matter.
class CatalogueRowsGuard
{
public:
    CatalogueRowsGuard()
    {
        bool profiling = false;
        Interface::CommandMod::InitializeModule(profiling);
        m_structures = structureInstanceCount;
        m_members = memberInstanceCount;
    }
    ~CatalogueRowsGuard()
    {
        structureInstanceCount = m_structures;
        memberInstanceCount = m_members;
    }

private:
    unsigned long long m_structures;
    unsigned long long m_members;
};

#endif
