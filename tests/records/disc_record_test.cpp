/*
 * Checks the plain record type and its array: what a fresh record holds, that copying one gives
 * independent lists, and that resizing the array keeps some entries and renews others. Each test
 * builds its own records and reads no files.
 */
#include "records/disc_record.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(DiscRecordTest, NewRecordIsEmpty) {
  TFreeDBrecord record;
  EXPECT_EQ(record.Link, "");
  EXPECT_EQ(record.Title, "");
  EXPECT_EQ(record.Category, "");
  EXPECT_EQ(record.DiscID, "");
  EXPECT_EQ(record.Year, "");
  EXPECT_EQ(record.Length, 0);
  EXPECT_THAT(record.Tracks, IsEmpty());
  EXPECT_THAT(record.TrackTimes, IsEmpty());
  EXPECT_THAT(record.FrameOffsets, IsEmpty());
  EXPECT_THAT(record.RecordLines, IsEmpty());
}

TEST(DiscRecordTest, ACopyOwnsItsLists) {
  TArrayFreeDBrecord results(1);
  results[0].Title = "A / B";
  results[0].Tracks = {"01. x"};
  results[0].TrackTimes = {"00:01:00"};
  results[0].FrameOffsets = {150};
  results[0].RecordLines = {"DTITLE=A / B"};

  // The four lists are then changed in different ways (replaced, appended to, edited in place,
  // cleared), so a list shared with results[0] would show up below.
  TFreeDBrecord shown = results[0];
  shown.Tracks = {"01. y", "02. z"};
  shown.TrackTimes.push_back("00:02:00");
  shown.FrameOffsets[0] = 0;
  shown.RecordLines.clear();

  EXPECT_THAT(results[0].Tracks, ElementsAre("01. x"));
  EXPECT_THAT(results[0].TrackTimes, ElementsAre("00:01:00"));
  EXPECT_THAT(results[0].FrameOffsets, ElementsAre(150));
  EXPECT_THAT(results[0].RecordLines, ElementsAre("DTITLE=A / B"));
}

TEST(DiscRecordTest, ArrayLengthKeepsEntriesAndAddsNewOnes) {
  TArrayFreeDBrecord results(5);
  for (int i = 0; i < 5; ++i) {
    results[i].Title = "disc " + std::to_string(i);
    results[i].Length = i + 1;
    results[i].Tracks = {"01. t"};
  }
  results.resize(3);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2].Title, "disc 2");
  EXPECT_EQ(results[2].Length, 3);
  // Entries 3 and 4 were dropped by the shrink, so growing back must give fresh ones: Title is
  // empty rather than "disc 3", and Length is 0 rather than 4.
  results.resize(5);
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(results[i].Title, "") << i;
    EXPECT_EQ(results[i].Length, 0) << i;
    EXPECT_THAT(results[i].Tracks, IsEmpty()) << i;
  }
}

}  // namespace
}  // namespace melvaro
