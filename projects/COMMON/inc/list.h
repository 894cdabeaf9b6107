#ifndef VORN_COMMON_LIST_H
#define VORN_COMMON_LIST_H

#include <cstddef>
#include <iterator>
#include <utility>
#include <type_traits>

namespace Common
{
    template <class T> class list;

    // One node of a list ring. The sentinel node holds a default-constructed
    // element, which is what reading the value at end() yields.
    template <class T>
    struct ListNode
    {
        ListNode* next;
        ListNode* prev;
        T value;

        ListNode() : next(nullptr), prev(nullptr), value() {}
    };

    // Iterator over a list ring. Ref/Ptr select the modifiable (T&, T*) or the
    // read-only (T const&, T const*) form; the read-only form can be made from
    // the modifiable one. An iterator does not know its list.
    template <class T, class Ref, class Ptr>
    class ListIterator
    {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef Ptr pointer;
        typedef Ref reference;
        typedef ListNode<T> Node;

        ListIterator() : m_node(nullptr) {}
        explicit ListIterator(Node* node) : m_node(node) {}
        // The read-only form from the modifiable one.
        template <class R2, class P2, class = typename std::enable_if<
            std::is_same<R2, T&>::value && std::is_same<P2, T*>::value && !std::is_same<Ref, T&>::value>::type>
        ListIterator(ListIterator<T, R2, P2> const& other) : m_node(other.node()) {}

        Ref operator*() const { return m_node->value; }
        Ptr operator->() const { return &m_node->value; }

        ListIterator& operator++() { m_node = m_node->next; return *this; }
        ListIterator operator++(int) { ListIterator old(*this); m_node = m_node->next; return old; }
        ListIterator& operator--() { m_node = m_node->prev; return *this; }
        ListIterator operator--(int) { ListIterator old(*this); m_node = m_node->prev; return old; }

        template <class R2, class P2>
        bool operator==(ListIterator<T, R2, P2> const& other) const { return m_node == other.node(); }
        template <class R2, class P2>
        bool operator!=(ListIterator<T, R2, P2> const& other) const { return m_node != other.node(); }

        Node* node() const { return m_node; }

    private:
        Node* m_node;
    };

    // Circular doubly linked list closed by a sentinel node. The sentinel is
    // created on first use (also through a read-only reference); a list that
    // is never used allocates nothing. Elements are built by default
    // construction followed by assignment, so T needs a default constructor,
    // an assignment operator and a destructor. size() walks the ring.
    // No locks: a list shared between threads is protected by its owner.
    template <class T>
    class list
    {
    public:
        typedef ListNode<T> Node;
        typedef T value_type;
        typedef std::size_t size_type;
        typedef ListIterator<T, T&, T*> iterator;
        typedef ListIterator<T, T const&, T const*> const_iterator;

        list() : m_sentinel(nullptr), m_initialised(false) {}

        list(list const& other) : m_sentinel(nullptr), m_initialised(false)
        {
            initialize();
            try
            {
                append(other);
            }
            catch (...)
            {
                destroy();
                throw;
            }
        }

        ~list() { destroy(); }

        list& operator=(list const& other)
        {
            if (&other == this)
            {
                return *this;
            }
            clear();
            initialize();
            append(other);
            return *this;
        }

        // One node with a default-constructed value; links are left unset.
        static Node* getNode() { return new Node(); }

        iterator begin() { ensure(); return iterator(m_sentinel->next); }
        const_iterator begin() const { ensure(); return const_iterator(m_sentinel->next); }
        iterator end() { ensure(); return iterator(m_sentinel); }
        const_iterator end() const { ensure(); return const_iterator(m_sentinel); }

        size_type size() const
        {
            if (!m_initialised)
            {
                return 0;
            }
            size_type count = 0;
            for (Node* n = m_sentinel->next; n != m_sentinel; n = n->next)
            {
                ++count;
            }
            return count;
        }

