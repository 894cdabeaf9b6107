#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "copyptr.h"
#include "replyreader.h"
#include "sharedptr.h"
#include "typedcast.h"

namespace
{
    struct Base
    {
        static int destroyed;
        virtual ~Base() { ++destroyed; }
    };
    int Base::destroyed = 0;

    struct Derived : Base
    {
        static int derivedDestroyed;
        int value = 0;
        ~Derived() override { ++derivedDestroyed; }
    };
    int Derived::derivedDestroyed = 0;

    struct Counted
    {
        static int destroyed;
        ~Counted() { ++destroyed; }
    };
    int Counted::destroyed = 0;

    // A driver-style structure followed by trailing data.
    struct Header
    {
        unsigned int length;
        unsigned char data[1];
    };

    struct Record
    {
        unsigned char bytes[3072];
    };
}

// ---------------------------------------------------------------- shared_ptr

TEST(SharedPtr, LayoutIsObjectThenSeparateSixtyFourBitCount)
{
    EXPECT_EQ(sizeof(Common::shared_ptr<Base>), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(Common::SharedCount::count), 8u);
    EXPECT_EQ(offsetof(Common::SharedCount, count), 0u);
}

TEST(SharedPtr, EmptyPointerHasItsOwnCount)
{
    Common::shared_ptr<Base> empty;
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.use_count(), 1u);
    Common::shared_ptr<Base> other;
    EXPECT_NE(empty.countBlock(), other.countBlock());
}

TEST(SharedPtr, LastOfSeveralCopiesDestroysOnceThroughMostDerivedDestructor)
{
    Base::destroyed = Derived::derivedDestroyed = 0;
    {
        Common::shared_ptr<Base> a(new Derived);
        {
            Common::shared_ptr<Base> b(a);
            Common::shared_ptr<Base> c;
            c = b;
            EXPECT_EQ(a.use_count(), 3u);
        }
        EXPECT_EQ(a.use_count(), 1u);
        EXPECT_EQ(Base::destroyed, 0);
    }
    EXPECT_EQ(Derived::derivedDestroyed, 1);
    EXPECT_EQ(Base::destroyed, 1);
}

TEST(SharedPtr, AssignmentBetweenSharersChangesNothing)
{
    Common::shared_ptr<Base> a(new Base);
    Common::shared_ptr<Base> b(a);
    Common::SharedCount* count = a.countBlock();
    a = a;
    a = b;
    EXPECT_EQ(a.countBlock(), count);
    EXPECT_EQ(a.use_count(), 2u);
}

TEST(SharedPtr, AssigningLastPointerDestroysFirstObjectAndSharesSecond)
{
    Base::destroyed = 0;
    Common::shared_ptr<Base> first(new Base);
    Common::shared_ptr<Base> second(new Base);
    first = second;
    EXPECT_EQ(Base::destroyed, 1);
    EXPECT_EQ(second.use_count(), 2u);
    EXPECT_EQ(first.get(), second.get());
}

// The pointer assigned may live inside the object being released: the new
// object is shared before the old one goes.
TEST(SharedPtr, AssignFromPointerOwnedByReleasedObject)
{
    struct Node
    {
        Common::shared_ptr<Node> child;
        int id = 0;
    };
    Common::shared_ptr<Node> head(new Node);
    head->child = Common::shared_ptr<Node>(new Node);
    head->child->id = 2;
    head = head->child;
    EXPECT_EQ(head->id, 2);
    EXPECT_EQ(head.use_count(), 1u);
}

TEST(SharedPtr, DerivedAndCastFormsShareOneCount)
{
    Common::shared_ptr<Derived> d(new Derived);
    Common::shared_ptr<Base> b(d);
    EXPECT_EQ(d.use_count(), 2u);
    Common::shared_ptr<Derived> back = Common::dynamic_pointer_cast<Derived>(b);
    EXPECT_EQ(back.get(), d.get());
    EXPECT_EQ(d.use_count(), 3u);
    Common::shared_ptr<Base> plain(new Base);
    EXPECT_FALSE(Common::dynamic_pointer_cast<Derived>(plain));
}

