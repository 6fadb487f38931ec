// The window's touch records turned into queued events, and the queues applied to the touch points: positions
// in hundredths of a screen pixel less the client origin, the contact-area size, one record giving several
// events, client pixels to UI units, the ten-point limit, taps and drags, and ups after the turn.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/input/touch_input.h"
#include "app/config/settings.h"
#include "tests/app/plugin_host/plugin_test_support.h"

namespace {

struct SEventRow {
    const char* what;
    STouchRecord record;
    // Expected: events in the contact queue (kinds in order) and in the release queue.
    std::vector<s32> contactKinds;
    u32 releases;
    f32 x, y, size;
};

TEST(TouchRecords, BecomeEventsInClientPixels) {
    // The client area starts at (100, 200) on the screen.
    const SEventRow rows[] = {
        {"down", {12345, 67890, 7, kTouchRecord_Down, 0, 0, 0}, {0}, 0, 23.45f, 478.9f, 1.0f},
        {"move", {10000, 20000, 7, kTouchRecord_Move, 0, 0, 0}, {1}, 0, 0.0f, 0.0f, 1.0f},
        {"up", {10050, 20050, 7, kTouchRecord_Up, 0, 0, 0}, {}, 1, 0.5f, 0.5f, 1.0f},
        {"contact area: the larger side", {10000, 20000, 7, kTouchRecord_Down, kTouchRecord_ContactArea, 850, 1200},
         {0}, 0, 0.0f, 0.0f, 12.0f},
        {"contact size without its mask bit", {10000, 20000, 7, kTouchRecord_Down, 0, 850, 1200}, {0}, 0, 0.0f,
         0.0f, 1.0f},
        {"down and up in one record", {10000, 20000, 7, kTouchRecord_Down | kTouchRecord_Up, 0, 0, 0}, {0}, 1, 0.0f,
         0.0f, 1.0f},
        {"down, move and up in one record",
         {10000, 20000, 7, kTouchRecord_Down | kTouchRecord_Move | kTouchRecord_Up, 0, 0, 0}, {0, 1}, 1, 0.0f, 0.0f,
         1.0f},
        {"left of and above the client area", {5000, 10000, 7, kTouchRecord_Down, 0, 0, 0}, {0}, 0, -50.0f, -100.0f,
         1.0f},
        {"no event flag", {10000, 20000, 7, 0x10, 0, 0, 0}, {}, 0, 0.0f, 0.0f, 1.0f},
    };
    for (const SEventRow& row : rows) {
        SCOPED_TRACE(row.what);
        STouchQueues q;
        Input_QueueTouchRecords(&q, &row.record, 1, 100.0f, 200.0f);
        ASSERT_EQ(q.contacts.size(), row.contactKinds.size());
        ASSERT_EQ(q.releases.size(), row.releases);
        std::vector<STouchEvent> all = q.contacts;
        for (size_t i = 0; i < q.contacts.size(); ++i) EXPECT_EQ(q.contacts[i].kind, row.contactKinds[i]);
        for (const STouchEvent& e : q.releases) {
            EXPECT_EQ(e.kind, 2);
            all.push_back(e);
        }
        for (const STouchEvent& e : all) {
            EXPECT_EQ(e.id, 7u);
            EXPECT_NEAR(e.x, row.x, 1e-3);
            EXPECT_NEAR(e.y, row.y, 1e-3);
            EXPECT_FLOAT_EQ(e.size, row.size);
        }
    }
}

TEST(TouchRecords, KeepTheirOrderAcrossRecordsAndTakingEmptiesTheQueues) {
    const STouchRecord records[] = {
        {0, 0, 1, kTouchRecord_Down, 0, 0, 0},
        {0, 0, 2, kTouchRecord_Down, 0, 0, 0},
        {100, 0, 1, kTouchRecord_Move, 0, 0, 0},
        {100, 0, 2, kTouchRecord_Up, 0, 0, 0},
        {200, 0, 1, kTouchRecord_Up, 0, 0, 0},
    };
    STouchQueues q;
    Input_QueueTouchRecords(&q, records, 5, 0.0f, 0.0f);
    std::vector<STouchEvent> contacts = {{99, 0, 0, 0, 0}}, releases;
    Input_TakeTouchQueues(&q, &contacts, &releases);
    EXPECT_TRUE(q.contacts.empty());
    EXPECT_TRUE(q.releases.empty());
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].id, 1u);
    EXPECT_EQ(contacts[1].id, 2u);
    EXPECT_EQ(contacts[2].id, 1u);
    EXPECT_EQ(contacts[2].kind, 1);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].id, 2u);
    EXPECT_EQ(releases[1].id, 1u);

    // The window procedure appends from its thread while the loop takes: nothing is lost or doubled.
    const STouchRecord one = {0, 0, 5, kTouchRecord_Down | kTouchRecord_Up, 0, 0, 0};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) Input_QueueTouchRecords(&q, &one, 1, 0.0f, 0.0f);
    });
    size_t downs = 0, ups = 0;
    for (int i = 0; i < 200; ++i) {
        Input_TakeTouchQueues(&q, &contacts, &releases);
        downs += contacts.size();
        ups += releases.size();
    }
    writer.join();
    Input_TakeTouchQueues(&q, &contacts, &releases);
    EXPECT_EQ(downs + contacts.size(), 2000u);
    EXPECT_EQ(ups + releases.size(), 2000u);
}

class TouchApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugtest::FreshConfig();
        g_settings.Input.TouchUI = 1;
        g_settings.Input.TouchScale = 2.0f;
        g_settings.Input.TapRadius = 10.0f;
        t.hooks.uiExists = [] { return true; };
        t.hooks.queueRelease = [](u64 id) { s_released.push_back(id); };
        s_released.clear();
    }
    void TearDown() override { plugtest::ReleaseConfig(); }
    void Apply(std::vector<STouchEvent> events) { Input_ApplyTouchEvents(&t, events.data(), events.size(), view); }
    STouchState t;
    // Client 800 x 600 pixels shown as a 400 x 300 UI: half a unit per pixel.
    STouchView view = {800.0f, 600.0f, 400.0f, 300.0f, false};
    static std::vector<u64> s_released;
};
std::vector<u64> TouchApplyTest::s_released;

TEST_F(TouchApplyTest, DownConvertsToUiUnitsAndMovesTrackTheTapRadius) {
    t.velocity = 12.0f;
    Apply({{42, 0, 200.0f, 100.0f, 8.0f}});
    ASSERT_EQ(t.count, 1u);
    const STouchPoint& p = t.points[0];
    EXPECT_EQ(t.velocity, 0.0f) << "the first point stops the scroll momentum";
    EXPECT_TRUE(t.realTouchSeen);
    EXPECT_EQ(p.id, 42u);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 50.0f);
    EXPECT_EQ(p.startX, 100.0f);
    EXPECT_EQ(p.startY, 50.0f);
    EXPECT_EQ(p.radius, 8.0f * 0.5f * 0.5f * 2.0f);
    EXPECT_EQ(p.buttons, 0u);

    // 12 pixels right and 16 down: (6, 8) units, 10 from the start: exactly the tap radius, a drag.
    Apply({{42, 1, 212.0f, 116.0f, 4.0f}});
    EXPECT_EQ(p.dx, 6.0f);
    EXPECT_EQ(p.dy, 8.0f);
    EXPECT_EQ(p.radius, 4.0f * 0.5f * 0.5f * 2.0f);
    EXPECT_EQ(p.moved, 1);
    // Back at the start: still a drag.
    Apply({{42, 1, 200.0f, 100.0f, 4.0f}});
    EXPECT_EQ(p.dx, -6.0f);
    EXPECT_EQ(p.moved, 1);

    // A point that stays within the radius is a tap; the compact UI halves the radius.
    view.compact = true;
    Apply({{43, 0, 0.0f, 0.0f, 8.0f}, {43, 1, 19.0f, 0.0f, 8.0f}});
    ASSERT_EQ(t.count, 2u);
    EXPECT_EQ(t.points[1].moved, 0);
    EXPECT_EQ(t.points[1].radius, 8.0f * 0.5f * 0.5f * 2.0f * 0.5f);
}

TEST_F(TouchApplyTest, ADownAndUpInOnePassIsSeenByTheTurn) {
    STouchQueues q;
    const STouchRecord tap = {20000, 10000, 9, kTouchRecord_Down | kTouchRecord_Up, 0, 0, 0};
    Input_QueueTouchRecords(&q, &tap, 1, 0.0f, 0.0f);
    std::vector<STouchEvent> contacts, releases;
    Input_TakeTouchQueues(&q, &contacts, &releases);
    Apply(contacts);
    ASSERT_EQ(t.count, 1u) << "the turn runs between the two queues and sees the point";
    EXPECT_EQ(t.points[0].x, 100.0f);
    Apply(releases);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(s_released, std::vector<u64>{9});
}

TEST_F(TouchApplyTest, TenPointsAtMostAndUnknownIdsAreIgnored) {
    std::vector<STouchEvent> downs;
    for (u64 id = 1; id <= 11; ++id) downs.push_back({id, 0, static_cast<f32>(id), 0.0f, 1.0f});
    Apply(downs);
    ASSERT_EQ(t.count, 10u);
    // The eleventh's move and up find nothing; the third goes and the later points move up in order.
    Apply({{11, 1, 500.0f, 500.0f, 1.0f}, {11, 2, 0, 0, 1.0f}, {3, 2, 0, 0, 1.0f}});
    ASSERT_EQ(t.count, 9u);
    const u64 expected[] = {1, 2, 4, 5, 6, 7, 8, 9, 10};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(t.points[i].id, expected[i]);
    EXPECT_EQ(s_released, std::vector<u64>{3});
    // The UI hears of released touches only while "TouchUI" is on.
    g_settings.Input.TouchUI = 0;
    Apply({{1, 2, 0, 0, 1.0f}});
    EXPECT_EQ(t.count, 8u);
    EXPECT_EQ(s_released, std::vector<u64>{3});
}

TEST_F(TouchApplyTest, NoWindowOrVideoSizeDropsDowns) {
    const STouchView empty[] = {{0.0f, 600.0f, 400.0f, 300.0f, false},
                                {800.0f, 0.0f, 400.0f, 300.0f, false},
                                {800.0f, 600.0f, 0.0f, 0.0f, false}};
    for (const STouchView& v : empty) {
        view = v;
        Apply({{1, 0, 10.0f, 10.0f, 1.0f}});
        EXPECT_EQ(t.count, 0u);
    }
}

}  // namespace
