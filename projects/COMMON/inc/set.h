/*
 * Presents a map's keys as a container of their own. The set forwards each operation to its inner
 * map, then unwraps the node from the map's iterator and rewraps it in an iterator that exposes
 * just the key. Ordering, uniqueness and node lifetime are therefore the map's business, and the
 * set keeps no other state.
 */
#ifndef VORN_COMMON_SET_H
#define VORN_COMMON_SET_H

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "map.h"

namespace Common
{
    // Iterator over the keys of a set: a pointer to a node of the inner map's
    // entries list; dereferencing gives the entry's key.
    template <class K, class Ref, class Ptr>
    class SetIterator
    {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef K value_type;
        typedef std::ptrdiff_t difference_type;
        typedef Ptr pointer;
        typedef Ref reference;
        // Must match the node type of the inner map's iterators, since their node() results are
        // passed straight to the constructor below.
        typedef ListNode<Common::pair<K, char> > Node;

        // Belongs to no set: it may be compared or assigned to, but dereferencing or stepping it
        // would follow a null pointer.
        SetIterator() : m_node(nullptr) {}
        explicit SetIterator(Node* node) : m_node(node) {}
        // Allows iterator to const_iterator only. The last condition removes this template for the
        // mutable iterator, so a const_iterator can't turn back into one that allows writing.
        template <class R2, class P2, class = typename std::enable_if<
            std::is_same<R2, K&>::value && std::is_same<P2, K*>::value && !std::is_same<Ref, K&>::value>::type>
        SetIterator(SetIterator<K, R2, P2> const& other) : m_node(other.node()) {}

        // With the mutable iterator this is a writable reference into the map's entry. A key must
        // not be changed so that it sorts differently, because nothing here moves the node to its
        // new place.
        Ref operator*() const { return m_node->value.first; }
        Ptr operator->() const { return &m_node->value.first; }

        SetIterator& operator++() { m_node = m_node->next; return *this; }
        SetIterator operator++(int) { SetIterator old(*this); m_node = m_node->next; return old; }
        SetIterator& operator--() { m_node = m_node->prev; return *this; }
        SetIterator operator--(int) { SetIterator old(*this); m_node = m_node->prev; return old; }

        // Compares node addresses, not keys, and accepts either kind of iterator, so an iterator
        // can be tested against a const end().
        template <class R2, class P2>
        bool operator==(SetIterator<K, R2, P2> const& other) const { return m_node == other.node(); }
        template <class R2, class P2>
        bool operator!=(SetIterator<K, R2, P2> const& other) const { return m_node != other.node(); }

        Node* node() const { return m_node; }

    private:
        Node* m_node;
    };

    // Sorted set of keys, kept in a map from key to a zero char.
    template <class K>
    class set
    {
    public:
        typedef K key_type;
        typedef K value_type;
        typedef SetIterator<K, K&, K*> iterator;
        typedef SetIterator<K, K const&, K const*> const_iterator;
        typedef std::size_t size_type;

        set() : m_map() {}
        set(set const& other) : m_map(other.m_map) {}
        virtual ~set() {}

        set& operator=(set const& other)
        {
            m_map = other.m_map;
            return *this;
        }

        // Adds key; false in the result when it was already present.
        Common::pair<iterator, bool> insert(K const& key)
        {
            // The char is a filler; only the key matters. The map's bool is passed on unchanged.
            Common::pair<typename InnerMap::iterator, bool> r = m_map.insert(Common::pair<K, char>(key, 0));
            return Common::pair<iterator, bool>(iterator(r.first.node()), r.second);
        }

        iterator find(K const& key) { return iterator(m_map.find(key).node()); }
        const_iterator find(K const& key) const { return const_iterator(m_map.find(key).node()); }
        size_type count(K const& key) const { return m_map.count(key); }
        size_type erase(K const& key) { return m_map.erase(key); }
        void clear() { m_map.clear(); }

        iterator begin() { return iterator(m_map.begin().node()); }
        const_iterator begin() const { return const_iterator(m_map.begin().node()); }
        iterator end() { return iterator(m_map.end().node()); }
        const_iterator end() const { return const_iterator(m_map.end().node()); }

        size_type size() const { return m_map.size(); }
        bool empty() const { return m_map.empty(); }

    private:
        typedef Common::map<K, char> InnerMap;
        InnerMap m_map;
    };
}

#endif
