// Speed of the window's result list: N discs (200,000 by default: a search for a common word
// with no limit on a database of 4,000,000 discs) listed in the real main window, then sorted by
// title, by year and by title again, each time until the window has painted. Prints each figure
// with its goal.
// Usage: result_list_bench [rows]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_state.h"
#include "app/main_window.h"

namespace {

const char* const kWords[] = {"Love",   "Night", "Blue",  "Live",      "Best of", "Songs", "Dream", "River",
                              "Fire",   "Heart", "Gold",  "Symphony",  "No. 5",   "Wind",  "Road",  "Volume 2",
                              "Moon",   "Stars", "Band",  "The",       "Trio",    "Blues", "Rock",  "Greatest Hits",
                              "Summer", "Rain",  "Angel", "Orchestra", "Live at", "Radio", "Kings", "Queen"};

struct Random {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state);
  }
  const char* Word() { return kWords[Next() % (sizeof kWords / sizeof kWords[0])]; }
};

// "Artist words / Album words", as a search lists them.
std::string Title(Random& random) {
  std::string title = random.Word();
  for (uint32_t n = random.Next() % 3; n > 0; --n) title += std::string(" ") + random.Word();
  title += " / ";
  title += random.Word();
  for (uint32_t n = random.Next() % 4; n > 0; --n) title += std::string(" ") + random.Word();
  return title;
}

void Report(const char* what, int rows, qint64 ns) {
  const double ms = static_cast<double>(ns) / 1e6;
  std::printf("%-32s %8d rows %10.1f ms   goal < 1000 ms  %s\n", what, rows, ms, ms < 1000.0 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (rows <= 0) {
    std::fprintf(stderr, "usage: result_list_bench [rows]\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir folder;
  melvaro::AppState state;
  melvaro::TForm1 form(state, folder.filePath(QStringLiteral("melvaro.ini")).toStdString());
  form.show();
  QApplication::processEvents();

  Random random;
  state.Results.resize(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    melvaro::TFreeDBrecord& record = state.Results[static_cast<size_t>(i)];
    record.Title = Title(random);
    record.Category = "rock";
    record.DiscID = std::to_string(10000000 + i);
  }
  // Every tenth disc has its year read, as after "Get Discs Length" on part of the list.
  const auto fill_years = [&] {
    for (int i = 0; i < rows; i += 10) form.SetResultCell(i, 2, std::to_string(1960 + random.Next() % 60));
  };

  QElapsedTimer timer;
  timer.start();
  form.ListResults();
  QApplication::processEvents();
  Report("list", form.ResultRowCount(), timer.nsecsElapsed());

  fill_years();
  const struct {
    const char* what;
    int column;
  } sorts[] = {{"sort by title", 0}, {"sort by year", 2}, {"sort by title again", 0}};
  for (const auto& sort : sorts) {
    timer.restart();
    form.ListView1ColumnClick(form.ListView1, sort.column);
    QApplication::processEvents();
    Report(sort.what, form.ResultRowCount(), timer.nsecsElapsed());
  }
  return 0;
}
