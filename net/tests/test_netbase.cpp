/*
 * Tests the building blocks under the network classes: a buffer read from the front, a queue of
 * such buffers, and a thread wrapper that may delete its own object. Worker reports through a
 * counter and through a flag that lives outside it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "NetBase.h"

using namespace netio;

TEST(NetBase, StoreWithLengthAndConsume) {
    CDataBuffer b;
    ASSERT_TRUE(b.StoreWithLength("hello", 5));
    // Four length bytes and five of text.
    ASSERT_EQ(b.GetRemaining(), 9);
    EXPECT_EQ(std::memcmp(b.GetReadPos(), "\0\0\0\x05hello", 9), 0);
    ASSERT_TRUE(b.Consume(4));
    EXPECT_EQ(b.GetRemaining(), 5);
    EXPECT_EQ(*b.GetReadPos(), 'h');
    // Asking for more than is left fails and takes nothing.
    EXPECT_FALSE(b.Consume(6));
    EXPECT_EQ(b.GetRemaining(), 5);
    // A larger block is reused for a smaller store.
    const int cap = b.GetCapacity();
    ASSERT_TRUE(b.StoreRaw("ab", 2));
    EXPECT_EQ(b.GetCapacity(), cap);
    EXPECT_EQ(b.GetRemaining(), 2);
    EXPECT_FALSE(b.StoreRaw(nullptr, 2));
    EXPECT_FALSE(b.StoreWithLength("x", 0));
}

TEST(NetBase, PoolIsFirstInFirstOut) {
    CBufferPool pool;
    EXPECT_EQ(pool.GetDataBuffer(), nullptr);
    pool.Flush();
    EXPECT_TRUE(pool.PushData("a", 1, true));
    EXPECT_TRUE(pool.PushData("bc", 2, false));
    EXPECT_FALSE(pool.PushData("", 0, true));
    EXPECT_EQ(pool.GetCount(), 2);
    CDataBuffer* first = pool.GetDataBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRemaining(), 1);
    // The pool hands over ownership, so the caller deletes.
    delete first;
    CDataBuffer* second = pool.GetDataBuffer();
    ASSERT_NE(second, nullptr);
    // Stored without the raw flag, the 2 bytes gain a 4-byte length; the raw entry above stayed at
    // 1.
    EXPECT_EQ(second->GetRemaining(), 6);
    delete second;
    EXPECT_EQ(pool.GetCount(), 0);
}

namespace {
class Worker : public CThread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool>* deleted = nullptr;
    bool selfDelete = false;
    ~Worker() override {
        if (deleted) *deleted = true;
    }

protected:
    void ThreadProc() override { ++runs; }
    bool DeleteOnThreadEnd() override { return selfDelete; }
};
}  // namespace

TEST(NetBase, ThreadStartsAndStops) {
    Worker never;
    never.WaitForStop();  // returns at once
    Worker w;
    ASSERT_TRUE(w.StartThread());
    w.WaitForStop();
    EXPECT_EQ(w.runs, 1);
    // Waiting again after the thread has ended must return as well.
    w.WaitForStop();
}

TEST(NetBase, ThreadCanDeleteItsObject) {
    std::atomic<bool> deleted{false};
    auto* w = new Worker;
    w->deleted = &deleted;
    w->selfDelete = true;
    ASSERT_TRUE(w->StartThread());
    // The flag is a local of the test, so it can be read after the object is gone. The loop gives
    // up after 5000 sleeps of 1 ms.
    for (int i = 0; i < 5000 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(deleted);
}
