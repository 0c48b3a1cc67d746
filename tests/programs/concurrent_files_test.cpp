// The coordinates file between two processes: a writer that runs the entry
// window's write steps (lines 15 to 18) 100,000 times and a reader that runs
// the map window's read steps (lines 23 to 30) and the conversion of line 34
// over and over meanwhile, each with its own runtime on a headless window.
// Nothing coordinates them, so the reader meets the file empty, with the x
// line alone and whole; it must never fail, never see a number in part, never
// go back to an older value, and never pair an x with a later y. How often
// it meets each is a matter of scheduling: those counts are printed as
// figures, not checked. The rule that keeps an x from being paired with a
// later y is checked step by step in the first test.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/shared_files.h"
#include "tests/programs/harness.h"

namespace vrk::testing {
namespace {

using std::chrono::steady_clock;

constexpr int kRewrites = 100000;
constexpr int kFirstX = 8;
constexpr int kFirstY = 1000000;
// Every rewrite empties the file, and on ext4 the close after that starts
// writing the file out to the disk, which the next emptying waits for: the
// writer goes as fast as the disk. 100,000 rewrites take 5 to 25 seconds
// here; on a slower disk the writer stops after this time, and the checks
// cover the rewrites made by then.
constexpr std::chrono::seconds kWriterTime{25};
// The reader's hold after the x line of a read (see Reader).
constexpr std::chrono::microseconds kHold{50};
constexpr std::chrono::seconds kChildTime{60};  // a child that takes longer has hung

// What the test and its two children share, in memory that fork keeps shared.
struct Shared {
  std::atomic<int> firstWritten{0};
  std::atomic<int> readerStarted{0};
  std::atomic<int> writerDone{0};
  std::atomic<int> rewrites{0};
  std::atomic<int> writerReports{0};
  std::atomic<int> readerReports{0};
  std::atomic<int> readerTimedOut{0};
  char firstWriterReport[40] = {};
  char firstReaderReport[40] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "atomics across processes");

// Waits without giving up the processor: a sleep would take far longer.
void Spin(std::chrono::microseconds time) {
  const auto until = steady_clock::now() + time;
  while (steady_clock::now() < until) {
  }
}

void KeepFirstReport(const HeadlessWindow& window, char* into, size_t size) {
  if (!window.reports.empty()) {
    std::snprintf(into, size, "%s", Brief(window.reports.front()).c_str());
  }
}

// The writer: pair i is (8 + i, 1000000 + i). After the first pair it waits
// for the reader to start, so that the reader never meets a missing file.
[[noreturn]] void Writer(Shared* shared) {
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  Runtime rt(window, clock, signals);
  const auto stop = steady_clock::now() + kWriterTime;
  rt.Run([&](Runtime& r) {
    for (int i = 0; i < kRewrites; ++i) {
      WriteCoordinates(r, float(kFirstX + i), float(kFirstY + i));
      shared->rewrites = i + 1;
      if (i == 0) {
        shared->firstWritten = 1;
        while (shared->readerStarted == 0 && steady_clock::now() < stop) std::this_thread::yield();
      }
      if (i % 1000 == 999 && steady_clock::now() > stop) break;
    }
  });
  shared->writerReports = int(window.reports.size());
  KeepFirstReport(window, shared->firstWriterReport, sizeof shared->firstWriterReport);
  _exit(0);
}

// The reader: one record per read, "lines|slot 1|slot 2|value 1|value 2",
// with the number of lines the read step took (the step checks of line 27)
// and the two slots and their values as they stand after it. It reads until
// a read that began after the writer's end.
[[noreturn]] void Reader(Shared* shared, int recordFd) {
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  Runtime rt(window, clock, signals);
  FILE* records = fdopen(recordFd, "w");
  if (records == nullptr) _exit(2);
  int linesTaken = 0;
  rt.onStep = [&](Line line) {
    if (line != 27) return;
    // Held up after the x line, as the system may hold the program thread
    // between any two steps: long enough for the writer to get on with the
    // file meanwhile, often to empty it and write the next pair.
    if (++linesTaken == 1) Spin(kHold);
  };
  shared->readerStarted = 1;
  const auto stop = steady_clock::now() + kChildTime;
  rt.Run([&](Runtime& r) {
    Text coordText[2];
    for (;;) {
      const bool last = shared->writerDone != 0;
      linesTaken = 0;
      ReadCoordinates(r, coordText);
      // Line 34's conversion: the number, made single precision.
      const float x = float(r.TextToNumber(coordText[0]));
      const float y = float(r.TextToNumber(coordText[1]));
      std::fprintf(records, "%d|%s|%s|%.9g|%.9g\n", linesTaken, coordText[0].c_str(),
                   coordText[1].c_str(), double(x), double(y));
      if (last) break;
      if (steady_clock::now() > stop) {
        shared->readerTimedOut = 1;
        break;
      }
    }
  });
  shared->readerReports = int(window.reports.size());
  KeepFirstReport(window, shared->firstReaderReport, sizeof shared->firstReaderReport);
  _exit(std::fclose(records) == 0 ? 0 : 3);
}

// Waits for a child; kills it when it outlives its time. Returns the wait
// status, or -1 for a child that had to be killed.
int WaitFor(pid_t child) {
  const auto stop = steady_clock::now() + kChildTime;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) return status;
    if (got < 0) return -1;
    if (steady_clock::now() > stop) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The index of a slot text that is the whole number text of a written value
// (" 12 ": a blank, the digits, a blank), or -1.
int IndexOf(const std::string& slot, int first, int rewrites) {
  if (slot.size() < 3 || slot.front() != ' ' || slot.back() != ' ') return -1;
  const std::string digits = slot.substr(1, slot.size() - 2);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  const int index = std::stoi(digits) - first;
  return index >= 0 && index < rewrites ? index : -1;
}

std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = line.find(by, from)) != std::string::npos; from = at + 1) {
    parts.push_back(line.substr(from, at - from));
  }
  parts.push_back(line.substr(from));
  return parts;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[1 << 16];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
  return bytes;
}

