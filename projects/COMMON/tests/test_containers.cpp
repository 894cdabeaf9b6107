/*
 * Checks the project's own containers: list, sort, map, set, stack, vector and bitset. The list is
 * a ring closed by a sentinel element that is built only when first needed, and much of the
 * behaviour tested later follows from it, such as a readable end() and lookups of absent keys that
 * give default values. Tracked counts constructions and destructions in static counters, so a test
 * that uses it has to reset them first. Several results differ from the standard containers of the
 * same names, and the tests fix those differences.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "bitset.h"
#include "convertible.h"
#include "list.h"
#include "map.h"
#include "pair.h"
#include "set.h"
#include "sort.h"
#include "stack.h"
#include "vector.h"

namespace
{
    // Element that counts its default constructions, copy constructions
    // and destructions.
    struct Tracked
    {
        static int defaults;
        static int copies;
        static int destroyed;
        int v;
        // The -1 marks an element that was built by default and not assigned since, such as a
        // sentinel.
        Tracked() : v(-1) { ++defaults; }
        // Not counted, so a temporary Tracked(n) shows up in destroyed alone; the tests allow for
        // that.
        explicit Tracked(int x) : v(x) {}
        Tracked(Tracked const& o) : v(o.v) { ++copies; }
        // Not counted either: filling a default-built element by assignment leaves copies at zero.
        Tracked& operator=(Tracked const& o) { v = o.v; return *this; }
        ~Tracked() { ++destroyed; }
        static void reset() { defaults = copies = destroyed = 0; }
    };
    int Tracked::defaults = 0;
    int Tracked::copies = 0;
    int Tracked::destroyed = 0;

    // Copies the elements out in ring order, through the read-only iterator, for comparison with a
    // plain vector.
    template <class T>
    std::vector<T> items(Common::list<T> const& l)
    {
        std::vector<T> out;
        for (typename Common::list<T>::const_iterator it = l.begin(); it != l.end(); ++it)
        {
            out.push_back(*it);
        }
        return out;
    }

    Common::list<int> makeList(std::vector<int> const& values)
    {
        Common::list<int> l;
        for (int v : values)
        {
            l.push_back(v);
        }
        return l;
    }
}

// ---------------------------------------------------------------- list

TEST(ListLazySentinel, NeverUsedListBuildsNothing)
{
    Tracked::reset();
    {
        Common::list<Tracked> l;
        // Asking for the size or emptiness must not build the ring, or the zero counts below would
        // fail.
        EXPECT_EQ(l.size(), 0u);
        EXPECT_TRUE(l.empty());
        EXPECT_FALSE(l.isInitialised());
    }
    EXPECT_EQ(Tracked::defaults, 0);
    EXPECT_EQ(Tracked::destroyed, 0);
}

TEST(ListLazySentinel, ReadOnlyEndCreatesSentinelHoldingDefaultElement)
{
    Tracked::reset();
    {
        Common::list<Tracked> l;
        Common::list<Tracked> const& ro = l;
        // Both calls need the sentinel, and the first to run builds it. The count of one below
        // shows that the other finds it in place.
        EXPECT_TRUE(ro.begin() == ro.end());
        EXPECT_TRUE(l.isInitialised());
        EXPECT_EQ(Tracked::defaults, 1);
        // Reading end() is defined for this list: it gives the sentinel's default element. Map
        // lookups of absent keys depend on this.
        EXPECT_EQ((*ro.end()).v, -1);
    }
    EXPECT_EQ(Tracked::destroyed, 1);

    Common::list<std::string> texts;
    texts.push_back("a");
    EXPECT_EQ(*texts.end(), "");
    Common::list<Common::pair<int, std::string> > pairs;
    EXPECT_EQ(pairs.end()->first, 0);
    EXPECT_EQ(pairs.end()->second, "");
}

TEST(ListLazySentinel, CopyOfDormantListActivatesBoth)
{
    Common::list<int> source;
    // Copying also builds the ring of the source, so even a source that is just read changes its
    // state.
    Common::list<int> copy(source);
    EXPECT_TRUE(copy.isInitialised());
    EXPECT_TRUE(source.isInitialised());
    EXPECT_TRUE(copy.empty());
}

namespace
{
    // Answers at compile time whether outside code may call initialize() on a read-only list. The
    // second form is chosen when that call compiles; if the function is private or absent,
    // substitution fails quietly and the false answer stays.
    template <class L, class = void>
    struct CallerCanInitialize : std::false_type {};
    template <class L>
    struct CallerCanInitialize<L, decltype(void(std::declval<L const&>().initialize()))> : std::true_type {};
}

// The ring is made once. Creating it is the list's own business (a caller
// that made it again would orphan every element of a live list), and each
// route that makes it on demand leaves a live ring, its sentinel and its
// elements alone.
TEST(ListLazySentinel, RingIsCreatedOnceAndOnlyByTheList)
{
    EXPECT_FALSE(CallerCanInitialize<Common::list<int> >::value);
    EXPECT_FALSE(CallerCanInitialize<Common::list<std::string> >::value);

    Tracked::reset();
    {
        Common::list<Tracked> l;
        l.push_back(Tracked(1));
        l.push_back(Tracked(2));
        EXPECT_EQ(Tracked::defaults, 3); // the sentinel and two elements
        Common::list<Tracked> const& ro = l;
        // Remembers the sentinel's place. Later comparisons of end() with it would fail if any
        // step had built a second ring.
        Common::list<Tracked>::const_iterator sentinel = ro.end();
        EXPECT_TRUE(ro.begin() != ro.end());
        EXPECT_TRUE(l.begin() != l.end());
        EXPECT_TRUE(ro.end() == sentinel);
        EXPECT_EQ(Tracked::defaults, 3);

        Common::list<Tracked> other;
        other.push_back(Tracked(3));
        // Assignment replaces the elements but keeps this list's own sentinel, so an end()
        // iterator taken earlier stays valid.
        l = other;
        EXPECT_TRUE(l.end() == sentinel);
        EXPECT_EQ(l.size(), 1u);
        EXPECT_EQ(l.front().v, 3);
        // Clearing keeps the sentinel as well, and the next insertion links into the same ring.
        l.clear();
        l.push_front(Tracked(4));
        EXPECT_TRUE(l.end() == sentinel);
        EXPECT_EQ(l.size(), 1u);
    }
    // Every node built was destroyed (the four temporaries Tracked(n) aside).
    EXPECT_EQ(Tracked::destroyed - 4, Tracked::defaults);
}

TEST(List, ElementsAreDefaultBuiltThenAssignedNeverCopyConstructed)
{
    Tracked::reset();
    Common::list<Tracked> l;
    l.push_back(Tracked(1));
    l.insert(l.begin(), Tracked(0));
    Common::list<Tracked> copy(l);
    copy = l;
    // Insertion, list copy and list assignment all fill elements by assignment, so an element type
    // needs a default constructor and an assignment operator.
    EXPECT_EQ(Tracked::copies, 0);
    EXPECT_EQ(copy.front().v, 0);
    EXPECT_EQ(copy.back().v, 1);
}

// A value about to go is moved into its element (built by default, then
// assigned): a list holds elements that can only be moved.
TEST(List, AValueAboutToGoIsMovedIntoItsElement)
{
    Common::list<std::unique_ptr<int> > owners;
    owners.push_back(std::unique_ptr<int>(new int(7)));
    std::unique_ptr<int> named(new int(8));
    // Taken before the move, to prove that the list owns the very same int afterwards and not a
    // copy of it.
    int* const address = named.get();
    owners.push_back(std::move(named));
    EXPECT_EQ(*owners.front(), 7);
    EXPECT_EQ(owners.back().get(), address);
    EXPECT_EQ(named, nullptr);
    EXPECT_EQ(owners.size(), 2u);
}

TEST(List, InsertPositions)
{
    Common::list<int> l = makeList({2, 3});
    // insert() puts the value before the given position and returns the place of the new element;
    // before end() therefore means at the back.
    Common::list<int>::iterator it = l.insert(l.begin(), 1);
    EXPECT_EQ(*it, 1);
    it = l.insert(l.end(), 4);
    EXPECT_EQ(*it, 4);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(l.size(), 4u);
}

TEST(List, EraseReturnsFollowingAndOnlyElementLeavesEmptyRing)
{
    Common::list<int> l = makeList({1, 2, 3});
    Common::list<int>::iterator it = l.begin();
    ++it;
    // The iterator to the erased element is dead, so the returned one is taken over; it points at
    // the 3 that followed.
    it = l.erase(it);
    EXPECT_EQ(*it, 3);
    EXPECT_EQ(items(l), (std::vector<int>{1, 3}));

    Common::list<int> one = makeList({7});
    // With nothing after the erased element the result is end(), and the sentinel is then linked
    // to itself, so begin() equals end().
    EXPECT_TRUE(one.erase(one.begin()) == one.end());
    EXPECT_TRUE(one.empty());
    EXPECT_TRUE(one.begin() == one.end());
}

// Erasing end() would free the sentinel and break the ring; it is refused.
TEST(List, EraseOfEndLeavesSentinelAndElements)
{
    Common::list<std::string> l;
    l.push_back("a");
    l.push_back("b");
    Common::list<std::string>::iterator r = l.erase(l.end());
    EXPECT_TRUE(r == l.end());
    EXPECT_EQ(items(l), (std::vector<std::string>{"a", "b"}));
    // A further insertion shows that the links around the sentinel are still whole.
    l.push_back("c");
    EXPECT_EQ(l.size(), 3u);

    Common::list<int> dormant;
    // On a list without a ring, the call to end() builds one first; erasing there is refused just
    // the same.
    EXPECT_TRUE(dormant.erase(dormant.end()) == dormant.end());
    EXPECT_TRUE(dormant.empty());
}

TEST(List, RingIsClosedAndAssignmentReplacesContents)
{
    Common::list<int> l = makeList({1, 2});
    Common::list<int>::iterator it = l.end();
    // Stepping past end() wraps round to the first element, since the sentinel's successor is the
    // front.
    ++it;
    EXPECT_EQ(*it, 1);

    Common::list<int> five = makeList({9, 8, 7, 6, 5});
    // A shorter list over a longer one: none of the five old elements may stay behind.
    five = makeList({1, 2, 3});
    EXPECT_EQ(items(five), (std::vector<int>{1, 2, 3}));
    // If the target were cleared first without a check, this would empty the list.
    five = five;
    EXPECT_EQ(items(five), (std::vector<int>{1, 2, 3}));

    five.clear();
    EXPECT_TRUE(five.empty());
    EXPECT_TRUE(five.isInitialised());
}

TEST(ListIterator, ReadOnlyFormMadeFromModifiable)
{
    Common::list<int> l = makeList({4});
    // A modifiable iterator converts to the read-only form, and the two kinds compare with either
    // one on the left.
    Common::list<int>::const_iterator c = l.begin();
    EXPECT_EQ(*c, 4);
    EXPECT_TRUE(c == l.begin());
    EXPECT_TRUE(l.end() != c);
}

// ---------------------------------------------------------------- sort

namespace
{
    struct SortCase
    {
        std::vector<int> input;
        std::vector<int> sorted;
        int exchanges;
    };

    // Kept outside the predicate, which is a plain function and has no state of its own; it is set
    // to zero before each sort.
    int predicateCalls = 0;
    // Takes its arguments by value, so a call adds two to Tracked::copies. The test takes those
    // off again.
    bool countingLess(Tracked a, Tracked b)
    {
        ++predicateCalls;
        return a.v < b.v;
    }
}

// Each exchange copy-constructs its one temporary; the predicate is called
// n(n-1)/2 times; an exchange happens whenever the predicate answers false.
TEST(Sort, ExchangesAndPredicateCallsFollowTheNeighbourRule)
{
    // An exchange happens when "left less than right" is false, so equal neighbours are exchanged
    // too. {3, 1, 2} becomes {1, 3, 2}, then {1, 2, 3}: two exchanges. {7, 7, 7} needs three
    // comparisons, all answered false, which makes three exchanges although nothing seems to move.
    const SortCase cases[] = {
        {{}, {}, 0},
        {{5}, {5}, 0},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{3, 1, 2}, {1, 2, 3}, 2},
        {{3, 2, 1}, {1, 2, 3}, 3},
        {{5, 5}, {5, 5}, 1},
        {{7, 7, 7}, {7, 7, 7}, 3},
        {{4, 1, 3, 2}, {1, 2, 3, 4}, 4},
    };
    for (SortCase const& c : cases)
    {
        Common::list<Tracked> l;
        for (int v : c.input)
        {
            l.push_back(Tracked(v));
        }
        // Only the sort's temporaries are counted; the predicate takes its
        // arguments by value and those copies are subtracted.
        predicateCalls = 0;
        Tracked::reset();
        Common::sort(l.begin(), l.end(), countingLess);
        int n = static_cast<int>(c.input.size());
        EXPECT_EQ(predicateCalls, n * (n - 1) / 2) << "n=" << n;
        // For {3, 1, 2} there are 3 calls with 2 copies each and 2 exchanges with one copy each: 8
        // copies in all, less 6, leaves 2.
        EXPECT_EQ(Tracked::copies - 2 * predicateCalls, c.exchanges) << "n=" << n;
        std::vector<int> out;
        for (Common::list<Tracked>::iterator it = l.begin(); it != l.end(); ++it)
        {
            out.push_back(it->v);
        }
        EXPECT_EQ(out, c.sorted);
    }
}

TEST(Sort, EqualNeighboursAreExchangedAndNodesStay)
{
    typedef Common::pair<int, char> Item;
    struct ByKey
    {
        bool operator()(Item const& a, Item const& b) const { return a.first < b.first; }
    };
    Common::list<Item> l;
    l.push_back(Item(5, 'a'));
    l.push_back(Item(5, 'b'));
    Common::list<Item>::iterator first = l.begin();
    Common::sort(l.begin(), l.end(), ByKey());
    // The sort exchanges values, not nodes: the iterator still marks the first place but now reads
    // the second pair. It also shows that the sort is not stable, because 5 < 5 is false and the
    // two pairs change places.
    EXPECT_TRUE(first == l.begin());
    EXPECT_EQ(first->second, 'b');

    Common::list<std::string> texts;
    texts.push_back("b");
    texts.push_back("ab");
    texts.push_back("a");
    Common::sort(texts.begin(), texts.end(), Common::LessThanPredicate<std::string>());
    EXPECT_EQ(items(texts), (std::vector<std::string>{"a", "ab", "b"}));
}

// ---------------------------------------------------------------- map

namespace
{
    typedef Common::map<int, std::string> IntMap;

    // Inserts the keys out of order, so the ascending order seen later is the map's work.
    IntMap threeKeys()
    {
        IntMap m;
        m.insert(IntMap::value_type(5, "five"));
        m.insert(IntMap::value_type(1, "one"));
        m.insert(IntMap::value_type(3, "three"));
        return m;
    }

    std::vector<int> keys(IntMap const& m)
    {
        std::vector<int> out;
        for (IntMap::const_iterator it = m.begin(); it != m.end(); ++it)
        {
            out.push_back(it->first);
        }
        return out;
    }
}

TEST(Map, EntriesKeptInAscendingKeyOrderAndPresentKeyReplaced)
{
    IntMap m = threeKeys();
    EXPECT_EQ(keys(m), (std::vector<int>{1, 3, 5}));
    // Unlike std::map, inserting a present key overwrites its value. The flag is still false,
    // which means that no new entry was made.
    Common::pair<IntMap::iterator, bool> r = m.insert(IntMap::value_type(3, "drei"));
    EXPECT_FALSE(r.second);
    EXPECT_EQ(r.first->second, "drei");
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(keys(m), (std::vector<int>{1, 3, 5}));
}

TEST(Map, EmptyMapLookups)
{
    IntMap m;
    EXPECT_TRUE(m.find(1) == m.end());
    // erase() by key returns the number of entries removed, here none.
    EXPECT_EQ(m.erase(1), 0u);
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.entries().isInitialised());
}

// Each step changes (or keeps) the one-entry cache.
TEST(MapCache, StatesFollowInsertEraseAndReadOnlyFind)
{
    enum Op { Insert, Erase, Find, ConstFind, Index, AssignOther, AssignSelf };
    // One operation and the cache state expected after it. cacheKey and absent are looked at only
    // when valid is true.
    struct Step
    {
        Op op;
        int key;
        bool valid;
        int cacheKey;
        bool absent;
    };
    // The rows run in order on one map, so the expected state of a row depends on those before it;
    // a row put in between can change what later ones should expect. In the two assignment rows
    // the key is not used.
    const Step steps[] = {
        {Insert, 4, true, 4, false},       // a new key is cached with its entry
        {Insert, 2, true, 2, false},
        {Insert, 4, true, 2, false},       // replacing a value leaves the cache
        {Find, 4, true, 2, false},         // a modifiable find never writes it
        {Index, 4, true, 2, false},        // neither does [] of a present key
        {ConstFind, 9, true, 9, true},     // read-only find of an absent key: cached as absent
        {ConstFind, 4, true, 4, false},    // read-only find of a present key: cached with its entry
        {Erase, 2, true, 2, true},         // erasing a key caches it as absent
        {Erase, 7, true, 2, true},         // erasing an absent key leaves the cache
        {Index, 6, true, 6, false},        // [] of an absent key inserts it
        {AssignSelf, 0, true, 6, false},   // self-assignment changes nothing
        {AssignOther, 0, false, 0, false}, // assignment invalidates
    };
    IntMap m;
    IntMap other = threeKeys();
    for (Step const& s : steps)
    {
        switch (s.op)
        {
        case Insert: m.insert(IntMap::value_type(s.key, "v")); break;
        case Erase: m.erase(s.key); break;
        case Find: m.find(s.key); break;
        // The cast picks the read-only find(), the form that writes the cache. The plain call in
        // the case above leaves it alone.
        case ConstFind: static_cast<IntMap const&>(m).find(s.key); break;
        case Index: m[s.key]; break;
        case AssignOther: m = other; break;
        case AssignSelf: m = static_cast<IntMap const&>(m); break;
        }
        EXPECT_EQ(m.cacheValid(), s.valid) << "step key " << s.key;
        // An invalid cache has no meaningful key, so nothing more is compared after the last row.
        if (s.valid)
        {
            EXPECT_EQ(m.cacheKey(), s.cacheKey) << "step key " << s.key;
            EXPECT_EQ(m.cacheSaysAbsent(), s.absent) << "step key " << s.key;
        }
    }
}

TEST(MapCache, EraseThenReinsertFindsNewEntry)
{
    IntMap m = threeKeys();
    EXPECT_EQ(m.erase(3), 1u);
    EXPECT_TRUE(m.find(3) == m.end());
    // The erase left 3 cached as absent. Inserting it again must replace that mark, or a lookup
    // could miss an entry that is there.
    EXPECT_TRUE(m.insert(IntMap::value_type(3, "again")).second);
    EXPECT_EQ(m.find(3)->second, "again");
    EXPECT_EQ(keys(m), (std::vector<int>{1, 3, 5}));
}

TEST(MapCache, CopyStartsInvalidAndIsIndependent)
{
    IntMap m = threeKeys();
    IntMap copy(m);
    // The copy has entries of its own, so a cached place from the source would be wrong for it; it
    // starts without one.
    EXPECT_FALSE(copy.cacheValid());
    EXPECT_EQ(keys(copy), keys(m));
    copy[1] = "changed";
    copy.erase(5);
    EXPECT_EQ(m.find(1)->second, "one");
    EXPECT_EQ(m.size(), 3u);
}

TEST(Map, IndexAddsValueInitialisedEntryOnlyWhenAbsent)
{
    Common::map<std::string, unsigned int> numbers;
    numbers.insert(Common::pair<std::string, unsigned int>("a", 7));
    EXPECT_EQ(numbers["a"], 7u);
    EXPECT_EQ(numbers.size(), 1u);
    // Reading an absent key with [] adds it with a zero value, and the size goes from 1 to 2. Use
    // find() to look without adding.
    EXPECT_EQ(numbers["b"], 0u);
    EXPECT_EQ(numbers.size(), 2u);

    Common::map<int, int*> pointers;
    EXPECT_EQ(pointers[3], nullptr);
    Common::map<int, Common::list<int> > lists;
    EXPECT_TRUE(lists[3].empty());
    EXPECT_EQ(lists.size(), 1u);
}

TEST(Map, ReadingAbsentKeyThroughEndYieldsDefaultValue)
{
    Common::map<std::string, std::string> m;
    m["x"] = "1";
    Common::map<std::string, std::string> const& ro = m;
    // find() returns end() for the missing key, and reading through it reaches the sentinel's
    // default entry. With std::map this would be undefined.
    EXPECT_EQ(ro.find("missing")->second, "");
}

TEST(Convertible, TextOfPairMapAndStackIsEmpty)
{
    Common::pair<std::string, int> p("a", 1);
    IntMap m = threeKeys();
    Common::stack<int> s;
    s.push(1);
    // The array compiles because the three types derive from Convertible; toString() is called
    // through that base.
    Common::Convertible const* all[] = {&p, &m, &s};
    for (Common::Convertible const* c : all)
    {
        EXPECT_EQ(c->toString(), "");
    }
    // A default pair sets its number to zero and does not leave it undefined.
    Common::pair<int, std::string> cleared;
    EXPECT_EQ(cleared.first, 0);
}

// ---------------------------------------------------------------- set, stack, vector

TEST(Set, SameKeyHeldOnce)
{
    Common::set<std::string> s;
    EXPECT_TRUE(s.insert("b").second);
    EXPECT_TRUE(s.insert("a").second);
    // For a present key the set returns the existing element with false, and its size stays at 2.
    Common::pair<Common::set<std::string>::iterator, bool> again = s.insert("b");
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, "b");
    EXPECT_EQ(s.size(), 2u);
    // Walking the set gives the elements in ascending order, although "b" went in first.
    std::vector<std::string> walk(s.begin(), s.end());
    EXPECT_EQ(walk, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.find("c") == s.end());
}

TEST(Stack, HandsElementsBackOldestFirst)
{
    Common::stack<int> s;
    s.push(1);
    s.push(2);
    s.push(3);
    // Despite its name, this container works first in, first out: top() is the oldest element, and
    // pop() removes that one.
    EXPECT_EQ(s.top(), 1);
    s.pop();
    EXPECT_EQ(s.top(), 2);
    s.pop();
    EXPECT_EQ(s.top(), 3);
    s.pop();
    EXPECT_TRUE(s.empty());
    // pop() on an empty stack does nothing.
    s.pop();
    EXPECT_TRUE(s.empty());
}

TEST(Vector, PushedElementsGetConsecutiveIndices)
{
    Common::vector<std::string> v;
    // push_back uses the current size as the index of the new element, so on a fresh vector the
    // indices run 0, 1, 2.
    v.push_back("zero");
    v.push_back("one");
    v.push_back("two");
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "zero");
    EXPECT_EQ(v[1], "one");
    EXPECT_EQ(v[2], "two");

    Common::vector<int*> const& ro = Common::vector<int*>();
    // Reading an absent index through a read-only vector gives a default value, here null, and
    // adds nothing: the size stays 0.
    EXPECT_EQ(ro[5], nullptr);
    EXPECT_EQ(ro.size(), 0u);

    Common::vector<int> grow;
    grow[4] = 9;
    // The size counts the elements held, not the highest index plus one: writing to index 4 alone
    // gives 1, not 5.
    EXPECT_EQ(grow.size(), 1u);
}

// After indexing beyond size(), push_back must not replace an element that
// already holds the next index.
TEST(Vector, PushBackAfterIndexingBeyondSizeKeepsElements)
{
    Common::vector<int> v;
    v[1] = 11;
    v.push_back(20); // size 1 -> index 1 is taken
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], 11);
    // Index 1, the first choice, holds 11, so the new value goes on to the next free index, 2.
    EXPECT_EQ(v[2], 20);

    Common::vector<int> sparse;
    sparse[4] = 9;
    // The new element can land before an existing one, so push_back need not give the highest
    // index.
    sparse.push_back(1); // index 1 is free: used as before
    EXPECT_EQ(sparse[1], 1);
    EXPECT_EQ(sparse[4], 9);
}

// ---------------------------------------------------------------- bitset

TEST(Bitset, BitKIsBitKMod8OfByteKDiv8)
{
    struct Case
    {
        std::size_t k;
        std::size_t byte;
        unsigned char mask;
    };
    // For k = 13, 13 / 8 gives byte 1 and 13 % 8 gives bit 5, mask 1 << 5 = 0x20. For 255 it is
    // byte 31 and bit 7, mask 0x80.
    const Case cases[] = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {13, 1, 0x20}, {255, 31, 0x80}};
    for (Case const& c : cases)
    {
        Common::bitset<256> b;
        b.set(c.k);
        // 256 bits take 32 bytes. Looking at each of them shows that set() touches no neighbour.
        for (std::size_t i = 0; i < 32; ++i)
        {
            EXPECT_EQ(b.byte(i), i == c.byte ? c.mask : 0) << "bit " << c.k << " byte " << i;
        }
        EXPECT_TRUE(b.test(c.k));
        EXPECT_EQ(b.count(), 1u);
    }

    Common::bitset<512> big;
    // 512 / 8 = 64 bytes: the object consists of its bits and nothing else.
    EXPECT_EQ(sizeof(big), 64u);
    EXPECT_TRUE(big.none());
    // Byte 63 starts at bit 63 * 8 = 504 and 0x40 is bit 6 within it, which makes bit 510.
    big.byte(63) = 0x40; // set through byte access, read as bit 510
    EXPECT_TRUE(big.test(510));
    EXPECT_FALSE(big.test(511));
    // An index past the end changes nothing and tests as false, so the count stays at the one bit
    // set above.
    big.set(600); // beyond the set: ignored
    EXPECT_FALSE(big.test(600));
    EXPECT_EQ(big.count(), 1u);
    big.reset(510);
    EXPECT_TRUE(big.none());
}

// The front or back of an empty list is a default value that nothing keeps:
// what is written there is never read back and never becomes an element.
TEST(List, FrontAndBackOfAnEmptyListHoldNothing)
{
    Common::list<std::string> empty;
    // Writing through front() of an empty list is allowed, but the value is lost: the next call
    // gives an empty text again.
    empty.front() = "written";
    EXPECT_EQ(empty.front(), "");
    empty.back() = "written";
    EXPECT_EQ(empty.back(), "");
    const Common::list<std::string>& view = empty;
    // The read-only form of front() follows the same rule.
    EXPECT_EQ(view.front(), "");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
    empty.push_back("one");
    EXPECT_EQ(empty.front(), "one");
    EXPECT_EQ(empty.back(), "one");
    // Once the sole element is gone, front() is back to the default value and does not show the
    // old "one".
    empty.pop_back();
    EXPECT_EQ(empty.front(), "");
}
