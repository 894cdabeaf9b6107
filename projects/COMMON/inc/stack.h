#ifndef VORN_COMMON_STACK_H
#define VORN_COMMON_STACK_H

#include <cstddef>

#include "convertible.h"
#include "list.h"

namespace Common
{
    // Sequence over a list that hands elements back oldest first: push
    // appends at the back, top and pop use the front (first in, first out).
    template <class T>
    class stack : public Convertible
    {
    public:
        typedef T value_type;
        typedef std::size_t size_type;

        stack() : m_list() {}
        stack(stack const& other) : Convertible(other), m_list(other.m_list) {}
        virtual ~stack() {}

        stack& operator=(stack const& other)
        {
            m_list = other.m_list;
            return *this;
        }

        void push(T const& value) { m_list.push_back(value); }
        // The oldest element still held; on an empty stack the list's default
        // element.
        T& top() { return m_list.front(); }
        T const& top() const { return m_list.front(); }
        // Removes the oldest element; nothing on an empty stack.
        void pop() { m_list.pop_front(); }
        bool empty() const { return m_list.empty(); }
        size_type size() const { return m_list.size(); }

    private:
        Common::list<T> m_list;
    };
}

#endif