// An object that keeps its own count block (count 0: the object itself is
// no holder) hands out pointers that join that block; the last of them
// destroys the object once.
TEST(SharedPtr, JoiningAnExistingCountBlockSharesItAndLastReleaseDestroys)
{
    Derived::derivedDestroyed = 0;
    Derived* object = new Derived;
    Common::SharedCount* block = new Common::SharedCount;
    block->count = 0;
    block->release = &Common::SharedPtrDetail::releaseObject<Derived>;
    block->object = object;

    Common::shared_ptr<Base> first(static_cast<Base*>(object), block);
    Common::shared_ptr<Base> second(static_cast<Base*>(object), block);
    EXPECT_EQ(first.countBlock(), block);
    EXPECT_EQ(second.countBlock(), block);
    EXPECT_EQ(first.use_count(), 2u);
    Common::shared_ptr<Base> copy(first);
    EXPECT_EQ(block->count, 3u);

    first.reset();
    copy.reset();
    EXPECT_EQ(Derived::derivedDestroyed, 0);
    second.reset();
    EXPECT_EQ(Derived::derivedDestroyed, 1);

    Common::shared_ptr<Base> none(static_cast<Base*>(nullptr), static_cast<Common::SharedCount*>(nullptr));
    EXPECT_FALSE(none);
    EXPECT_EQ(none.use_count(), 1u);
}

TEST(SharedPtr, DisposeTwiceIsHarmless)
{
    Base::destroyed = 0;
    Common::shared_ptr<Base> p(new Base);
    p.dispose();
    p.dispose();
    EXPECT_EQ(Base::destroyed, 1);
    EXPECT_EQ(p.get(), nullptr);
}

// Arrays and structures with trailing data are freed with the form they were
// allocated with (under AddressSanitizer a mismatch aborts the test).
TEST(SharedPtr, ArrayAndTrailingDataStorageFreedWithMatchingDelete)
{
    Counted::destroyed = 0;
    {
        Common::shared_ptr<Counted> array(new Counted[3], Common::SharedReleaseArray());
    }
    EXPECT_EQ(Counted::destroyed, 3);

    {
        Common::shared_ptr<unsigned char> bytes(new unsigned char[64], Common::SharedReleaseArray());
        bytes.get()[63] = 1;
        Common::shared_ptr<unsigned char> copy(bytes);
    }

    Common::shared_ptr<Header> trailing = Common::make_shared_bytes<Header>(sizeof(Header) + 100);
    trailing->length = 100;
    trailing->data[99] = 0x5A;
    EXPECT_EQ(trailing->data[0], 0);

    Common::shared_ptr<unsigned char> zeroed = Common::make_shared_array<unsigned char>(16);
    EXPECT_EQ(zeroed.get()[15], 0);
}

// Counts are atomic: copies made and dropped on several threads at once keep
// the count exact.
TEST(SharedPtr, CountStaysExactUnderConcurrentCopies)
{
    Base::destroyed = 0;
    {
        Common::shared_ptr<Base> shared(new Base);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
        {
            threads.emplace_back([&shared]() {
                for (int i = 0; i < 20000; ++i)
                {
                    Common::shared_ptr<Base> copy(shared);
                    Common::shared_ptr<Base> other;
                    other = copy;
                }
            });
        }
        for (std::thread& t : threads)
        {
            t.join();
        }
        EXPECT_EQ(shared.use_count(), 1u);
        EXPECT_EQ(Base::destroyed, 0);
    }
    EXPECT_EQ(Base::destroyed, 1);
}

// ---------------------------------------------------------------- copy_ptr

TEST(CopyPtr, LayoutIsBufferCountFlagSize)
{
    EXPECT_EQ(sizeof(Common::copy_ptr<Record>), 32u);
}