using ConcurrentFiles = ProgramTest;

TEST_F(ConcurrentFiles, AReadThatMetTheFilesEndReadsNothingWrittenAfter) {
  // The reader opens the file while it holds the x line alone, and reads
  // that line to the file's end. Before it looks for the end again (line 25
  // after line 27), the writer goes on: it adds the y line, or it empties
  // the file and writes a whole new pair. Read on at the old position, the
  // second would give the y of the new pair beside the x of the old one.
  struct Case {
    const char* name;
    bool rewrite;  // else the y line is added at the end
  };
  const Case cases[] = {{"y line added", false}, {"emptied and rewritten", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kCoordinatesFile, " 8 \r\n");
    Text slots[2] = {" 7 ", " 999999 "};  // the pair of the previous read
    int linesRead = 0;
    rt->onStep = [&](Line line) {
      if (line != 27 || ++linesRead != 1) return;
      if (c.rewrite) {
        Write(kCoordinatesFile, " 9 \r\n 1000001 \r\n");
      } else {
        std::ofstream(folder / kCoordinatesFile, std::ios::binary | std::ios::app)
            << " 1000000 \r\n";
      }
    };
    EXPECT_EQ(rt->Run([&](Runtime& r) { ReadCoordinates(r, slots); }), 0);
    rt->onStep = nullptr;
    EXPECT_EQ(linesRead, 1);
    EXPECT_EQ(slots[0], " 8 ");
    EXPECT_EQ(slots[1], " 999999 ") << "a y written after the read met the file's end";
    EXPECT_TRUE(window.reports.empty());
  }
  // A new open reads the file as it is now.
  Text slots[2];
  EXPECT_EQ(rt->Run([&](Runtime& r) { ReadCoordinates(r, slots); }), 0);
  EXPECT_EQ(slots[0], " 9 ");
  EXPECT_EQ(slots[1], " 1000001 ");
}

