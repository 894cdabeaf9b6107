#ifndef VORN_COMMON_SORT_H
#define VORN_COMMON_SORT_H

#include <iterator>

namespace Common
{
    // Predicate: a comes before b when a < b by T's own operator<.
    template <class T>
    struct LessThanPredicate
    {
        bool operator()(T const& a, T const& b) const { return a < b; }
    };

    // In-place sort of [first, last) by repeated exchanges of neighbours.
    // Passes of length n, n-1, ... 2 each make length-1 comparisons; whenever
    // the predicate does not put the first value strictly before the second,
    // the two values are exchanged (equal neighbours are exchanged too, so the
    // sort is not stable). Values move, nodes do not. n(n-1)/2 predicate calls
    // for n elements, whatever their order.
    template <class Iterator, class Predicate>
    void sort(Iterator first, Iterator last, Predicate predicate)
    {
        typedef typename std::iterator_traits<Iterator>::value_type Value;

        unsigned int n = 0;
        for (Iterator it = first; it != last; ++it)
        {
            ++n;
        }
        if (n < 2)
        {
            return;
        }
        for (unsigned int length = n; length >= 2; --length)
        {
            Iterator a = first;
            Iterator b = first;
            ++b;
            for (unsigned int i = 0; i + 1 < length; ++i)
            {
                if (!predicate(*a, *b))
                {
                    Value temporary(*a);
                    *a = *b;
                    *b = temporary;
                }
                ++a;
                ++b;
            }
        }
    }
}

#endif