TEST(CopyPtr, DefaultHoldsOneZeroFilledStructure)
{
    Common::copy_ptr<Record> p;
    EXPECT_EQ(p.byteSize(), 3072u);
    EXPECT_EQ(p.count(), 1u);
    EXPECT_FALSE(p.isArray());
    for (unsigned char b : p->bytes)
    {
        ASSERT_EQ(b, 0);
    }
}

TEST(CopyPtr, ByteArrayCopyIsIndependentAndKeepsArrayForm)
{
    unsigned char* bytes = new unsigned char[10];
    for (int i = 0; i < 10; ++i)
    {
        bytes[i] = static_cast<unsigned char>(i + 1);
    }
    Common::copy_ptr<unsigned int> a(bytes, 10);
    Common::copy_ptr<unsigned int> b(a);
    EXPECT_TRUE(b.isArray());
    EXPECT_EQ(b.byteSize(), 10u);
    EXPECT_EQ(std::memcmp(a.bytes(), b.bytes(), 10), 0);
    b.bytes()[9] = 0xFF;
    EXPECT_EQ(a.bytes()[9], 10);
    EXPECT_NE(a.get(), b.get());

    Common::copy_ptr<unsigned int> c;
    c = a;
    EXPECT_TRUE(c.isArray());
    EXPECT_EQ(c.byteSize(), 10u);
    EXPECT_EQ(c.bytes()[9], 10);
}

// Assigning a pointer to itself keeps its bytes (the copy is made before the
// release).
TEST(CopyPtr, SelfAssignmentKeepsBuffer)
{
    Common::copy_ptr<Record> p;
    p->bytes[100] = 0x42;
    Common::copy_ptr<Record>& same = p;
    p = same;
    EXPECT_EQ(p->bytes[100], 0x42);

    Common::copy_ptr<unsigned int> grown = Common::copy_ptr<unsigned int>::allocate(64);
    grown.bytes()[63] = 7;
    grown = static_cast<Common::copy_ptr<unsigned int> const&>(grown);
    EXPECT_EQ(grown.bytes()[63], 7);
    grown.Copy(grown.get());
    EXPECT_EQ(grown.bytes()[63], 7);
}

// Release leaves the pointer null, so a second release (or the destructor,
// or an assignment after a failed copy) never frees the buffer twice.
TEST(CopyPtr, ReleaseLeavesPointerNull)
{
    Common::copy_ptr<Record> p;
    p.Release();
    EXPECT_EQ(p.get(), nullptr);
    p.Release();
    p = Common::copy_ptr<Record>();
    EXPECT_NE(p.get(), nullptr);
}

// Swapping hands each pointer the other's buffer with its form and size,
// without copying a byte; each buffer is freed once, the way it was made.
TEST(CopyPtr, SwapExchangesBuffersWithTheirForms)
{
    Common::copy_ptr<Record> single;
    single->bytes[0] = 0x11;
    Common::copy_ptr<Record> array = Common::copy_ptr<Record>::allocate(4096);
    array.bytes()[4095] = 0x22;
    Record* const singleBuffer = single.get();
    Record* const arrayBuffer = array.get();

    single.swap(array);
    EXPECT_EQ(single.get(), arrayBuffer);
    EXPECT_TRUE(single.isArray());
    EXPECT_EQ(single.byteSize(), 4096u);
    EXPECT_EQ(single.bytes()[4095], 0x22);
    EXPECT_EQ(array.get(), singleBuffer);
    EXPECT_FALSE(array.isArray());
    EXPECT_EQ(array.byteSize(), sizeof(Record));
    EXPECT_EQ(array->bytes[0], 0x11);

    // A copy made afterwards keeps the form it took over.
    Common::copy_ptr<Record> copy(single);
    EXPECT_TRUE(copy.isArray());
    EXPECT_EQ(copy.byteSize(), 4096u);
    EXPECT_EQ(copy.bytes()[4095], 0x22);
}