TEST_F(ConcurrentFiles, ReaderTakesOnlyWholeNumbersOfWrittenPairsInOrder) {
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Shared* shared = new (memory) Shared;
  // The records stay in memory: written to the disk they would compete with
  // the writer's rewrites.
  const int recordFd = memfd_create("reads", 0);
  ASSERT_GE(recordFd, 0);
  std::fflush(nullptr);  // nothing buffered may be written twice

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Writer(shared);
  const auto stop = steady_clock::now() + kChildTime;
  while (shared->firstWritten == 0 && steady_clock::now() < stop) std::this_thread::yield();
  const pid_t reader = shared->firstWritten != 0 ? fork() : -1;
  if (reader == 0) Reader(shared, recordFd);
  const int writerStatus = WaitFor(writer);
  shared->writerDone = 1;
  const int readerStatus = reader > 0 ? WaitFor(reader) : -1;
  const std::string bytes = ReadAll(recordFd);
  close(recordFd);
  const int rewrites = shared->rewrites;
  const int writerReports = shared->writerReports, readerReports = shared->readerReports;
  const std::string firstWriterReport = shared->firstWriterReport;
  const std::string firstReaderReport = shared->firstReaderReport;
  const bool readerTimedOut = shared->readerTimedOut != 0;
  munmap(memory, sizeof(Shared));

  ASSERT_GT(reader, 0) << "the writer never wrote its first pair";
  ASSERT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0) << writerStatus;
  ASSERT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0) << readerStatus;
  EXPECT_FALSE(readerTimedOut);
  EXPECT_EQ(writerReports, 0) << "first: " << firstWriterReport;
  EXPECT_EQ(readerReports, 0) << "first: " << firstReaderReport;

  // Reads by what they found: an empty file, the x line alone, the pair.
  int found[3] = {0, 0, 0};
  int sameRewrite = 0, reads = 0;
  // Each kind of miss with its count and its first read.
  std::map<std::string, std::pair<int, std::string>> misses;
  auto miss = [&](const std::string& what, const std::string& record) {
    auto& m = misses[what];
    if (m.first++ == 0) m.second = "read " + std::to_string(reads) + ": " + record;
  };
  int lastX = -1, lastY = -1;  // the rewrite each slot came from, -1 while empty
  std::vector<std::string> last = {"", ""};
  std::vector<std::string> fields;
  for (const std::string& record : Split(bytes, '\n')) {
    if (record.empty()) continue;
    ++reads;
    fields = Split(record, '|');
    if (fields.size() != 5 || fields[0].size() != 1 || fields[0][0] < '0' || fields[0][0] > '2') {
      miss("not a record", record);
      continue;
    }
    const int lines = fields[0][0] - '0';
    ++found[lines];
    const std::string& xText = fields[1];
    const std::string& yText = fields[2];
    // A slot that took no line keeps its text.
    if (lines < 1 && xText != last[0]) miss("x changed without a line", record);
    if (lines < 2 && yText != last[1]) miss("y changed without a line", record);
    last = {xText, yText};

    // Empty only until the slot takes its first line.
    const bool xEmpty = xText.empty() && lastX < 0, yEmpty = yText.empty() && lastY < 0;
    const int x = xEmpty ? -1 : IndexOf(xText, kFirstX, rewrites);
    const int y = yEmpty ? -1 : IndexOf(yText, kFirstY, rewrites);
    if ((x < 0 && !xEmpty) || (y < 0 && !yEmpty)) {
      miss("not the text of a written number", record);
      continue;
    }
    if (x >= 0 && std::strtod(fields[3].c_str(), nullptr) != double(kFirstX + x)) {
      miss("x converts to another value", record);
    }
    if (y >= 0 && std::strtod(fields[4].c_str(), nullptr) != double(kFirstY + y)) {
      miss("y converts to another value", record);
    }
    if (x < lastX) miss("x went back", record);
    if (y < lastY) miss("y went back", record);
    if (y > x) miss("y of a later rewrite than x", record);
    if (lines == 2 && y != x) miss("a whole pair of two rewrites", record);
    if (x >= 0 && y == x) ++sameRewrite;
    lastX = x;
    lastY = y;
  }

  std::printf("%d rewrites, %d reads: %d found the file empty, %d the x line alone, "
              "%d the pair; %d gave a pair of one rewrite\n",
              rewrites, reads, found[0], found[1], found[2], sameRewrite);
  RecordProperty("rewrites", rewrites);
  RecordProperty("reads", reads);
  RecordProperty("emptyFile", found[0]);
  RecordProperty("xLineOnly", found[1]);
  RecordProperty("wholePair", found[2]);
  for (const auto& m : misses) {
    ADD_FAILURE() << m.first << ": " << m.second.first << " reads, first " << m.second.second;
  }
  // The last read began after the writer's end: the last pair, whole.
  const int lastPair = rewrites - 1;
  EXPECT_EQ(fields, (std::vector<std::string>{"2", " " + std::to_string(kFirstX + lastPair) + " ",
                                              " " + std::to_string(kFirstY + lastPair) + " ",
                                              std::to_string(kFirstX + lastPair),
                                              std::to_string(kFirstY + lastPair)}));
}

}  // namespace
}  // namespace vrk::testing
