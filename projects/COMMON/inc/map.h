#ifndef VORN_COMMON_MAP_H
#define VORN_COMMON_MAP_H

#include <cstddef>

#include "convertible.h"
#include "less.h"
#include "list.h"
#include "pair.h"

namespace Common
{
    // Sorted associative container: a list of pairs in ascending key order by
    // Compare, keys unique. Lookups walk the entries comparing keys with
    // operator==. A one-entry cache remembers the key last added (with its
    // entry), last erased (as absent) or last looked up through a read-only
    // map (with its answer); lookups through a modifiable map never change it.
    // Keys need operator< and operator==; values a default constructor and
    // assignment. No locks: even read-only lookups write the cache.
    template <class K, class V, class Compare = Common::less<K> >
    class map : public Convertible
    {
    public:
        typedef K key_type;
        typedef V mapped_type;
        typedef Common::pair<K, V> value_type;
        typedef Common::list<value_type> entries_type;
        typedef typename entries_type::iterator iterator;
        typedef typename entries_type::const_iterator const_iterator;
        typedef typename entries_type::Node Node;
        typedef std::size_t size_type;

        map() : m_entries(), m_cacheValid(false), m_cacheKey(), m_cachePosition(nullptr) {}

        // The copy starts with an invalid cache; the cache is not copied.
        map(map const& other)
            : Convertible(other), m_entries(other.m_entries), m_cacheValid(false), m_cacheKey(), m_cachePosition(nullptr)
        {
        }

        virtual ~map() {}

        map& operator=(map const& other)
        {
            if (&other == this)
            {
                return *this;
            }
            m_cacheValid = false;
            m_entries = other.m_entries;
            return *this;
        }

        iterator begin() { return m_entries.begin(); }
        const_iterator begin() const { return m_entries.begin(); }
        iterator end() { return m_entries.end(); }
        const_iterator end() const { return m_entries.end(); }

        size_type size() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }

        // Lookup through a modifiable map: answers from the cache when it
        // speaks about key, otherwise walks; never writes the cache.
        iterator find(K const& key)
        {
            return iterator(locate(key));
        }

        // Lookup through a read-only map: when the cache did not answer, the
        // key and the answer (entry or absent) are recorded in the cache.
        const_iterator find(K const& key) const
        {
            m_entries.begin();
            if (m_cacheValid && m_cacheKey == key)
            {
                return const_iterator(m_cachePosition);
            }
            Node* found = walk(key);
            setCache(key, found);
            return const_iterator(found);
        }

        size_type count(K const& key) const { return find(key) != end() ? 1 : 0; }

        // Adds entry at its sorted place, or replaces the value of a present
        // key (false in the result).
        Common::pair<iterator, bool> insert(value_type const& entry)
        {
            Node* found = locate(entry.first);
            if (found != sentinel())
            {
                found->value.second = entry.second;
                return Common::pair<iterator, bool>(iterator(found), false);
            }
            Compare compare;
            iterator position = m_entries.begin();
            iterator last = m_entries.end();
            while (position != last && compare(position->first, entry.first))
            {
                ++position;
            }
            // The list builds the node (default construction, then assignment)
            // and links it before the stop position.
            iterator added = m_entries.insert(position, entry);
            setCache(entry.first, added.node());
            return Common::pair<iterator, bool>(added, true);
        }

        // The value of key; an absent key is first added with a
        // value-initialised value.
        V& operator[](K const& key)
        {
            Node* found = locate(key);
            if (found != sentinel())
            {
                return found->value.second;
            }
            return insert(value_type(key, V())).first->second;
        }

        // Removes key; 1 when it was present (the cache then knows it absent),
        // 0 otherwise (the cache is left alone).
        size_type erase(K const& key)
        {
            Node* found = locate(key);
            if (found == sentinel())
            {
                return 0;
            }
            setCache(key, sentinel());
            m_entries.erase(iterator(found));
            return 1;
        }

        // Removes the entry at position (end() is ignored); the cache then
        // knows its key absent.
        iterator erase(iterator position)
        {
            Node* node = position.node();
            if (node == nullptr || node == sentinel())
            {
                return end();
            }
            setCache(node->value.first, sentinel());
            return m_entries.erase(position);
        }

        // Removes every entry and forgets the cache.
        void clear()
        {
            m_cacheValid = false;
            m_cachePosition = nullptr;
            m_entries.clear();
        }

        // Cache state, for callers that reason about lookup cost and for tests.
        bool cacheValid() const { return m_cacheValid; }
        K const& cacheKey() const { return m_cacheKey; }
        bool cacheSaysAbsent() const { return m_cacheValid && m_cachePosition == sentinel(); }

        // The entries list itself.
        entries_type const& entries() const { return m_entries; }

    private:
        Node* sentinel() const { return m_entries.end().node(); }

        Node* walk(K const& key) const
        {
            Node* last = sentinel();
            for (Node* n = last->next; n != last; n = n->next)
            {
                if (n->value.first == key)
                {
                    return n;
                }
            }
            return last;
        }

        Node* locate(K const& key) const
        {
            m_entries.begin();
            if (m_cacheValid && m_cacheKey == key)
            {
                return m_cachePosition;
            }
            return walk(key);
        }

        void setCache(K const& key, Node* position) const
        {
            m_cacheKey = key;
            m_cachePosition = position;
            m_cacheValid = true;
        }

        entries_type m_entries;
        mutable bool m_cacheValid;
        mutable K m_cacheKey;
        mutable Node* m_cachePosition;
    };
}

#endif
