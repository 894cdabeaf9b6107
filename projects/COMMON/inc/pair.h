/*
 * Holds two values together and compares them member by member, needing only == and < from the
 * member types. The ordering lets pairs serve as sorted keys.
 */
#ifndef VORN_COMMON_PAIR_H
#define VORN_COMMON_PAIR_H

#include "convertible.h"

#include <utility>

namespace Common
{
    // Two-member record. The default constructor value-initialises both
    // members (numbers and pointers 0, texts empty).
    template <class A, class B>
    class pair : public Convertible
    {
    public:
        typedef A first_type;
        typedef B second_type;

        A first;
        B second;

        pair() : first(), second() {}
        pair(A const& a, B const& b) : first(a), second(b) {}
        // The second member taken over from a value about to go.
        pair(A const& a, B&& b) : first(a), second(std::move(b)) {}
        // Declaring this copy constructor suppresses the implicit moves, so std::move on a whole
        // pair still copies both members.
        pair(pair const& other) : Convertible(other), first(other.first), second(other.second) {}

        pair& operator=(pair const& other)
        {
            first = other.first;
            second = other.second;
            return *this;
        }

        virtual ~pair() {}
    };

    template <class A, class B>
    inline bool operator==(pair<A, B> const& a, pair<A, B> const& b)
    {
        return a.first == b.first && a.second == b.second;
    }

    template <class A, class B>
    inline bool operator!=(pair<A, B> const& a, pair<A, B> const& b)
    {
        return !(a == b);
    }

    template <class A, class B>
    inline bool operator<(pair<A, B> const& a, pair<A, B> const& b)
    {
        // Equal first members are recognised through < alone. (1,5) < (1,7) holds because neither
        // 1 is less and 5 < 7; (2,0) < (1,9) fails because 1 < 2 rules out the second test.
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    }

    template <class A, class B>
    inline pair<A, B> make_pair(A const& a, B const& b)
    {
        return pair<A, B>(a, b);
    }
}

#endif