// A placeholder holds no buffer until a call swaps one in: it reads as
// zeros meanwhile, takes the buffer with its form and size, and the pointer
// that got the placeholder in exchange frees nothing.
TEST(CopyPtr, APlaceholderHoldsNothingUntilABufferIsSwappedIn)
{
    Common::copy_ptr<Record> filled = Common::copy_ptr<Record>::placeholder();
    EXPECT_EQ(filled.get(), nullptr);
    EXPECT_EQ(filled.byteSize(), 0u);
    EXPECT_EQ(Common::ReplyReader(filled).size(), 0u);
    EXPECT_EQ(Common::ReplyReader(filled).u32(0), 0u);
    {
        Common::copy_ptr<Record> reply;
        reply->bytes[7] = 0x5A;
        Record* const buffer = reply.get();
        filled.swap(reply);
        EXPECT_EQ(filled.get(), buffer);
        EXPECT_EQ(reply.get(), nullptr);
    }
    EXPECT_FALSE(filled.isArray());
    EXPECT_EQ(filled.byteSize(), sizeof(Record));
    EXPECT_EQ(Common::ReplyReader(filled).u8(7), 0x5A);
}

TEST(CopyPtr, CopyFromRawSourceAndResize)
{
    Record source;
    std::memset(&source, 0xAB, sizeof(source));
    Common::copy_ptr<Record> p;
    p.Copy(&source);
    EXPECT_EQ(p->bytes[3071], 0xAB);
    p.Copy(nullptr);
    EXPECT_EQ(p->bytes[0], 0);

    Common::copy_ptr<unsigned int> small;
    *small = 0x01020304u;
    small.resize(16);
    EXPECT_TRUE(small.isArray());
    EXPECT_EQ(small.byteSize(), 16u);
    EXPECT_EQ(*small, 0x01020304u);
    EXPECT_EQ(small.bytes()[15], 0);
}

namespace {

// A node with mixins in front of and behind it, as the device classes are
// built: casts across them move the pointer.
struct CastNode { virtual ~CastNode() = default; long node = 1; };
struct CastFront { virtual ~CastFront() = default; long front = 2; };
struct CastBack { virtual ~CastBack() = default; long back = 3; };
struct CastFrontNode : CastFront, CastNode { long own = 4; };
struct CastNodeBack : CastNode, CastBack { long own = 5; };
struct CastAll : CastFront, CastNode, CastBack { long own = 6; };

} // namespace

// The remembered cast answers as dynamic_cast for every object of every
// type, in any order of types (the remembered type changing between them).
TEST(TypedCast, AnswersAsDynamicCastWhateverTypeCameBefore)
{
    CastFrontNode frontNode;
    CastNodeBack nodeBack;
    CastAll all;
    CastAll allAgain;
    std::vector<CastNode*> nodes = {&frontNode, &nodeBack, &all, &allAgain, &frontNode, &all, &nodeBack, &nodeBack};
    for (int round = 0; round < 2; ++round) {
        for (CastNode* node : nodes) {
            EXPECT_EQ(Common::castByType<CastBack>(node), dynamic_cast<CastBack*>(node));
            EXPECT_EQ(Common::castByType<CastFront>(node), dynamic_cast<CastFront*>(node));
            EXPECT_EQ(Common::castByType<CastAll>(node), dynamic_cast<CastAll*>(node));
            const CastNode* constant = node;
            EXPECT_EQ(Common::castByType<const CastFrontNode>(constant), dynamic_cast<const CastFrontNode*>(constant));
            CastBack* back = dynamic_cast<CastBack*>(node);
            if (back) {
                EXPECT_EQ(Common::castByType<CastNode>(back), node);
            }
        }
        std::reverse(nodes.begin(), nodes.end());
    }
    EXPECT_EQ(Common::castByType<CastBack>(static_cast<CastNode*>(nullptr)), nullptr);
}
