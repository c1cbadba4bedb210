// The timer: its defaults and when a change starts its period afresh. Ticks are waited for, never
// counted against the wall clock; where an upper bound on a tick's time is unavoidable it leaves
// half a period to spare for a busy machine.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <vector>

#include "platform/timer.h"

namespace {

constexpr int Patience = 10000;  // milliseconds to wait for a tick at most

// The earliest a tick may come, in nanoseconds of the test's clock, Period milliseconds after its
// period began at Start: the toolkit's timers may fire up to 5 % early, and they count in whole
// milliseconds, which may cost one more.
qint64 Earliest(qint64 Start, int Period) {
  constexpr qint64 Millisecond = 1000000;
  return Start + Period * 95 / 100 * Millisecond - Millisecond;
}

TEST(TimerTest, StartsEnabledAtASecondAndTicksOnlyOnceItHasAHandler) {
  TTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Running());
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  EXPECT_TRUE(timer.Running());
  timer.SetInterval(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, Patience));
  timer.SetEnabled(false);
  const int ticksWhenStopped = ticks;
  QTest::qWait(50);
  EXPECT_EQ(ticks, ticksWhenStopped);
  EXPECT_FALSE(timer.Running());
}

// A tick never comes sooner than a period after a change of Enabled or Interval.
TEST(TimerTest, AChangeStartsThePeriodAfresh) {
  TTimer timer;
  QElapsedTimer clock;
  std::vector<qint64> ticks;
  timer.SetOnTimer([&] { ticks.push_back(clock.nsecsElapsed()); });
  timer.SetInterval(200);
  clock.start();
  QTest::qWait(100);
  const qint64 changed = clock.nsecsElapsed();
  timer.SetInterval(300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() == 1; }, Patience));
  EXPECT_GE(ticks[0], Earliest(changed, 300));
  QTest::qWait(100);
  timer.SetEnabled(false);
  const qint64 enabled = clock.nsecsElapsed();
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() == 2; }, Patience));
  EXPECT_GE(ticks[1], Earliest(enabled, 300));
}

// Assigning the value a property has leaves the running period alone: the tick comes a period
// after the start, not a period after the assignment.
TEST(TimerTest, AssigningTheValueItHasLeavesThePeriodRunning) {
  constexpr int Period = 600;
  TTimer timer;
  QElapsedTimer clock;
  std::vector<qint64> ticks;
  timer.SetOnTimer([&] { ticks.push_back(clock.elapsed()); });
  timer.SetInterval(Period);
  clock.start();
  QTest::qWait(Period / 2);
  timer.SetInterval(Period);
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ticks.empty(); }, Patience));
  EXPECT_LT(ticks[0], Period / 2 + Period);
}

}  // namespace