        bool empty() const { return !m_initialised || m_sentinel->next == m_sentinel; }

        void push_back(T const& value)
        {
            ensure();
            linkBefore(makeNode(value), m_sentinel);
        }

        // A value about to go is moved into its new element.
        void push_back(T&& value)
        {
            ensure();
            linkBefore(makeNode(std::move(value)), m_sentinel);
        }

        void push_front(T const& value)
        {
            ensure();
            linkBefore(makeNode(value), m_sentinel->next);
        }

        // Links a new element immediately before position; returns it.
        iterator insert(iterator position, T const& value)
        {
            ensure();
            Node* node = makeNode(value);
            linkBefore(node, position.node());
            return iterator(node);
        }

        // Removes the element at position and returns the one that followed.
        // end() is not an element: erasing it does nothing and returns end(),
        // so the ring never loses its sentinel.
        iterator erase(iterator position)
        {
            ensure();
            Node* node = position.node();
            if (node == nullptr || node == m_sentinel)
            {
                return iterator(m_sentinel);
            }
            Node* following = node->next;
            node->prev->next = node->next;
            node->next->prev = node->prev;
            delete node;
            return iterator(following);
        }

        void pop_front()
        {
            if (!empty())
            {
                erase(begin());
            }
        }

        void pop_back()
        {
            if (!empty())
            {
                erase(iterator(m_sentinel->prev));
            }
        }

        // Destroys every element; the sentinel stays.
        void clear()
        {
            if (!m_initialised)
            {
                return;
            }
            Node* n = m_sentinel->next;
            while (n != m_sentinel)
            {
                Node* following = n->next;
                delete n;
                n = following;
            }
            m_sentinel->next = m_sentinel;
            m_sentinel->prev = m_sentinel;
        }

        // First and last element; on an empty list they yield the sentinel's
        // default element.
        // The first and last elements. Of an empty list: a default value
        // that nothing keeps (what is written there is never read back).
        T& front() { ensure(); return empty() ? blank() : m_sentinel->next->value; }
        T const& front() const { ensure(); return empty() ? blank() : m_sentinel->next->value; }
        T& back() { ensure(); return empty() ? blank() : m_sentinel->prev->value; }
        T const& back() const { ensure(); return empty() ? blank() : m_sentinel->prev->value; }

        // Whether the sentinel exists (for callers and tests that care).
        bool isInitialised() const { return m_initialised; }

    private:
        // Creates the sentinel and closes the ring on it. Once the ring
        // exists it does nothing: a second sentinel would orphan every
        // element of a live list.
        void initialize() const
        {
            if (m_initialised)
            {
                return;
            }
            Node* sentinel = getNode();
            sentinel->next = sentinel;
            sentinel->prev = sentinel;
            m_sentinel = sentinel;
            m_initialised = true;
        }

        void ensure() const { initialize(); }

        // The sentinel's value, set back to a default: what an empty list
        // hands out as its front or back.
        T& blank() const
        {
            m_sentinel->value = T();
            return m_sentinel->value;
        }

        // A default-built node assigned the value, copied (T const&) or
        // moved (T&&).
        template <class V>
        static Node* makeNode(V&& value)
        {
            Node* node = getNode();
            try
            {
                node->value = std::forward<V>(value);
            }
            catch (...)
            {
                delete node;
                throw;
            }
            return node;
        }

        static void linkBefore(Node* node, Node* position)
        {
            node->next = position;
            node->prev = position->prev;
            position->prev->next = node;
            position->prev = node;
        }

        void append(list const& other)
        {
            const_iterator last = other.end();
            for (const_iterator it = other.begin(); it != last; ++it)
            {
                linkBefore(makeNode(*it), m_sentinel);
            }
        }

        void destroy()
        {
            if (m_initialised)
            {
                clear();
                delete m_sentinel;
                m_sentinel = nullptr;
                m_initialised = false;
            }
        }

        mutable Node* m_sentinel;
        mutable bool m_initialised;
    };
}

#endif
