#ifndef VORN_COMMON_VECTOR_H
#define VORN_COMMON_VECTOR_H

#include <cstddef>

#include "map.h"

namespace Common
{
    // Indexed sequence kept in a map from index to element. A new element's
    // index is the number of elements before it; indexing an absent index
    // adds a value-initialised element there. When indexing has already
    // used that number (an index at or beyond size()), push_back takes the
    // index after the greatest one instead of overwriting an element.
    template <class T>
    class vector
    {
    public:
        typedef T value_type;
        typedef std::size_t size_type;
        typedef Common::map<unsigned long, T> map_type;

        vector() : m_map() {}
        vector(vector const& other) : m_map(other.m_map) {}
        virtual ~vector() {}

        vector& operator=(vector const& other)
        {
            m_map = other.m_map;
            return *this;
        }

        void push_back(T const& value)
        {
            unsigned long index = static_cast<unsigned long>(m_map.size());
            if (static_cast<map_type const&>(m_map).find(index) != m_map.end())
            {
                index = m_map.entries().back().first + 1;
            }
            m_map.insert(Common::pair<unsigned long, T>(index, value));
        }

        size_type size() const { return m_map.size(); }
        bool empty() const { return m_map.empty(); }
        void clear() { m_map.clear(); }

        T& operator[](unsigned long index) { return m_map[index]; }

        // Read-only access: an absent index reads as a default element and
        // adds nothing.
        T const& operator[](unsigned long index) const { return m_map.find(index)->second; }

        // The index-to-element map, walked in index order.
        map_type const& elements() const { return m_map; }

    private:
        map_type m_map;
    };
}

#endif
